/*
 * Lays out a scrolling multi-line text and passes its editing hooks to an optional delegate. The
 * content height is the number of lines the text takes at the inner width, times the height of one
 * line, plus the inset above and below. Each should-hook needs the view to be editable and then
 * lets the delegate veto; each did-hook only informs the delegate. Without a delegate, any change
 * is allowed while editable_ is set.
 */
#include "platform/ui/TextView.h"

namespace tavlo::ui {

void TextView::layoutSubviews() {
    const double width = bounds().width();
    const Font& shown = font();
    const double lineHeight = shown.measure("Ag").height;
    // For example, three lines of 20 points give 60, so the content height is 76; empty text gives
    // only the two insets, 16.
    const double textHeight = text().empty() ? 0 : shown.lineCount(text(), width - 2 * kTextInset) * lineHeight;
    setContentSize({width, textHeight + 2 * kTextInset});
    // A shorter text, or a taller view, leaves no offset beyond the end.
    if (Point within = settledOffset(contentOffset()); within != contentOffset()) setContentOffset(within);
}

bool TextView::shouldChangeText(TextRange range, const std::string& replacement) {
    // A read-only view refuses before the delegate is asked.
    return editable_ && (!delegate_ || delegate_->textViewShouldChangeText(*this, range, replacement));
}

void TextView::textDidChange() {
    // The line count and so the content size depend on the text, hence both a redraw and a
    // relayout.
    setNeedsDisplay();
    setNeedsLayout();
    if (delegate_) delegate_->textViewDidChange(*this);
}

bool TextView::shouldBecomeFirstResponder() {
    return editable_ && (!delegate_ || delegate_->textViewShouldBeginEditing(*this));
}

void TextView::didBecomeFirstResponder() {
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
    if (delegate_) delegate_->textViewDidEndEditing(*this);
}

} // namespace tavlo::ui
