/*
 * Disables a screen's enabled bar items while it waits and re-enables exactly those afterwards.
 */
#include "screens/common/HeldBarItems.h"

#include "platform/ui/NavigationItem.h"

namespace tavlo::screens {

void holdBarItems(ui::ViewController& screen, bool still, std::vector<std::shared_ptr<ui::BarButtonItem>>& held) {
    // Releasing enables each held item and empties `held`, so a second release does nothing.
    if (!still) {
        for (const auto& item : held) item->setEnabled(true);
        held.clear();
        return;
    }
    std::vector<std::shared_ptr<ui::BarButtonItem>> items = screen.toolbarItems();
    for (const auto& item : {screen.navigationItem().leftBarButtonItem(), screen.navigationItem().rightBarButtonItem()})
        if (item) items.push_back(item);
    // Only items enabled now are disabled and remembered, so items the screen disabled itself stay
    // disabled after release.
    for (const auto& item : items)
        if (item->isEnabled()) {
            item->setEnabled(false);
            held.push_back(item);
        }
}

} // namespace tavlo::screens
