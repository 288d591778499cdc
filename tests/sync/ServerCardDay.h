#pragma once

// Card payments in gateway mode, as the store server (the loopback one, given a card gateway)
// charges them: the orders a till sends, and the gateway's detail list of what it keeps.
#include "CardCharges.h"
#include "CardGateway.h"
#include "StoreServerFixture.h"
#include "core/order/Order.h"
#include "payments/Encryption.h"
#include "platform/net/HttpClient.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/handlers/AppShell.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavlo::test {

class ServerCardDayTest : public StoreServerFixture {
protected:
    void SetUp() override {
        StoreServerFixture::SetUp();
        gateway.start();
        server->setCardGateway(gateway.url(), "demo", "demo");
        // The terminal starts with its built-in key; the demo server answers with its own.
        Encryption::getInstance().setKeyLength(2048);
        Encryption::getInstance().setPublicKey(AppShell::builtInServerKey(2048));
    }

    // A card payment of the amount, new, on the card the tests use.
    static std::shared_ptr<Payment> card(const std::string& remoteId, int32_t cents) {
        auto payment = std::make_shared<Payment>();
        payment->setRemoteId(remoteId);
        payment->setType(Payment::kCredit);
        payment->setSubTotal(cents);
        payment->setCreatedBy(std::string("u5"));
        payment->setAccountNumber(std::string("4111111111111111"));
        payment->setExpDate(std::string("1230"));
        return payment;
    }
    // A table with one line of the price.
    static std::unique_ptr<Order> table(const std::string& remoteId, int32_t price) {
        auto order = std::make_unique<Order>();
        order->setRemoteId(remoteId);
        order->setOrderType(OrderType::DineIn);
        order->setName(std::string("Table 3"));
        auto line = std::make_shared<Selection>();
        line->setRemoteId(remoteId + "-1");
        line->setName(std::string("Steak"));
        line->setPrice(price);
        order->addSelection(line, nullptr);
        return order;
    }
    // Sends the order as the pay screen does in gateway mode (to the server at `url`, with the
    // context of the till given); its payments count as sent once the server took it.
    bool send(Order& order, Error* error, std::optional<std::string> url = {}, ObjectContext* till = nullptr) {
        OrderDocument document(order);
        const bool sent = CommHelper::sendOrder(document, url.value_or(server->url()), "u5", false, std::nullopt,
                                                std::nullopt, false, till ? till : context(), error);
        if (sent)
            for (const auto& payment : order.payments()) payment->setNew(false), payment->setModified(false);
        return sent;
    }
    // A table of 11.00 paid by card; whether the store server took it.
    bool payByCard(const std::string& remoteId, Error* error) {
        std::unique_ptr<Order> order = table(remoteId, 1100);
        order->addPayment(card(remoteId + "-P", 1100));
        return send(*order, error);
    }

    // The gateway's detail list of the day, as its detail service answers it: one row per kept
    // transaction, its fields by name.
    std::vector<std::map<std::string, std::string>> detailList() {
        HttpRequest request;
        request.url = gateway.detailsUrl();
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = "UserName=demo&Password=demo&BeginDt=2000-01-01T00:00:00&EndDt=2100-01-01T00:00:00";
        std::optional<HttpResponse> response = HttpClient::post(request);
        std::vector<std::map<std::string, std::string>> rows;
        if (!response) return rows;
        XmlDocPtr outer = XmlHelper::parse(response->body);
        XmlDocPtr list =
            XmlHelper::parse(XmlHelper::getValue(xmlDocGetRootElement(outer.get()), outer.get()).value_or(""));
        for (xmlNodePtr row : XmlHelper::getChildRun(xmlDocGetRootElement(list.get()), "TrxDetailCard")) {
            std::map<std::string, std::string>& fields = rows.emplace_back();
            for (xmlNodePtr c = xmlFirstElementChild(row); c; c = xmlNextElementSibling(c))
                fields[reinterpret_cast<const char*>(c->name)] = XmlHelper::getValue(c, list.get()).value_or("");
        }
        return rows;
    }

    // The store server started again on its data folder, as the demo's is after a kill: a new
    // server on a new port, its day closed unless the folder says otherwise, charging at the
    // same gateway.
    // `busySeconds`: how long a write waits for the day's file another connection holds locked.
    void restartOn(const std::filesystem::path& folder, double busySeconds = 2) {
        server->stop();
        server.reset();
        storesim::StoreServer::Options options{"1", "secret", 5, false};
        options.dayBusySeconds = busySeconds;
        server = std::make_unique<storesim::StoreServer>(options);
        server->keepDayIn(folder);
        server->setCardGateway(gateway.url(), "demo", "demo");
        server->start();
        CommHelper::setGateway(server->url());
    }

    gatewaysim::CardGateway gateway{{"demo", "demo", 2}};
};

// A folder of the test's own, gone at its end.
struct DataFolder {
    std::filesystem::path path;
    explicit DataFolder(const std::string& name = "day")
        : path(std::filesystem::path(::testing::TempDir()) / ("storesim-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
    }
    ~DataFolder() { std::filesystem::remove_all(path); }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;
};

} // namespace tavlo::test
