/*
 * Builds one payment row: the tender, a hidden VOIDED mark, the order, the taker, the time and
 * card details, then equal columns of amounts with captions. Each adjustable amount is a label
 * tagged with its tag, a hidden text field tagged one above it, and a caption tagged
 * kCaptionTagOffset above it. The total is untagged and held in total_. valueLabel, field and
 * cents find those views by tag. When the row is adjustable, willTransitionToState swaps each
 * label for its field as the edit control shows or hides, carrying the text across.
 */
#include "screens/payments/PaymentCellView.h"

#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "screens/common/ScreenKit.h"

#include <vector>

namespace tavlo::screens {

using namespace ui;

namespace {

constexpr double kMargin = 10;
// A caption's tag is its value label's tag plus this, apart from the field's tag + 1.
constexpr int kCaptionTagOffset = 5;
// The columns share out the width the editing control leaves; the right-hand texts keep to the
// right edge.
constexpr uint32_t kColumn =
    Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth | Autoresizing::FlexibleRightMargin;

} // namespace

namespace {

// Where a row's texts go. A pad's row has the tender, the order and the taker on its first line
// and the card details with the time on its second; a phone's row, too narrow for that, gives
// the taker and the card details a line each.
struct RowGeometry {
    double line1, line2, line3; // tops of the text lines (line3: the phone's details)
    double caption, value;      // tops of the amounts' captions and values
    double titleSize, textSize, smallSize, captionSize, valueSize;
};
constexpr RowGeometry kPadRow{.line1 = 4,
                              .line2 = 26,
                              .line3 = 26,
                              .caption = 46,
                              .value = 60,
                              .titleSize = 17,
                              .textSize = 15,
                              .smallSize = 13,
                              .captionSize = 11,
                              .valueSize = 15};
constexpr RowGeometry kPhoneRow{.line1 = 3,
                                .line2 = 23,
                                .line3 = 38,
                                .caption = 53,
                                .value = 64,
                                .titleSize = 16,
                                .textSize = 13,
                                .smallSize = 11,
                                .captionSize = 10,
                                .valueSize = 14};

} // namespace

PaymentCellView::PaymentCellView(bool gratuity, const std::string& reuseIdentifier, Rect bounds)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier, Rect(0, 0, bounds.width(), kRowHeight)),
      gratuity_(gratuity) {
    View& content = contentView();
    const double width = bounds.width();
    const double right = width - kMargin;
    // A 320-wide row takes the phone layout and a 768-wide row the pad layout.
    const bool phone = width < 480;
    const RowGeometry& g = phone ? kPhoneRow : kPadRow;

    type_ = kit::addPlainLabel(content, Rect(kMargin, g.line1, 110, 20),
                               {.font = Font::boldSystem(g.titleSize), .colour = Color::black()});
    // Room for the longer of its words, "REFUNDED", whole.
    voided_ = kit::addPlainLabel(content, Rect(phone ? 120 : right - 265, g.line1, phone ? 100 : 110, 20),
                                 {.font = Font::boldSystem(g.textSize),
                                  .colour = Color::lightGray(),
                                  .alignment = phone ? TextAlignment::Left : TextAlignment::Right});
    voided_->setText(localized("VOIDED"));
    voided_->setHidden(true);
    if (phone) {
        // The phone has no room for the order, so it gets an empty, hidden label; order_ is set in
        // both layouts.
        order_ = kit::addPlainLabel(content, Rect(kMargin, g.line2, 0, 0),
                                    {.font = Font::system(g.textSize), .colour = Color::darkGray()});
        order_->setHidden(true);
        user_ = kit::addPlainLabel(content, Rect(kMargin, g.line2, width - 2 * kMargin, 15),
                                   {.font = Font::system(g.textSize), .colour = Color::black()});
        // On the phone the time sits at the right of the first line, 3 below its top.
        created_ = kit::addPlainLabel(
            content, Rect(right - 130, g.line1 + 3, 130, 16),
            {.font = Font::system(g.smallSize), .colour = Color::gray(), .alignment = TextAlignment::Right});
        detail_ = kit::addPlainLabel(content, Rect(kMargin, g.line3, width - 2 * kMargin, 15),
                                     {.font = Font::system(g.smallSize), .colour = Color::darkGray()});
    } else {
        // Fills the gap between the tender label (ending at 120) and the VOIDED label. At width
        // 768 it runs from 125 to 488, and VOIDED starts at 493.
        order_ = kit::addPlainLabel(content, Rect(kMargin + 115, g.line1, right - 265 - kMargin - 120, 20),
                                    {.font = Font::system(g.textSize), .colour = Color::darkGray()});
        user_ = kit::addPlainLabel(
            content, Rect(right - 150, g.line1, 150, 20),
            {.font = Font::system(g.textSize), .colour = Color::black(), .alignment = TextAlignment::Right});
        created_ = kit::addPlainLabel(
            content, Rect(right - 170, g.line2, 170, 18),
            {.font = Font::system(g.smallSize), .colour = Color::gray(), .alignment = TextAlignment::Right});
        // Stops 175 short so the time (170 wide at the right) has its place; at width 768 the
        // details end at 583 and the time starts at 588.
        detail_ = kit::addPlainLabel(content, Rect(kMargin, g.line2, width - 2 * kMargin - 175, 18),
                                     {.font = Font::system(g.smallSize), .colour = Color::darkGray()});
        // Right-aligned texts keep their distance from the right edge as the width changes.
        voided_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
        user_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    }
    created_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    detail_->setAutoresizingMask(Autoresizing::FlexibleWidth);

    // The amounts in equal columns, each with its caption above.
    std::vector<std::pair<const char*, int>> columns{{"Sub-total", kSubTotalTag}, {"Tip", kTipTag}};
    if (gratuity_) columns.emplace_back("Gratuity", kGratuityTag);
    columns.emplace_back("Total", 0);
    // At width 768, four columns (with gratuity) are 187 each and three are about 249.
    const double column = (width - 2 * kMargin) / static_cast<double>(columns.size());
    const double valueHeight = kRowHeight - 2 - g.value;
    for (size_t i = 0; i < columns.size(); ++i) {
        const double x = kMargin + column * static_cast<double>(i);
        // 8 is left between neighbouring columns.
        auto caption = kit::addPlainLabel(content, Rect(x, g.caption, column - 8, g.value - g.caption),
                                          {.font = Font::system(g.captionSize), .colour = Color::gray()});
        caption->setText(localized(columns[i].first));
        caption->setAutoresizingMask(kColumn);
        const int tag = columns[i].second;
        auto value = kit::addPlainLabel(content, Rect(x, g.value, column - 8, valueHeight),
                                        {.font = Font::boldSystem(g.valueSize), .colour = Color::black()});
        value->setAutoresizingMask(kColumn);
        // The total has no tag and no entry field, so it is never edited; total_ is the only way
        // to reach it.
        if (tag == 0) {
            total_ = value;
            continue;
        }
        caption->setTag(tag + kCaptionTagOffset);
        value->setTag(tag);
        // The field takes the label's frame and stays hidden until the row edits.
        auto entry = std::make_shared<TextField>(Rect(x, g.value, column - 8, valueHeight));
        entry->setTag(tag + 1);
        entry->setBorderStyle(BorderStyle::RoundedRect);
        entry->setFont(Font::boldSystem(g.valueSize));
        entry->setHidden(true);
        entry->setAutoresizingMask(kColumn);
        content.addSubview(entry);
    }
}

// The tag must name a label that exists; the cast's result is dereferenced unchecked.
Label& PaymentCellView::valueLabel(int tag) { return *dynamic_cast<Label*>(viewWithTag(tag)); }

// Takes the label's tag; the field sits at that tag + 1.
TextField& PaymentCellView::field(int tag) { return *dynamic_cast<TextField*>(viewWithTag(tag + 1)); }

int32_t PaymentCellView::cents(int fieldTag) {
    // Callers pass the field's tag, one above the label's. A column the row lacks, such as
    // gratuity, reads as 0.
    const int labelTag = fieldTag - 1;
    if (!viewWithTag(labelTag)) return 0;
    TextField& entry = field(labelTag);
    // Reads the label while the field is hidden, and the field while it shows.
    return Utils::parseCurrency(entry.isHidden() ? valueLabel(labelTag).text() : entry.text());
}

void PaymentCellView::willTransitionToState(uint32_t state) {
    TableViewCell::willTransitionToState(state);
    if (!adjustable_) return;
    const bool editing = (state & CellState::ShowingEditControl) != 0;
    // Acts only when the edit control's visibility changes, so a repeated transition leaves the
    // texts alone.
    if (editing == ((cellState() & CellState::ShowingEditControl) != 0)) return;
    for (int tag : {kSubTotalTag, kTipTag, kGratuityTag}) {
        if (!viewWithTag(tag)) continue;
        Label& value = valueLabel(tag);
        TextField& entry = field(tag);
        // Entering copies the label into the field (empty when the label has none); leaving copies
        // the field back into the label.
        if (editing) entry.setText(value.text().value_or(""));
        else value.setText(entry.text());
        value.setHidden(editing);
        entry.setHidden(!editing);
    }
}

} // namespace tavlo::screens
