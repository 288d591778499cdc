#pragma once

#include "platform/ui/Application.h"

#include <functional>

namespace tavlo::screens {

// The person closes the terminal's window. While an order screen holds changes of its order not
// yet sent, the person is asked first, as the order's Cancel asks; `close` runs once the window
// may close (at once when nothing would be lost). A second close while the question is shown
// asks nothing more.
void askBeforeClosing(ui::Application& app, std::function<void()> close);

} // namespace tavlo::screens
