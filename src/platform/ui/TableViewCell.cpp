/*
 * Builds and lays out one table row: a content view holding a bold text label and, for every style
 * but Default, a detail label, with room kept at the right for an accessory and at the left while
 * editing. Editing and the delete confirmation are bits of one state word, and each change goes
 * through transitionTo, which shows the new word to willTransitionToState before storing it. The
 * setters only record a value and ask for layout or display, leaving all geometry to
 * layoutSubviews. tableView finds the enclosing table by walking up the superview chain.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/TableView.h"

#include <algorithm>

namespace tavlo::ui {

namespace {

constexpr double kInset = 15;

} // namespace

// Used by layoutSubviews only when no accessory view is set. The detail disclosure button needs
// the widest strip, and every other type but None shares the 33-point one.
double TableViewCell::accessoryWidth(AccessoryType type) {
    switch (type) {
    case AccessoryType::None: return 0;
    case AccessoryType::DetailDisclosureButton: return 44;
    default: return 33;
    }
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier, Rect frame)
    : View(frame), style_(style), reuseIdentifier_(std::move(reuseIdentifier)), content_(std::make_shared<View>()),
      textLabel_(std::make_shared<Label>()) {
    setBackgroundColor(Color::white());
    addSubview(content_);
    content_->addSubview(textLabel_);
    textLabel_->setFont(Font::boldSystem(17));
    // Default gets no detail label, so detailLabel_ stays null; layoutSubviews reaches it only in
    // the cases of the other styles.
    if (style != TableViewCellStyle::Default) {
        detailLabel_ = std::make_shared<Label>();
        detailLabel_->setFont(Font::system(style == TableViewCellStyle::Subtitle ? 14 : 17));
        if (style == TableViewCellStyle::Value1) {
            detailLabel_->setTextAlignment(TextAlignment::Right);
            detailLabel_->setTextColor(Color(0.22, 0.33, 0.53));
        }
        content_->addSubview(detailLabel_);
    }
    // Gives the labels frames at once from the starting frame, before any later layout pass.
    layoutSubviews();
}

void TableViewCell::setAccessoryType(AccessoryType type) {
    accessory_ = type;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    // The old accessory view leaves the cell before the new one is added, so there is never more
    // than one.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, bool) {
    // Asking for the current mode again returns here, so willTransitionToState does not run for a
    // change that did not happen.
    if (editing == editing_) return;
    // Sets or clears only the edit-control bit; a delete-confirmation bit already in state_ is
    // kept.
    uint32_t next = editing ? (state_ | CellState::ShowingEditControl) : (state_ & ~CellState::ShowingEditControl);
    transitionTo(next);
    editing_ = editing;
    setNeedsLayout();
}

void TableViewCell::setDeleteConfirmationShown(bool shown) {
    transitionTo(shown ? (state_ | CellState::ShowingDeleteConfirmation)
                       : (state_ & ~CellState::ShowingDeleteConfirmation));
}

void TableViewCell::transitionTo(uint32_t state) {
    // Overriders of willTransitionToState see the new word as the argument while state_ still
    // holds the old one.
    if (state == state_) return;
    willTransitionToState(state);
    state_ = state;
}

TableView* TableViewCell::tableView() const {
    for (View* v = superview(); v; v = v->superview())
        if (auto* table = dynamic_cast<TableView*>(v)) return table;
    return nullptr;
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // A custom accessory view's own width wins over the accessory type.
    double right = accessoryView_ ? accessoryView_->frame().width() : accessoryWidth(accessory_);
    double left = editing_ ? kEditingIndent : 0;
    // For example, 320 wide with a 33-point accessory and not editing gives content from 0 to 287;
    // the max keeps a narrow cell from getting a negative width.
    content_->setFrame({left, 0, std::max(0.0, b.width() - right - left), b.height()});
    if (accessoryView_) {
        Rect f = accessoryView_->frame();
        // The accessory view keeps its size and is pinned right and centred vertically: 30 by 30
        // in a 320 by 44 cell goes to (290, 7).
        accessoryView_->setFrame({b.width() - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()});
    }
    Rect c = content_->bounds();
    // The 15-point margin on each side of the content: content 287 wide leaves 257 for the labels.
    double width = std::max(0.0, c.width() - 2 * kInset);
    switch (style_) {
    case TableViewCellStyle::Default: textLabel_->setFrame({kInset, 0, width, c.height()}); break;
    case TableViewCellStyle::Subtitle:
        textLabel_->setFrame({kInset, 0, width, c.height() * 0.6});
        detailLabel_->setFrame({kInset, c.height() * 0.6, width, c.height() * 0.4});
        break;
    case TableViewCellStyle::Value1: {
        // The text as wide as it needs (the whole row at most), the value right of it in the rest.
        const double gap = 8, textWidth = std::min(width, textLabel_->sizeThatFits({}).width + 1);
        textLabel_->setFrame({kInset, 0, textWidth, c.height()});
        const double valueX = kInset + textWidth + gap;
        detailLabel_->setFrame({valueX, 0, std::max(0.0, kInset + width - valueX), c.height()});
        break;
    }
    case TableViewCellStyle::Value2:
        // Value2 splits the label width into two equal halves, text then detail.
        textLabel_->setFrame({kInset, 0, width / 2, c.height()});
        detailLabel_->setFrame({kInset + width / 2, 0, width / 2, c.height()});
        break;
    }
}

} // namespace tavlo::ui
