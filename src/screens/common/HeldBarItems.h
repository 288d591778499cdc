#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

namespace tavlo::screens {

// A screen's bar items (toolbar and navigation bar) held still while it waits for an answer: the
// enabled ones are disabled and kept in `held`, and enabled again when `still` is false.
void holdBarItems(ui::ViewController& screen, bool still, std::vector<std::shared_ptr<ui::BarButtonItem>>& held);

} // namespace tavlo::screens
