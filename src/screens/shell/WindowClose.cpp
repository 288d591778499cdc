/*
 * Decides whether closing the window needs a confirmation. It walks the window's controller tree
 * from the root and looks for an order screen holding changes not yet sent. If there is none, the
 * close callback runs at once; otherwise a No/Yes alert is shown, and only Yes runs it. A
 * file-scope weak pointer to the alert keeps a second close from stacking another alert while the
 * first is still visible.
 */
#include "screens/shell/WindowClose.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/common/ScreenInterfaces.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tavlo::screens {

using namespace ui;

namespace {

// Every controller of the window: each one a navigation holds (the order screen may lie under
// the menu pushed over it), the children a container shows and what is presented over them.
void collect(ViewController& controller, std::vector<ViewController*>& into) {
    // The controller is listed before its children, so the root comes first and the walk is
    // depth-first.
    into.push_back(&controller);
    std::vector<ViewController*> children = controller.visibleChildren();
    if (auto* navigation = dynamic_cast<NavigationController*>(&controller)) {
        // A navigation's visible children are replaced by its whole stack, so an order screen
        // pushed under the top controller is checked too.
        children.clear();
        for (const auto& held : navigation->viewControllers()) children.push_back(held.get());
    }
    for (ViewController* child : children) collect(*child, into);
    if (ViewController* presented = controller.presentedViewController()) collect(*presented, into);
}

// Weak, so it never keeps the alert alive. Once the alert is gone or no longer visible, the next
// close asks again.
std::weak_ptr<AlertView> question;

} // namespace

void askBeforeClosing(Application& app, std::function<void()> close) {
    std::vector<ViewController*> controllers;
    if (ViewController* root = app.window().rootViewController()) collect(*root, controllers);
    const bool unsent = std::any_of(controllers.begin(), controllers.end(), [](ViewController* controller) {
        auto* order = dynamic_cast<OrderScreen*>(controller);
        return order && order->hasChangesNotSent();
    });
    if (!unsent) return close();
    if (std::shared_ptr<AlertView> shown = question.lock(); shown && shown->isVisible()) return;
    std::shared_ptr<AlertView> asked =
        AlertView::make(localized("Confirmation"), localized("The changes not sent will be lost. Close anyway?"),
                        localized("No"), {localized("Yes")});
    // Only index 1 runs close: the first button after the "No" given as the cancel text. Any other
    // index leaves the window open and drops the callback.
    asked->setClickHandler([close = std::move(close)](AlertView&, int index) {
        if (index == 1) close();
    });
    // Recorded before show(), so a close that arrives while the alert is up already finds it.
    question = asked;
    asked->show();
}

} // namespace tavlo::screens
