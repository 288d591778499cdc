#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavlo {

class Order;
class Session;

// The kitchen-ticket announcer: prints, on every enabled kitchen printer that has something of
// the order to make, the units just sent; a ticket that cannot reach its printer goes to the
// local receipt printer and `error` says so. The printing code provides the real one.
class Announcer {
public:
    using Maker = std::function<std::unique_ptr<Announcer>(Session& session)>;

    virtual ~Announcer() = default;
    // Prints on every kitchen printer the order needs.
    void announce(const Order& order, Error* error) { announce(order, {}, error); }
    // Prints only on the kitchen printers named (every one when none is): a ticket printed again.
    virtual void announce(const Order& order, const std::vector<std::string>& printers, Error* error) = 0;
    // The kitchen printers, by name, whose ticket of the last announce did not print.
    const std::vector<std::string>& failedPrinters() const { return failedPrinters_; }

    // The announcer for the session's context; null while no maker is installed.
    static std::unique_ptr<Announcer> initWithSession(Session& session);
    // Installs how announcers are made (the printing code; tests install a recording one).
    static void setMaker(Maker maker);

protected:
    std::vector<std::string> failedPrinters_;
};

} // namespace tavlo
