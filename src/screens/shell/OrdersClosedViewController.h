#pragma once

#include "screens/common/WaitedCall.h"
#include "screens/shell/OrdersOpenViewController.h"
#include "sync/handlers/GatewaySend.h"

#include <functional>
#include <memory>

namespace tavlo {
class Order;
}

namespace tavlo::screens {

// The closed orders of the open business day, everybody's: a tapped row asks whether to re-open
// the order (and open it on the order screen) or to print its receipt again. In gateway mode both
// work on the gateway's copy of the order, asked and sent beside the window's loop while the list
// shows the counted wait; one at a time.
class OrdersClosedViewController : public OrdersOpenViewController {
public:
    OrdersClosedViewController();

    std::optional<std::string> titleForHeader(ui::TableView&, int) override { return std::nullopt; }
    std::vector<std::string> sectionIndexTitles(ui::TableView&) override { return {}; }
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;

protected:
    void orientationChanged() override {}
    std::unique_ptr<FetchedResultsController> makeFetchedResultsController() override;
    bool keepsQuery() const override { return true; }
    std::string recordsName() const override { return "closed orders"; }
    std::string emptyText() const override { return "No closed orders"; }
    void showOrder(ui::TableViewCell& cell, const OrderValues& order) override;

private:
    // Re-opens the stored order (lite) or the gateway's, sends it and opens it.
    void reopen(const ManagedObjectPtr& order);
    void reopened(const std::shared_ptr<Order>& order, bool sent, const Error& error);
    // Prints the receipt on the receipt printer (lite) or has the gateway print it.
    void reprint(const ManagedObjectPtr& order);
    void reprinted(bool sent, const Error& error);

    // The gateway's current copy of the row's order, asked beside the window's loop under the
    // counted wait, which goes on for what `then` hands the gateway next; nothing while a wait is on.
    using Fetched =
        std::function<void(OrdersClosedViewController& list, std::shared_ptr<Order> order, const Error& error)>;
    void fetchAtGateway(const ManagedObject& row, Fetched then);
    // Hands the order to the gateway as `target` says, still under the wait; `then` hears the
    // answer with the wait ended, while the list lives.
    using Sent = std::function<void(OrdersClosedViewController& list, bool sent, const Error& error)>;
    void sendToGateway(std::shared_ptr<Order> order, GatewaySend::Target target, Sent then);
    std::string gatewayURL() const;
    void refuse();

    WaitedCall asking_;
};

} // namespace tavlo::screens
