#pragma once

// The demo day's orders as the store server's benches send them: the demo store's envelope, and
// one order sent to the kitchen, then paid in cash and closed.

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "platform/net/HttpClient.h"
#include "sync/exchange/OrderDocument.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace tavlo::bench {

// A request of the till `till` ("uid") to the demo store ("demo", password "demo").
inline std::optional<HttpResponse> postToDemoStore(const std::string& url, const std::string& till,
                                                   const std::string& body) {
    HttpRequest request;
    request.url = url;
    request.headers = {
        {"Content-Type", "text/xml"}, {"from", "demo"}, {"store", "demo"}, {"authorization", "demo"}, {"uid", till}};
    request.body = body;
    request.timeout = 60;
    return HttpClient::post(request);
}

// Whether the server took the request (a "success" in a 200 reply).
inline bool taken(const std::optional<HttpResponse>& answer) {
    return answer && answer->status == 200 && answer->body.find("<success>") != std::string::npos;
}

// What one order's two sends took and whether the server took both.
struct DayOrderSends {
    std::array<double, 2> seconds{};
    bool taken = true;
};

// One order of the day from till `till` ("till-N"): sent to the kitchen, then paid in cash (10.00
// for 7.04) and closed; `printer` is the receipt printer the sends name.
inline DayOrderSends sendDayOrder(const std::string& url, const std::string& printer, int till, int number) {
    const std::string id = "ORD-" + std::to_string(till) + "-" + std::to_string(number);
    Order order;
    order.setRemoteId(id);
    order.setOrderType(OrderType::TakeOut);
    order.setName("Take out " + std::to_string(number));
    order.setServerId(std::string("U-SERVER"));
    order.setTerminalId(std::string("T1"));
    order.addTax(OrderTax(std::string("Sales Tax"), 825, std::string("round")));
    auto soup = std::make_shared<Selection>();
    soup->setRemoteId(id + "-L1");
    soup->setName(std::string("Soup of the day"));
    soup->setRecipeId(std::string("RC-SOUP"));
    soup->setPrice(650);
    soup->setOrderedBy(std::string("U-SERVER"));
    order.addSelection(soup, nullptr);
    const std::string tillId = "till-" + std::to_string(till);
    DayOrderSends sends;
    auto send = [&](int which, const std::optional<std::string>& paid) {
        const std::string body =
            OrderDocument(order).getXmlOrder("demo", "T1", false, printer, paid, true, false, nullptr);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = taken(postToDemoStore(url, tillId, body));
        sends.seconds[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sends.taken = sends.taken && ok;
    };
    send(0, std::nullopt);
    auto cash = std::make_shared<Payment>();
    cash->setRemoteId(id + "-P1");
    cash->setType(Payment::kCash);
    cash->setSubTotal(order.getTotal());
    cash->setChange(1000 - order.getTotal());
    cash->setCreatedBy(std::string("U-SERVER"));
    cash->setDrawerId(std::string("D-1"));
    order.addPayment(cash);
    order.setClosed(Date::now());
    send(1, std::string("1"));
    return sends;
}

} // namespace tavlo::bench
