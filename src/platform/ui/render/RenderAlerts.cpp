// Alerts: a modal box over a dimmed screen with the title, the message, the text field of the
// input styles and the buttons.
#include "platform/ui/AlertView.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/Theme.h"
#include "platform/ui/render/Typesetter.h"

#include <algorithm>
#include <cmath>

namespace tavlo::ui::render {

namespace {

constexpr double kPadding = 20;
constexpr double kFieldHeight = 40;
constexpr double kButtonHeight = 48;
constexpr double kButtonGap = 10;
// Button titles never shrink below this point size; anything still too wide wraps instead.
constexpr double kSmallestButtonSize = 13;

// Two buttons stand side by side when both titles fit whole in half the width; else, as more than
// two do, they are stacked.
bool buttonsSideBySide(const AlertView& alert, double inner, const Font& font) {
    if (alert.numberOfButtons() != 2) return false;
    // The 12 points reserved here match the 6-point inset on each side where the title is drawn.
    const double room = (inner - kButtonGap) / 2 - 12;
    for (int i = 0; i < 2; ++i)
        if (Typesetter::shared().measure(alert.buttonTitle(i), font).width > room) return false;
    return true;
}

// The buttons from the top (or the left): the others in order, the cancel button last when they
// are stacked and first when two stand side by side.
std::vector<int> buttonOrder(const AlertView& alert, bool sideBySide) {
    // For example, three stacked buttons with cancel index 0 give [1, 2, 0], and two side-by-side
    // buttons with cancel index 1 give [1, 0].
    std::vector<int> order;
    int cancel = alert.cancelButtonIndex();
    if (sideBySide && cancel >= 0) order.push_back(cancel);
    for (int i = 0; i < alert.numberOfButtons(); ++i)
        if (i != cancel) order.push_back(i);
    if (!sideBySide && cancel >= 0) order.push_back(cancel);
    return order;
}

} // namespace

void Renderer::drawAlert(AlertView& alert, const Rect& screen) {
    // Added before the buttons, so every button region lies in front of this barrier. It also
    // marks the front layer for Tab and Escape, and it stops any touch outside the box from
    // reaching the screen behind.
    addRegion({-1e6, -1e6, 2e6, 2e6}, {}, "outside the alert", true);
    Typesetter& typesetter = Typesetter::shared();
    // The box leaves at least 20 points on each side of a narrow screen.
    double width = std::min(theme::kAlertWidth, screen.width() - 40);
    double inner = width - 2 * kPadding;
    Font titleFont = Font::boldSystem(19), messageFont = Font::system(16), buttonFont = Font::boldSystem(17);
    TextWrap wrap{0, LineBreakMode::WordWrap};
    const auto& title = alert.title();
    const auto& message = alert.message();
    double titleHeight = title ? typesetter.measure(*title, titleFont, inner, wrap).height : 0;
    double messageHeight = message ? typesetter.measure(*message, messageFont, inner, wrap).height : 0;
    TextField* field = alert.textField(0);
    int buttons = alert.numberOfButtons();
    const bool sideBySide = buttonsSideBySide(alert, inner, buttonFont);
    // Three stacked buttons take 3 × 48 + 2 × 10 = 164 points, while a side-by-side pair takes a
    // single row of 48.
    double buttonsHeight = buttons == 0 ? 0
                           : sideBySide ? kButtonHeight
                                        : buttons * kButtonHeight + (buttons - 1) * kButtonGap;
    // Covers everything except the message: padding, the 8-point gap that appears only when there
    // is both a title and a message, the field with its 14-point gap, and the 20-point gap above
    // the buttons.
    double fixed = 2 * kPadding + (title && message ? 8 : 0) + (field ? 14 + kFieldHeight : 0) + (buttons ? 20 : 0) +
                   buttonsHeight + titleHeight;
    // A message too long for the screen is cut, never the buttons.
    messageHeight = std::min(messageHeight, std::max(0.0, screen.height() - 40 - fixed));
    double height = fixed + messageHeight;
    Rect box{screen.midX() - width / 2, screen.midY() - height / 2, width, height};

    drawSoftShadow(box, 14, {0, 8}, 24, 0.5);
    context_.setFillColor(theme::paper());
    context_.fillRoundedRect(box, 14);
    context_.setStrokeColor(theme::line());
    context_.strokeRoundedRect(box.insetBy(0.5, 0.5), 14);

    double y = box.minY() + kPadding;
    context_.setFillColor(theme::ink());
    if (title) {
        context_.drawText(*title, {box.minX() + kPadding, y, inner, titleHeight}, titleFont, TextAlignment::Center,
                          wrap);
        y += titleHeight + (message ? 8 : 0);
    }
    if (message) {
        context_.drawText(*message, {box.minX() + kPadding, y, inner, messageHeight}, messageFont,
                          TextAlignment::Center, {0, LineBreakMode::TruncateTail});
        y += messageHeight;
    }
    if (field) {
        y += 14;
        drawDetached(*field, {box.minX() + kPadding, y, inner, kFieldHeight});
        y += kFieldHeight;
    }
    if (buttons) y += 20;

    std::vector<int> order = buttonOrder(alert, sideBySide);
    double buttonWidth = sideBySide ? (inner - kButtonGap) / 2 : inner;
    // The height of one line, used to centre titles that fit without shrinking.
    double textHeight = typesetter.measure("Ag", buttonFont).height;
    // The region's closure holds only a weak reference, so an alert that has since been dismissed
    // is not clicked. `shared_from_this` requires the alert to be owned by a shared_ptr.
    std::weak_ptr<AlertView> weak = alert.shared_from_this();
    for (size_t slot = 0; slot < order.size(); ++slot) {
        int index = order[slot];
        Rect button =
            sideBySide
                ? Rect{box.minX() + kPadding + slot * (buttonWidth + kButtonGap), y, buttonWidth, kButtonHeight}
                : Rect{box.minX() + kPadding, y + slot * (kButtonHeight + kButtonGap), buttonWidth, kButtonHeight};
        // With only one button, even the cancel button is drawn filled, like any other button.
        bool cancel = index == alert.cancelButtonIndex() && buttons > 1;
        context_.setFillColor(cancel ? Color::white() : theme::teal());
        context_.fillRoundedRect(button, 8);
        if (cancel) {
            context_.setStrokeColor(theme::fieldBorder());
            context_.strokeRoundedRect(button.insetBy(0.5, 0.5), 8);
        }
        context_.setFillColor(cancel ? theme::ink() : Color::white());
        // A title wider than its button shrinks, then takes two lines.
        const std::string& buttonTitle = alert.buttonTitle(index);
        const double room = button.width() - 12;
        Font font = buttonFont;
        TextWrap fitted{1, LineBreakMode::TruncateTail};
        double buttonTitleHeight = textHeight;
        if (const double natural = typesetter.measure(buttonTitle, font).width; natural > room) {
            // Scales the font by room over natural width and rounds down to a half point. For
            // example, at 17 points, natural width 150 and room 120 give 13.6, which becomes 13.5.
            // The size never goes below 13.
            font = font.withSize(std::max(kSmallestButtonSize, std::floor(font.pointSize() * room / natural * 2) / 2));
            // The line limit is 1 unless the smaller font still overflows, in which case the title
            // gets two word-wrapped lines.
            if (typesetter.measure(buttonTitle, font).width > room) fitted = {2, LineBreakMode::WordWrap};
            buttonTitleHeight = typesetter.measure(buttonTitle, font, room, fitted).height;
        }
        context_.drawText(buttonTitle,
                          {button.minX() + 6, button.midY() - buttonTitleHeight / 2, room, buttonTitleHeight}, font,
                          TextAlignment::Center, fitted);
        addRegion(
            button,
            [weak, index] {
                if (auto shown = weak.lock()) shown->click(index);
            },
            alert.buttonTitle(index));
        // `regions_.back()` is the region just added. Flagging it lets Escape find this alert's
        // cancel button.
        regions_.back().cancels = index == alert.cancelButtonIndex();
    }
}

} // namespace tavlo::ui::render
