#pragma once

#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"

namespace tavlo::ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldChangeText(TextView&, TextRange, const std::string&) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
};

// A multi-line text, editable or read-only, that scrolls when it is longer than the view: its
// content size follows the text, laid out inside the margins. Its delegate is not owned.
class TextView : public ScrollView, public TextInput {
public:
    using ScrollView::ScrollView;

    // The text's distance from each edge of the view.
    static constexpr double kTextInset = 8;

    void setText(std::string text) {
        assignText(std::move(text));
        setNeedsDisplay();
        setNeedsLayout();
    }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }

    bool canBecomeFirstResponder() const override { return editable_; }
    std::optional<std::string> displayedText() const override { return text(); }
    void layoutSubviews() override;

protected:
    bool shouldChangeText(TextRange range, const std::string& replacement) override;
    void textDidChange() override;
    bool shouldBecomeFirstResponder() override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool editable_ = true;
    TextViewDelegate* delegate_ = nullptr;
};

} // namespace tavlo::ui
