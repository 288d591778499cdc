// Two tills on one order in gateway mode, each with its own local store: this one works on the
// order from its payment list, on the copy its store kept since it last sent the order, while the
// other till (a store of its own, another device) reads the order from the store gateway (the
// loopback store server), changes it and sends it. What this one sends from its stored copy names
// that copy's stamp: the gateway refuses it, nothing of the other's change is undone, no card is
// charged twice, and this till is told and shows the gateway's copy.
#include "CardCharges.h"
#include "CardGateway.h"
#include "GatewayTill.h"
#include "PaymentsTerminal.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/session/IDBroker.h"
#include "core/session/LocalStoreModel.h"
#include "payments/Encryption.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace tavlo::screens {
namespace {

using storesim::Fault;

constexpr const char* kChangedElsewhere = "The order was changed on another terminal";

// The other till: a local store of its own in a folder of its own, and a device of its own, which
// its exchanges with the gateway name.
class OtherTill {
public:
    explicit OtherTill(const std::string& url)
        : url_(url),
          folder_(std::filesystem::path(::testing::TempDir()) / ("other-till-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        Error error;
        store_ = ObjectStore::open(LocalStoreModel::build(), folder_ / "store.sqlite", &error);
        if (!store_) throw std::runtime_error("cannot open the other till's store: " + error.localizedDescription());
        context_ = std::make_unique<ObjectContext>(store_);
    }
    ~OtherTill() {
        context_.reset();
        store_.reset();
        std::filesystem::remove_all(folder_);
    }

    // The order as the gateway holds it now, kept in this till's store.
    std::shared_ptr<Order> read(const std::string& remoteId) {
        auto order = std::make_shared<Order>(context_.get());
        Error error;
        asThisDevice([&] {
            EXPECT_TRUE(CommHelper::getOrder(
                remoteId, url_, std::string("U-BOB"),
                [&](xmlDocPtr doc, xmlNodePtr element) { order->read(element, doc, context_.get()); }, context_.get(),
                &error))
                << error.localizedDescription();
        });
        order->write(*context_);
        EXPECT_TRUE(context_->save(&error)) << error.localizedDescription();
        return order;
    }
    void send(Order& order) {
        OrderDocument document(order);
        Error error;
        asThisDevice([&] {
            EXPECT_TRUE(CommHelper::sendOrder(document, url_, std::string("U-BOB"), false, std::nullopt, std::nullopt,
                                              false, context_.get(), &error))
                << error.localizedDescription();
        });
    }

private:
    void asThisDevice(const std::function<void()>& exchange) {
        auto& defaults = UserDefaults::standardUserDefaults();
        const std::optional<std::string> device = defaults.stringForKey(IDBroker::kDeviceIdKey);
        defaults.setObject(std::string("other-till"), IDBroker::kDeviceIdKey);
        exchange();
        defaults.setObject(device.value_or(""), IDBroker::kDeviceIdKey);
    }

    std::string url_;
    std::filesystem::path folder_;
    std::shared_ptr<ObjectStore> store_;
    std::unique_ptr<ObjectContext> context_;
};

class GatewayTwoTillsPaymentsTest : public test::GatewayTillTest {
protected:
    void SetUp() override {
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "5000");
        t.session->setPassword(std::string("secret"));
        startTill({.cards = true});
        other = std::make_unique<OtherTill>(server.url());
    }

    // This till sends the order, and its store keeps the copy the gateway answered.
    void sendHere() {
        Error error;
        ASSERT_TRUE(OrderHandler::getInstance()->sendOrder(*t.order, std::string("U-PAT"), &t.context(), &error))
            << error.localizedDescription();
        t.storeOrder();
    }
    std::string remoteId() const { return t.order->remoteId().value_or(""); }
    std::string held() const { return server.order(remoteId()).value_or(""); }
    std::shared_ptr<Order> stored() {
        ManagedObjectPtr row = t.context().fetchFirst("Order", "remoteId == %@", remoteId());
        return row ? std::make_shared<Order>(*row, &t.context()) : nullptr;
    }
    static std::vector<std::string> lineNames(const Order& order) {
        std::vector<std::string> names;
        for (const SelectionPtr& line : order.getSelections())
            if (!line->deleted()) names.push_back(line->name().value_or(""));
        return names;
    }

    test::PaymentsTerminal t{false};
    std::unique_ptr<OtherTill> other;
};

// The other till voids the soup; this one voids its cash payment from the list.
TEST_F(GatewayTwoTillsPaymentsTest, AVoidFromTheStoredCopyUndoesNothingOfTheOtherTillsVoid) {
    using Names = std::vector<std::string>;
    t.grant("VOID");
    t.order->addSelection(tavlo::test::salesday::line("o1-2", "r-soup", "Soup", 450), nullptr);
    t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
    sendHere();

    std::shared_ptr<Order> theirs = other->read(remoteId());
    for (const SelectionPtr& line : theirs->getSelections())
        if (line->name() == "Soup") line->setDeleted(Date::now());
    other->send(*theirs);
    ASSERT_EQ(held().find("Soup"), std::string::npos) << held();

    t.openOrderList();
    t.voidRow({0, 0});
    const std::string said = t.frontAlert();
    EXPECT_NE(said.find("Unable to void payment"), std::string::npos) << said;
    EXPECT_NE(said.find(kChangedElsewhere), std::string::npos) << said;
    t.acknowledgeAlerts();

    EXPECT_EQ(held().find("Soup"), std::string::npos) << "the voided line came back: " << held();
    EXPECT_EQ(held().find("voidBy"), std::string::npos) << held();
    // This till holds the gateway's copy: no soup, the payment standing.
    ASSERT_TRUE(stored());
    EXPECT_EQ(lineNames(*stored()), (Names{"Burger"}));
    EXPECT_TRUE(t.storedPayment("P-CASH")->isNil("voided"));
    EXPECT_TRUE(t.cell(0, 0).voidedLabel().isHidden());
}

// The other till took the whole due by card; this one pays by card from New Payment, the
// gateway's copy not to be read first.
TEST_F(GatewayTwoTillsPaymentsTest, ANewPaymentFromTheStoredCopyChargesNoCardTwice) {
    sendHere();
    std::shared_ptr<Order> theirs = other->read(remoteId());
    auto card = std::make_shared<Payment>();
    card->setRemoteId(std::string("P-OTHER-TILL"));
    card->setType(Payment::kCredit);
    card->setSubTotal(1234);
    card->setCreatedBy(std::string("U-BOB"));
    card->setAccountNumber(std::string("5454545454545454"));
    card->setExpDate(std::string("1230"));
    theirs->addPayment(card);
    other->send(*theirs);
    ASSERT_EQ(cards.kept().size(), 1u);

    t.openOrderList();
    t.h.tap("New Payment");
    PayViewController* pay = t.payScreen();
    ASSERT_TRUE(pay);
    t.h.pickSegment(*pay->payTypes(), "Credit");
    t.h.outlet<ui::TextField>("number").setText("4111111111111111");
    t.h.outlet<ui::TextField>("expDate").setText("1230");
    server.setFault("getOrder", Fault::ErrorElement, 1);
    t.h.tap("Process");
    EXPECT_TRUE(test::runUntil(t.h, [&] { return !t.payScreen() || !t.payScreen()->isCharging(); }));
    const std::string said = t.frontAlert();
    EXPECT_NE(said.find(kChangedElsewhere), std::string::npos) << said;
    t.acknowledgeAlerts();

    EXPECT_EQ(cards.kept().size(), 1u) << "the guest was charged twice";
    EXPECT_EQ(held().find("4111"), std::string::npos) << held();
    // This till shows the gateway's copy: paid in full by the other till's card.
    ASSERT_TRUE(t.payScreen());
    EXPECT_EQ(t.payScreen()->order()->getDue(), 0);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->getDue(), 0);
}

} // namespace
} // namespace tavlo::screens
