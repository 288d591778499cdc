// Labels and the views people type into.
#include "platform/foundation/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/Shapes.h"
#include "platform/ui/render/Theme.h"
#include "platform/ui/render/Typesetter.h"

#include <algorithm>
#include <cmath>

namespace tavlo::ui::render {

namespace {

// Secure fields repeat this bullet. bulletIndex multiplies character counts by its byte length.
constexpr const char* kBullet = "\u2022";
// Room kept at the field's right edge for the clear button, which also sets the width of its tap
// area.
constexpr double kClearButtonWidth = 30;

// A secure field shows one bullet per character; the caret's byte index follows.
std::string bullets(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += kBullet;
    return out;
}

// Counts the characters of text before byteIndex (clamped to the text's size) and multiplies by
// the bullet's byte length, giving the matching byte index in the bullet string. Example: two
// characters before the caret give an index of two bullets' bytes, however many bytes those
// characters take.
size_t bulletIndex(const std::string& text, size_t byteIndex) {
    return characterCount(std::string_view(text).substr(0, std::min(byteIndex, text.size()))) *
           std::char_traits<char>::length(kBullet);
}

// An empty field never shows the button. Otherwise the mode decides against whether the field is
// editing, and any other mode shows none.
bool showsClearButton(const TextField& field) {
    if (field.text().empty()) return false;
    switch (field.clearButtonMode()) {
    case ClearButtonMode::Always: return true;
    case ClearButtonMode::WhileEditing: return field.isEditing();
    case ClearButtonMode::UnlessEditing: return !field.isEditing();
    default: return false;
    }
}

} // namespace

// Nothing is drawn for a missing or empty text, or for empty bounds.
void Renderer::drawLabel(Label& label, const Rect& bounds) {
    const auto& text = label.text();
    if (!text || text->empty() || bounds.isEmpty()) return;
    Typesetter& typesetter = Typesetter::shared();
    Font font = label.font();
    TextWrap wrap{label.numberOfLines(), label.lineBreakMode()};
    // A minimum scale factor of 0 or less falls back to 0.3.
    const double smallest = label.minimumScaleFactor() > 0 ? label.minimumScaleFactor() : 0.3;
    // Single line: the font is scaled by the width ratio, no lower than the smallest factor, and
    // floored to a half point. Example: 17 pt, natural 200, width 150 gives 0.75, then 12.75, then
    // 25.5, floored to 25, halved to 12.5.
    if (label.adjustsFontSizeToFitWidth() && label.numberOfLines() == 1) {
        double natural = typesetter.measure(*text, font).width;
        if (natural > bounds.width()) {
            double scale = std::max(smallest, bounds.width() / natural);
            font = font.withSize(std::floor(font.pointSize() * scale * 2) / 2);
        }
    } else if (label.adjustsFontSizeToFitWidth()) {
        // Lines broken between words: smaller until each word fits the width whole and the lines
        // the height.
        const double least = std::floor(label.font().pointSize() * smallest * 2) / 2;
        auto fits = [&](const Font& tried) {
            for (size_t at = 0; at < text->size();) {
                // Words end at spaces and newlines. Empty words between repeated separators are
                // skipped by end > at.
                const size_t end = std::min(text->find_first_of(" \n", at), text->size());
                if (end > at && typesetter.measure(text->substr(at, end - at), tried).width > bounds.width())
                    return false;
                at = end + 1;
            }
            return typesetter.measure(*text, tried, bounds.width(), wrap).height <= bounds.height();
        };
        while (font.pointSize() > least && !fits(font)) font = font.withSize(font.pointSize() - 0.5);
    }
    // Text stands in the middle of the label's height, as many lines as it takes.
    double height = std::min(typesetter.measure(*text, font, bounds.width(), wrap).height, bounds.height());
    Rect box{0, (bounds.height() - height) / 2, bounds.width(), height};
    // Inside a cell drawn with a Blue selection, cellTextColor_ overrides the label's own colour.
    context_.setFillColor(cellTextColor_.value_or(label.textColor()));
    context_.drawText(*text, box, font, label.textAlignment(), wrap);
}

void Renderer::drawCaret(const Rect& rect) {
    context_.setFillColor(theme::orange());
    // The caret is 2 points wide, its x rounded to a whole point so it stays sharp.
    context_.fillRect({std::round(rect.x()), rect.y(), 2, rect.height()});
}

// Shared by text fields and search bars. The selection and caret appear only while the owner is
// first responder. The line is centred vertically using the height of "Ag".
void Renderer::drawEditableLine(View& owner, const std::string& shown, size_t caretIndex, size_t selectionLength,
                                const std::optional<std::string>& placeholder, const Font& font, const Color& color,
                                TextAlignment alignment, const Rect& box) {
    Typesetter& typesetter = Typesetter::shared();
    bool editing = owner.isFirstResponder();
    double lineHeight = typesetter.measure("Ag", font).height;
    Rect line{box.x(), box.y() + (box.height() - lineHeight) / 2, box.width(), lineHeight};
    context_.saveState();
    // Clipping to the box keeps overflowing text inside it. Both return paths restore the state.
    context_.clip(box);
    if (shown.empty()) {
        double hint = 0; // the placeholder's width
        if (placeholder && !placeholder->empty()) {
            context_.setFillColor(theme::mutedInk());
            context_.drawText(*placeholder, line, font, alignment, {1, LineBreakMode::TruncateTail});
            hint = std::min(typesetter.measure(*placeholder, font).width, line.width());
        }
        if (editing) {
            // Where the first key will appear, just before the placeholder rather than through it.
            double x = alignment == TextAlignment::Center  ? line.midX() - hint / 2 - 3
                       : alignment == TextAlignment::Right ? line.maxX() - hint - 4
                                                           : line.x();
            drawCaret({std::max(line.x(), x), line.y(), 2, line.height()});
        }
        context_.restoreState();
        return;
    }
    double width = typesetter.measure(shown, font).width;
    double x = line.x();
    // Text that fits follows the alignment. Text too wide while editing is right-aligned 2 points
    // short of the end. Text too wide otherwise stays left-aligned and the clip cuts its end.
    if (width <= line.width()) {
        if (alignment == TextAlignment::Center) x += (line.width() - width) / 2;
        if (alignment == TextAlignment::Right) x = line.maxX() - width;
    } else if (editing) {
        x = line.maxX() - width - 2; // the end, where people type, stays in sight
    }
    // caretIndex and selectionLength are byte indices into shown. Each maps to the width of the
    // prefix before it, clamped to the string's size.
    auto offsetOf = [&](size_t index) {
        return typesetter.measure(std::string_view(shown).substr(0, std::min(index, shown.size())), font).width;
    };
    // A non-empty selection is shown as a tint instead of the caret.
    if (editing && selectionLength > 0) {
        double from = offsetOf(caretIndex), to = offsetOf(caretIndex + selectionLength);
        context_.setFillColor(theme::tealTint());
        context_.fillRect({x + from, line.y(), to - from, line.height()});
    }
    context_.setFillColor(color);
    // The text's own box gets 4 extra points so the last glyph is not clipped by it; the box's
    // clip set above still applies.
    context_.drawText(shown, {x, line.y(), width + 4, line.height()}, font, TextAlignment::Left,
                      {1, LineBreakMode::Clip});
    if (editing && selectionLength == 0) drawCaret({x + offsetOf(caretIndex), line.y(), 2, line.height()});
    context_.restoreState();
}

void Renderer::drawTextField(TextField& field, const Rect& bounds) {
    bool editing = field.isEditing();
    // An editing field gets a 2-point teal border; otherwise the border is 1 point in the usual
    // colour.
    Color edge = editing ? theme::teal() : theme::fieldBorder();
    context_.setLineWidth(editing ? 2 : 1);
    context_.setStrokeColor(edge);
    switch (field.borderStyle()) {
    case BorderStyle::RoundedRect:
        // The white fill is only a default: a field with its own background colour has already
        // been filled by drawBackground.
        if (!field.backgroundColor()) {
            context_.setFillColor(Color::white());
            context_.fillRoundedRect(bounds, 6);
        }
        context_.strokeRoundedRect(bounds.insetBy(0.5, 0.5), 6);
        break;
    case BorderStyle::Line:
        context_.setStrokeColor(editing ? edge : theme::ink());
        context_.strokeRect(bounds.insetBy(0.5, 0.5));
        break;
    case BorderStyle::Bezel:
        if (!field.backgroundColor()) {
            context_.setFillColor(Color::white());
            context_.fillRect(bounds);
        }
        context_.strokeRect(bounds.insetBy(0.5, 0.5));
        context_.setStrokeColor(theme::line());
        context_.setLineWidth(2);
        // Bezel adds a 2-point line just inside the top edge.
        context_.strokePath(line({bounds.minX() + 1.5, bounds.minY() + 2}, {bounds.maxX() - 1.5, bounds.minY() + 2}));
        break;
    case BorderStyle::None: break;
    }
    context_.setLineWidth(1);

    bool clearButton = showsClearButton(field);
    Rect box = bounds.insetBy(theme::kFieldInset, 0);
    // The inset already keeps kFieldInset clear at the right, so the box loses only the rest of
    // the button's room. Example: width 200, inset 8 gives a box of 184, and a clear button takes
    // it to 184 - 22 = 162.
    if (clearButton) box.size.width = std::max(0.0, box.width() - kClearButtonWidth + theme::kFieldInset);
    const std::string& text = field.text();
    TextRange selection = field.selectedRange();
    // In a secure field, both selection ends are converted to byte indices in the bullet string,
    // so the caret and highlight line up with the bullets.
    if (field.isSecureTextEntry()) {
        size_t from = bulletIndex(text, selection.location);
        size_t to = bulletIndex(text, selection.location + selection.length);
        drawEditableLine(field, bullets(characterCount(text)), from, to - from, field.placeholder(), field.font(),
                         field.textColor(), field.textAlignment(), box);
    } else {
        drawEditableLine(field, text, selection.location, selection.length, field.placeholder(), field.font(),
                         field.textColor(), field.textAlignment(), box);
    }

    if (clearButton) {
        // An 18-point circle, 6 in from the start of the button's room and centred vertically,
        // crossed by two white strokes.
        Rect circle{bounds.maxX() - kClearButtonWidth + 6, bounds.midY() - 9, 18, 18};
        context_.setFillColor(theme::mutedInk());
        context_.fillEllipse(circle);
        context_.setStrokeColor(Color::white());
        context_.setLineWidth(2);
        context_.strokePath(
            line({circle.minX() + 5.5, circle.minY() + 5.5}, {circle.maxX() - 5.5, circle.maxY() - 5.5}));
        context_.strokePath(
            line({circle.maxX() - 5.5, circle.minY() + 5.5}, {circle.minX() + 5.5, circle.maxY() - 5.5}));
        context_.setLineWidth(1);
        TextField* target = &field;
        // The tap area is the button's room plus 4 points to its left, at full field height.
        addRegion(
            {bounds.maxX() - kClearButtonWidth - 4, bounds.minY(), kClearButtonWidth + 4, bounds.height()},
            [target] { target->clearText(); }, "clear");
    }
}

void Renderer::drawTextView(TextView& view, const Rect& bounds) {
    // The text as far down as it was scrolled, shown inside the view.
    const Point offset = view.contentOffset();
    const double inset = TextView::kTextInset;
    // The box moves against the content offset, so scrolled text shifts up. It is at least as tall
    // as the view, less the insets top and bottom.
    Rect box{bounds.x() + inset - offset.x, bounds.y() + inset - offset.y, bounds.width() - 2 * inset,
             std::max(view.contentSize().height, bounds.height()) - 2 * inset};
    const std::string& text = view.text();
    TextWrap wrap{0, LineBreakMode::WordWrap};
    context_.saveState();
    context_.clip(bounds);
    if (!text.empty()) {
        context_.setFillColor(view.textColor());
        context_.drawText(text, box, view.font(), view.textAlignment(), wrap);
    }
    if (view.isFirstResponder()) {
        // Typesetter places the caret at the selection's start within the same wrapped layout,
        // relative to the box.
        Rect caret = Typesetter::shared().caret(text, view.font(), box.width(), wrap, view.selectedRange().location);
        drawCaret({box.x() + caret.x(), box.y() + caret.y(), 2, caret.height()});
    }
    context_.restoreState();
}

void Renderer::drawSearchBar(SearchBar& bar, const Rect& bounds) {
    // The bar's default fill and its bottom hairline appear only when it has no background colour
    // of its own.
    if (!bar.backgroundColor()) {
        context_.setFillColor(theme::rgb(0xC9, 0xD4, 0xDB));
        context_.fillRect(bounds);
        context_.setFillColor(theme::fieldBorder());
        context_.fillRect({bounds.minX(), bounds.maxY() - 1, bounds.width(), 1});
    }
    // The field is a pill whose radius is half its height, inset 8 at the sides and 7 at top and
    // bottom.
    Rect field = bounds.insetBy(8, 7);
    double radius = field.height() / 2;
    context_.setFillColor(Color::white());
    context_.fillRoundedRect(field, radius);
    context_.setStrokeColor(bar.isFirstResponder() ? theme::teal() : theme::fieldBorder());
    context_.strokeRoundedRect(field.insetBy(0.5, 0.5), radius);
    // The magnifier.
    double cy = field.midY();
    context_.setStrokeColor(theme::mutedInk());
    context_.setLineWidth(2);
    context_.strokeEllipse({field.minX() + 11, cy - 7, 11, 11});
    context_.setLineCap(LineCap::Round);
    context_.strokePath(line({field.minX() + 20, cy + 2}, {field.minX() + 25, cy + 7}));
    context_.setLineCap(LineCap::Butt);
    context_.setLineWidth(1);
    // The text starts 32 in, past the magnifier, and its right end stops half a radius short of
    // the curve. The width never goes below 0.
    Rect box{field.minX() + 32, field.minY(), std::max(0.0, field.width() - 32 - radius / 2), field.height()};
    TextRange selection = bar.selectedRange();
    drawEditableLine(bar, bar.text(), selection.location, selection.length, bar.placeholder(), bar.font(),
                     bar.textColor(), TextAlignment::Left, box);
}

} // namespace tavlo::ui::render
