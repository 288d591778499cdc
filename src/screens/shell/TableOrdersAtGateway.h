#pragma once

#include "screens/shell/AlertHandlerLocationOrders.h"

#include <functional>
#include <string>
#include <vector>

namespace tavlo {
class Session;
}

namespace tavlo::screens {

// The open orders of a table as the gateway holds them, for the table's order picker.
using TableOrders = std::vector<AlertHandlerLocationOrders::Choice>;

// The session's request for the table's open orders at the gateway, as a call to run on a thread
// of its own (it asks in a context of its own; WaitedCall::start). A failed request answers none:
// the table is then taken as without orders on the gateway (a new order, with the right).
std::function<TableOrders()> tableOrdersAtGateway(const Session& session, std::string areaLocationId);

} // namespace tavlo::screens
