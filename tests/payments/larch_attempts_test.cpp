// Card requests whose answer never came: written down before they are sent, "unknown" until the
// gateway was asked, then stored as the charge they were (and put on their order) or dropped.
#include "LarchGateway.h"

#include "core/order/Order.h"
#include "core/session/IDBroker.h"
#include "payments/CardAttempts.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tavlo::test {
namespace {

// Each test starts from one open batch and order O-1, named "Table 1" and held by user u5. The
// one-second read timeout set in SetUp is shorter than the 1500 ms sleeps the helpers put into the
// gateway's hook, so the handler stops waiting while the gateway still carries the request out.
class LarchAttemptsTest : public LarchGateway {
protected:
    // openBatch runs before anything else. IDBroker is bound to the store's context before the
    // User row is inserted. The "u5" written here is the userId that expectPaymentVoidedAndTold
    // later expects on a payment's voidBy.
    void SetUp() override {
        openBatch();
        IDBroker::initWithMOC(store.context());
        ManagedObjectPtr user = store->insert("User");
        user->setValue("userId", std::string("u5"));
        store.addOrder("O-1", user)->setValue("name", std::string("Table 1"));
        store.save();
        // A timeout of "1" against the hooks' 1500 ms sleep is what turns a carried-out request
        // into one whose answer is lost.
        config["HOST_LARCH_READ_TIMEOUT"] = "1";
    }
    // Releases the IDBroker instance that SetUp initialised, so the next test's SetUp can
    // initialise it again on its own store.
    void TearDown() override { IDBroker::releaseInstance(); }

    // A sale (or a return) of the order whose answer is lost: the gateway carries it out, then
    // answers after the terminal gave up.
    std::shared_ptr<PaymentTransaction> saleWithLostAnswer(int32_t cents, const std::string& kind = "Sale") {
        // Only requests whose TransType equals kind are slowed. Detail queries and other requests
        // still answer at once. The count test keeps at() from throwing on requests that carry no
        // TransType field.
        gateway.onCarriedOut([kind](const gatewaysim::GatewayRequest& request) {
            if (request.fields.count("TransType") && request.fields.at("TransType") == kind)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
        std::shared_ptr<PaymentTransaction> t = orderSale(cents);
        Error error;
        // Any kind other than "Sale" is sent through refund, so "Return" takes that path. Either
        // call must fail with the connection message.
        EXPECT_FALSE(kind == "Sale" ? handler->sale(*t, config, &error) : handler->refund(*t, config, &error));
        EXPECT_EQ(error.localizedDescription(), "Unable to communicate with Larch, verify Internet connection");
        // The hook is cleared before returning, so the later check's queries are answered within
        // the timeout.
        gateway.onCarriedOut(nullptr);
        return t;
    }
    std::shared_ptr<PaymentTransaction> orderSale(int32_t cents) {
        std::shared_ptr<PaymentTransaction> t = swiped(cents);
        // The order field is what lets a recovered charge be matched to O-1 and put on it.
        t->setValue("O-1", CardAttempts::kOrderField);
        t->setValue("visa", CardAttempts::kCardTypeField); // as the pay screen fills it
        return t;
    }
    // Counts the attempt rows still saved, that is, the requests whose outcome the terminal does
    // not yet know.
    size_t unknownRows() { return saved()->fetchAll(CardAttempts::kEntity).size(); }
    std::vector<ManagedObjectPtr> orderPayments() {
        auto context = saved();
        ManagedObjectPtr order = context->fetchFirst("Order", "remoteId == %@", "O-1");
        // A missing O-1 yields an empty list instead of a null dereference.
        return order ? order->toMany("payments") : std::vector<ManagedObjectPtr>{};
    }
    // Order O-1 paid by an approved card sale of `cents` (put on it by the check); its number.
    std::string paidOrder(int32_t cents) {
        std::shared_ptr<PaymentTransaction> t = orderSale(cents);
        // With a null error pointer the sale only reports success. The check then places the
        // approved charge on O-1, which must end with exactly one payment.
        EXPECT_TRUE(handler->sale(*t, config, nullptr));
        EXPECT_TRUE(check());
        EXPECT_EQ(orderPayments().size(), 1u);
        // Closing the order here lets later void tests see it opened again, because
        // expectPaymentVoidedAndTold requires closed to be nil.
        store->fetchFirst("Order", "remoteId == %@", "O-1")->setValue("closed", Date::now());
        store.save();
        // Returns an empty string if the transaction carries no id.
        return t->transactionId().value_or("");
    }
    // From now on the gateway answers requests of `kind` after the terminal gave up.
    void answerLate(const std::string& kind) {
        gateway.onCarriedOut([kind](const gatewaysim::GatewayRequest& request) {
            if (request.fields.count("TransType") && request.fields.at("TransType") == kind)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
    }
    // A void the gateway carries out and answers after the terminal gave up.
    void voidWithLostAnswer(const std::string& id) {
        // Only "Void" requests are slowed, so the cancel fails while the gateway still voids the
        // charge.
        answerLate("Void");
        std::shared_ptr<PaymentTransaction> stored = handler->transaction(id, config);
        EXPECT_FALSE(handler->cancel(*stored, config, nullptr));
        gateway.onCarriedOut(nullptr);
    }
    // The order's payment of the charge `reference` is voided, the order open again, and the
    // person is told once, at that order.
    void expectPaymentVoidedAndTold(const std::string& reference) {
        ASSERT_EQ(orderPayments().size(), 1u);
        auto context = saved();
        ManagedObjectPtr payment = context->fetchFirst("Payment", "hostData == %@", reference);
        ASSERT_TRUE(payment);
        EXPECT_FALSE(payment->isNil("voided"));
        // "u5" is the user inserted in SetUp, the only user in the store.
        EXPECT_EQ(payment->toOne("voidBy") ? payment->toOne("voidBy")->text("userId") : std::nullopt, "u5");
        EXPECT_TRUE(payment->toOne("order")->isNil("closed"));
        Error error;
        // A notice for O-1 must not be handed out when O-2 is asked for.
        EXPECT_TRUE(handler->takeVoidNotices("O-2", &error).empty());
        std::vector<std::string> told = handler->takeVoidNotices("O-1", &error);
        ASSERT_EQ(told.size(), 1u);
        // $15.00 is the 1500 cents paidOrder charged. Table 1 is the name SetUp gave O-1.
        EXPECT_EQ(told[0], "The card host voided the card payment of $15.00 on Table 1: it is voided here too and "
                           "the order is open again");
        // Taking the notices consumes them: a second take for O-1, and then a take for every order
        // (nullopt), both come back empty.
        EXPECT_TRUE(handler->takeVoidNotices("O-1", &error).empty());
        EXPECT_TRUE(handler->takeVoidNotices(std::nullopt, &error).empty());
    }
    bool check(const std::optional<std::string>& orderId = std::nullopt) {
        Error error;
        bool asked = handler->checkCharges(config, orderId, &error);
        // The check must report failure exactly when it set the error. The error's text is
        // streamed only if that expectation fails.
        EXPECT_EQ(asked, !error.isSet()) << error.localizedDescription();
        return asked;
    }
};

TEST_F(LarchAttemptsTest, AnsweredRequestsLeaveNothingUnknown) {
    std::string id = sale(1000);
    // The scripted decline applies to the sale that follows, so the answered requests here are an
    // approval, a decline and a void.
    gateway.script("Sale", Answer::DeclineMessage);
    std::shared_ptr<PaymentTransaction> declined = orderSale(900);
    EXPECT_FALSE(handler->sale(*declined, config, nullptr));
    std::shared_ptr<PaymentTransaction> voided = handler->transaction(id, config);
    EXPECT_TRUE(handler->cancel(*voided, config, nullptr));
    EXPECT_EQ(unknownRows(), 0u);
    // None of the three answered requests may leave O-1 with an unknown charge.
    EXPECT_FALSE(handler->hasUnknownCharge(config, "O-1"));
}

TEST_F(LarchAttemptsTest, ASaleWhoseAnswerWasLostIsStoredAndPutOnItsOrder) {
    std::shared_ptr<PaymentTransaction> lost = saleWithLostAnswer(1250);
    EXPECT_EQ(unknownRows(), 1u);
    EXPECT_TRUE(handler->hasUnknownCharge(config, "O-1"));
    EXPECT_FALSE(handler->hasUnknownCharge(config, "O-2"));
    // Before any check, no Transaction row exists for the lost sale.
    EXPECT_TRUE(saved()->fetchAll("Transaction").empty());

    // Asked for that order, the charge is stored and left to the one who holds the order.
    ASSERT_TRUE(check("O-1"));
    // A check limited to O-1 clears the attempt but adds no payment. The charge is only listed
    // through storedCharges for that order.
    EXPECT_EQ(unknownRows(), 0u);
    EXPECT_TRUE(orderPayments().empty());
    ASSERT_EQ(handler->storedCharges("O-1").size(), 1u);
    EXPECT_TRUE(handler->storedCharges("O-2").empty());
    // The query asked for that invoice.
    const gatewaysim::GatewayRequest query = gateway.requests().back();
    EXPECT_EQ(query.path, "/details");
    // The detail query asks by invoice, and the invoice is the lost transaction's id.
    EXPECT_EQ(query.fields.at("invoiceId"), *lost->transactionId());
    const std::string kept = gateway.kept().at(0).reference;
    // The reference the gateway kept for its first charge is the one the terminal now holds for
    // that invoice.
    EXPECT_EQ(reference(*lost->transactionId()), kept);
    // At start-up every order gets its charges.
    ASSERT_TRUE(check());
    std::map<std::string, std::string> fields = storedFields(*lost->transactionId());
    EXPECT_EQ(fields["TransType"], "Sale");
    EXPECT_EQ(fields["CardNum"], "1111");
    EXPECT_EQ(fields[CardAttempts::kOrderField], "O-1");
    ASSERT_EQ(orderPayments().size(), 1u);
    ManagedObjectPtr payment = orderPayments().front();
    EXPECT_EQ(payment->text("hostData"), kept);
    EXPECT_EQ(payment->int32("subTotal"), 1250);
    EXPECT_EQ(payment->text("transactionId"), lost->transactionId());
    // The card type comes from orderSale's "visa", carried through the attempt into the payment.
    EXPECT_EQ(payment->text("cardType"), "visa") << "reported with the card payments of its type";
    EXPECT_FALSE(payment->text("approval").value_or("").empty());

    // Asked again, nothing changes: the order keeps one payment.
    ASSERT_TRUE(check());
    // A second full check must not add a payment the order already has.
    EXPECT_EQ(orderPayments().size(), 1u);
}

TEST_F(LarchAttemptsTest, AReturnWhoseAnswerWasLostIsFoundAsTheCreditTheGatewayLists) {
    // The order is marked as a refund order before the lost Return, and is saved.
    store->fetchFirst("Order", "remoteId == %@", "O-1")->setValue("type", "refund");
    store.save();
    std::shared_ptr<PaymentTransaction> lost = saleWithLostAnswer(900, "Return");
    ASSERT_TRUE(check());
    EXPECT_EQ(unknownRows(), 0u);
    EXPECT_EQ(gateway.kept().at(0).transType, "Return");
    std::map<std::string, std::string> fields = storedFields(*lost->transactionId());
    EXPECT_EQ(fields["TransType"], "Return") << "the money paid back is stored, not dropped";
    // PNRef holds the gateway's reference of the credit.
    EXPECT_EQ(fields["PNRef"], gateway.kept().at(0).reference);
    ASSERT_EQ(orderPayments().size(), 1u);
    EXPECT_EQ(orderPayments().front()->int32("subTotal"), 900);
    EXPECT_EQ(orderPayments().front()->text("hostData"), gateway.kept().at(0).reference);
    // Paid back once: nothing left to refund again.
    EXPECT_FALSE(handler->hasUnknownCharge(config, "O-1"));
    // The credit is not listed as a charge still to be refunded.
    EXPECT_TRUE(handler->storedCharges("O-1").empty());
}

// A refund of a paid order's charge, by the charge's reference, whose answer was lost: found at the
// gateway, it is paid back on the order, which is open again, and the person is told a refund was
// made, once.
TEST_F(LarchAttemptsTest, ARefundWhoseAnswerWasLostOpensItsOrderOwingAndSaysARefundWasMade) {
    paidOrder(1500);
    const std::string reference = gateway.kept().at(0).reference;
    // This refund is built by hand rather than through orderSale. It carries the charge's
    // reference both as its host data and in kRefundOfField, so the check can find which payment
    // it pays back.
    std::shared_ptr<PaymentTransaction> refund = handler->newTransaction(config, nullptr);
    ASSERT_TRUE(refund);
    // SUB_TOTAL is given as the string "1500", the same cents the sale charged, which later shows
    // up as a -1500 payment.
    refund->setValue("1500", "SUB_TOTAL");
    refund->setValue("O-1", CardAttempts::kOrderField);
    refund->setValue(reference, CardAttempts::kRefundOfField);
    refund->setHostData(reference);
    // Only the Return is slowed. The earlier sale was already answered and stored.
    gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
        if (request.fields.count("TransType") && request.fields.at("TransType") == "Return")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    Error error;
    EXPECT_FALSE(handler->refund(*refund, config, &error));
    gateway.onCarriedOut(nullptr);
    // The gateway now holds two entries, the sale and the credit, even though refund reported
    // failure.
    ASSERT_EQ(gateway.kept().size(), 2u) << "paid back at the gateway";
    EXPECT_FALSE(handler->isRefunded(reference)) << "not known here yet";
    // The attached orders are drained here, so the empty result after the check reflects only what
    // the check did.
    handler->takeAttachedOrders();

    ASSERT_TRUE(check());
    EXPECT_TRUE(handler->isRefunded(reference));
    std::vector<int32_t> amounts;
    for (const ManagedObjectPtr& payment : orderPayments()) amounts.push_back(payment->int32("subTotal"));
    // Sorting makes the comparison independent of the order in which the payments come back: -1500
    // for the refund and 1500 for the sale.
    std::sort(amounts.begin(), amounts.end());
    EXPECT_EQ(amounts, (std::vector<int32_t>{-1500, 1500}));
    EXPECT_TRUE(saved()->fetchFirst("Order", "remoteId == %@", "O-1")->isNil("closed")) << "open again";
    EXPECT_TRUE(handler->takeAttachedOrders().empty()) << "no order is paid with it";
    EXPECT_EQ(handler->takeRefundNotices(),
              (std::vector<std::string>{"The card host paid $15.00 back to the card on Table 1 while its answer was "
                                        "lost: the refund is on the order, which is open again and owes it"}));
    // Refund notices are handed out once. The second take is empty.
    EXPECT_TRUE(handler->takeRefundNotices().empty());
}

TEST_F(LarchAttemptsTest, ASaleTheGatewayNeverCarriedOutIsDropped) {
    // With the sale scripted to hang, the gateway keeps nothing for this request, unlike the
    // lost-answer cases.
    gateway.script("Sale", Answer::Hang);
    std::shared_ptr<PaymentTransaction> t = orderSale(800);
    EXPECT_FALSE(handler->sale(*t, config, nullptr));
    EXPECT_TRUE(handler->hasUnknownCharge(config, "O-1"));
    // Asked about, the gateway has no such invoice, so the check drops the attempt without storing
    // a charge or a payment.
    ASSERT_TRUE(check());
    EXPECT_FALSE(handler->hasUnknownCharge(config, "O-1"));
    EXPECT_TRUE(saved()->fetchAll("Transaction").empty());
    EXPECT_TRUE(orderPayments().empty());
}

TEST_F(LarchAttemptsTest, WhileTheGatewayCannotBeAskedTheChargeStaysUnknown) {
    saleWithLostAnswer(1250);
    // Each of the three failing answers to the detail query must make the check fail and leave the
    // charge unknown. The enum's number is printed to tell the three iterations apart.
    for (Answer answer : {Answer::RefuseConnection, Answer::BrokenPage, Answer::DeclineRespMsg}) {
        gateway.script("TrxDetail", answer);
        EXPECT_FALSE(check("O-1")) << static_cast<int>(answer);
        EXPECT_TRUE(handler->hasUnknownCharge(config, "O-1"));
    }
    // The last check is made without scripting a failing answer, and puts the lost sale on O-1.
    ASSERT_TRUE(check());
    EXPECT_EQ(orderPayments().size(), 1u);
}

TEST_F(LarchAttemptsTest, AnApprovedChargeItsOrderLacksIsPutOnIt) {
    // Stored with its answer, then the terminal stopped before the order's save.
    std::shared_ptr<PaymentTransaction> t = orderSale(1500);
    ASSERT_TRUE(handler->sale(*t, config, nullptr));
    // The sale stores the approved charge, but the order gets no payment until a check runs.
    EXPECT_TRUE(orderPayments().empty());
    ASSERT_TRUE(check());
    ASSERT_EQ(orderPayments().size(), 1u);
    EXPECT_EQ(orderPayments().front()->text("hostData"), t->hostData());
    EXPECT_EQ(orderPayments().front()->text("cardType"), "visa");
    // A voided one is not.
    std::shared_ptr<PaymentTransaction> voided = orderSale(700);
    ASSERT_TRUE(handler->sale(*voided, config, nullptr));
    // A charge approved and then voided before any check must not be added, so O-1 keeps its
    // single payment.
    ASSERT_TRUE(handler->cancel(*voided, config, nullptr));
    ASSERT_TRUE(check());
    EXPECT_EQ(orderPayments().size(), 1u);
}

TEST_F(LarchAttemptsTest, AVoidWhoseAnswerWasLostIsAskedAbout) {
    const std::string id = paidOrder(1500);
    voidWithLostAnswer(id);
    // The lost void leaves the charge unvoided here and one attempt row pending, until the check
    // learns the outcome from the gateway.
    EXPECT_FALSE(isVoided(id));
    EXPECT_EQ(unknownRows(), 1u);
    ASSERT_TRUE(check());
    EXPECT_TRUE(isVoided(id));
    EXPECT_EQ(unknownRows(), 0u);
    // The guest has the money back: the order's payment is voided and the order is open again.
    expectPaymentVoidedAndTold(gateway.kept().at(0).reference);
}

TEST_F(LarchAttemptsTest, AnAdjustmentWhoseAnswerWasLostLeavesTheTipTheGatewayHolds) {
    const std::string id = paidOrder(1500);
    answerLate("Adjustment");
    std::shared_ptr<PaymentTransaction> stored = handler->transaction(id, config);
    // "2.75" dollars is 275 cents, the tipCents the gateway then holds.
    stored->setValue("2.75", "TIP");
    EXPECT_FALSE(handler->adjust(*stored, config, nullptr));
    gateway.onCarriedOut(nullptr);
    // The gateway applied the adjustment even though adjust reported failure.
    ASSERT_EQ(gateway.kept().at(0).tipCents, 275);
    EXPECT_EQ(unknownRows(), 1u);

    ASSERT_TRUE(check());
    EXPECT_EQ(unknownRows(), 0u);
    auto context = saved();
    // After the check, the stored row, its TipAmt field and the order's payment all show 275. The
    // subtotal stays at 1500.
    EXPECT_EQ(storedRow(*context, id)->int32("tip"), 275);
    EXPECT_EQ(storedFields(id)["TipAmt"], "2.75");
    ASSERT_EQ(orderPayments().size(), 1u);
    EXPECT_EQ(orderPayments().front()->int32("tip"), 275) << "the payment shows the tip the gateway holds";
    EXPECT_EQ(orderPayments().front()->int32("subTotal"), 1500);
    // The close finds the tips agreeing: the guest's tip stays.
    Error error;
    // The close compares tips with the gateway, and since they agree the gateway's 275 is left as
    // it is.
    EXPECT_TRUE(handler->closeBatch(config, {id}, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.kept().at(0).tipCents, 275);
}

TEST_F(LarchAttemptsTest, AVoidTheGatewayNeverCarriedOutLeavesThePaymentStanding) {
    const std::string id = paidOrder(1500);
    // A hanging Void means the gateway never voided the charge, so the check keeps the payment as
    // it was and issues no notice.
    gateway.script("Void", Answer::Hang);
    std::shared_ptr<PaymentTransaction> stored = handler->transaction(id, config);
    EXPECT_FALSE(handler->cancel(*stored, config, nullptr));
    ASSERT_TRUE(check());
    EXPECT_FALSE(isVoided(id));
    ASSERT_EQ(orderPayments().size(), 1u);
    EXPECT_TRUE(orderPayments().front()->isNil("voided"));
    Error error;
    EXPECT_TRUE(handler->takeVoidNotices(std::nullopt, &error).empty());
}

TEST_F(LarchAttemptsTest, AChargeVoidedBeforeItsOrderWasStoredVoidsItsPayment) {
    // The void's answer was stored, then the terminal stopped before the order's save.
    const std::string id = paidOrder(1500);
    std::shared_ptr<PaymentTransaction> stored = handler->transaction(id, config);
    // This void was answered, but the order's payment is not voided until a check applies it.
    ASSERT_TRUE(handler->cancel(*stored, config, nullptr));
    EXPECT_TRUE(orderPayments().front()->isNil("voided"));
    // Asked about one order, that order's holder completes it itself.
    ASSERT_TRUE(check("O-1"));
    EXPECT_TRUE(orderPayments().front()->isNil("voided"));
    EXPECT_EQ(handler->voidedCharges("O-1").size(), 1u);
    EXPECT_TRUE(handler->voidedCharges("O-2").empty());
    ASSERT_TRUE(check());
    expectPaymentVoidedAndTold(gateway.kept().at(0).reference);
    EXPECT_TRUE(handler->voidedCharges().empty());
}

TEST_F(LarchAttemptsTest, TheCloseSaysWhichOrdersAVoidFoundByItsCheckOpenedAgain) {
    const std::string id = paidOrder(1500);
    voidWithLostAnswer(id);
    Error error;
    // The close runs the check first. Finding the lost void reopens O-1, so the close fails with
    // the notice followed by the instruction to settle and close again.
    EXPECT_FALSE(handler->closeBatch(config, {id}, &error));
    EXPECT_EQ(error.localizedDescription(),
              "The card host voided the card payment of $15.00 on Table 1: it is voided here too and the order is "
              "open again. Settle these orders, then close the day again.");
    EXPECT_FALSE(orderPayments().front()->isNil("voided"));
    // Told once: the next close goes on.
    Error again;
    // The notice was given once, so the second close with the same id goes through.
    EXPECT_TRUE(handler->closeBatch(config, {id}, &again)) << again.localizedDescription();
}

TEST_F(LarchAttemptsTest, AnOrderPaidInFullByARecoveredChargeClosesAsThePayScreenWouldCloseIt) {
    struct Case {
        const char* autoClose;
        int32_t charged;
        bool closed;
    } cases[] = {{"YES", 1000, true}, {"NO", 1000, false}, {"YES", 600, false}};
    int n = 0;
    for (const Case& c : cases) {
        // The parameter is added per case and deleted at the end of the loop, so no case sees
        // another case's setting.
        ManagedObjectPtr parameter = store.addStoreParam("QS_AUTO_CLOSE", std::string(c.autoClose));
        // Orders Q-1, Q-2 and Q-3 keep each case's payments apart from the others.
        const std::string orderId = "Q-" + std::to_string(++n);
        Order order(store.context().get());
        order.setRemoteId(orderId);
        order.setName("Quick " + std::to_string(n));
        order.setCreated(Date::now());
        auto line = std::make_shared<Selection>();
        line->setRemoteId(orderId + "-1");
        line->setName("Soup");
        line->setPrice(500);
        line->setQuantity(2);
        line->setNewQuantity(2);
        order.addSelection(line, nullptr);
        order.write(*store.context());
        store.save();
        std::shared_ptr<PaymentTransaction> t = swiped(c.charged);
        t->setValue(orderId, CardAttempts::kOrderField);
        // The sale is answered, but the order gets its payment, and possibly its close, only
        // through the following check.
        ASSERT_TRUE(handler->sale(*t, config, nullptr));
        ASSERT_TRUE(check());
        auto context = saved();
        ManagedObjectPtr row = context->fetchFirst("Order", "remoteId == %@", orderId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->toMany("payments").size(), 1u) << orderId;
        EXPECT_EQ(!row->isNil("closed"), c.closed) << c.autoClose << " " << c.charged;
        store->deleteObject(parameter);
        store.save();
    }
}

TEST_F(LarchAttemptsTest, TheCloseStoresTheChargeItCanPlace) {
    saleWithLostAnswer(1250);
    Error error;
    // The close asks first; the charge it found is on its order, which the server does not
    // know yet: the close waits for it.
    EXPECT_FALSE(handler->closeBatch(config, {}, &error));
    // The close's own check stored the lost sale and put it on O-1, yet the close still fails
    // because the server does not know that payment.
    EXPECT_EQ(unknownRows(), 0u);
    ASSERT_EQ(orderPayments().size(), 1u);
    const std::string id = orderPayments().front()->text("transactionId").value_or("");
    // Passing the recovered payment's transaction id as one the server holds lets the second close
    // go through.
    EXPECT_TRUE(handler->closeBatch(config, {id}, &error)) << error.localizedDescription();
}

} // namespace
} // namespace tavlo::test
