/*
 * Drives the Larch payment handler against a simulated gateway through the LarchGateway fixture,
 * whose handler, config, gateway script and store every test shares. Each test calls sale, refund,
 * adjust, cancel, newTransaction or restoreBatch, then checks three things: the requests the
 * simulator recorded since the batch opened, the error text and code handed back, and the
 * Transaction rows and fields read back through a freshly saved context. Several tests check that
 * stored rows and log lines keep only the last four digits of the card and blank other card data
 * and cardholder details. One test calls the static redaction helper directly, with no fixture.
 */
#include "LarchGateway.h"

#include "core/session/DBHelper.h"
#include "support/LogLines.h"

#include <algorithm>

namespace tavlo::test {
namespace {

using Fields = std::map<std::string, std::string>;

// Adds to the shared fixture a batch opened before each test and a count of stored Transaction
// rows.
class LarchHandlerTest : public LarchGateway {
protected:
    // Every handler call below needs an open batch; without one, sale and newTransaction fail with
    // the closed-batch errors tested further down.
    void SetUp() override { openBatch(); }

    // Reads through saved(), so it counts only rows that reached the store, not unsaved objects in
    // the handler's own context.
    size_t storedTransactions() { return saved()->fetchAll("Transaction").size(); }
};

TEST_F(LarchHandlerTest, ApprovedSaleKeepsTheLastFourDigitsAndNoOtherCardData) {
    // The request amount is the subtotal plus the tip: 1250 + 200 cents = 1450, sent as "14.50".
    // The row below keeps the two apart as 1250 and 200.
    std::string id = sale(1250, "2.00");
    ASSERT_FALSE(id.empty());

    // The gateway got the whole card.
    std::vector<gatewaysim::GatewayRequest> requests = requestsSinceOpening();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fields.at("TransType"), "Sale");
    EXPECT_EQ(requests[0].fields.at("CardNum"), kCard);
    EXPECT_EQ(requests[0].fields.at("ExpDate"), kExpiry);
    EXPECT_EQ(requests[0].fields.at("MagData"), kTrack2);
    EXPECT_EQ(requests[0].fields.at("CVNum"), kSecurityCode);
    EXPECT_EQ(requests[0].fields.at("Amount"), "14.50");
    EXPECT_EQ(requests[0].fields.at("InvNum"), id);

    // The stored reply fields keep the card number cut to its last four and the gateway's
    // reference, result and approval code. Expiry, track and security code are dropped entirely
    // rather than blanked.
    Fields fields = storedFields(id);
    EXPECT_EQ(fields["CardNum"], "1111");
    EXPECT_EQ(fields["PNRef"], gateway.kept().at(0).reference);
    EXPECT_EQ(fields["Result"], "0");
    EXPECT_FALSE(fields["AuthCode"].empty());
    for (const char* dropped : {"ExpDate", "MagData", "CVNum"}) EXPECT_FALSE(fields.contains(dropped)) << dropped;

    // No stored text anywhere holds the card's number, expiry, track or security code.
    auto context = saved();
    // Collects every stored field value plus the row's number and approval columns. Each is then
    // searched for each listed fragment of card data.
    std::vector<std::string> texts;
    for (const auto& [name, value] : fields) texts.push_back(value);
    ManagedObjectPtr row = storedRow(*context, id);
    ASSERT_TRUE(row);
    texts.push_back(row->text("number").value_or(""));
    texts.push_back(row->text("approval").value_or(""));
    EXPECT_EQ(row->text("number"), "1111");
    EXPECT_EQ(row->int32("subTotal"), 1250);
    EXPECT_EQ(row->int32("tip"), 200);
    for (const std::string& text : texts) {
        for (const char* secret : {"411111111111", kExpiry, kSecurityCode, kTrack2, "=2811"})
            EXPECT_EQ(text.find(secret), std::string::npos) << text << " holds " << secret;
    }
}

// The gateway charges no card by a number this short; a request it approves by the charge's
// reference (a tip adjustment) keeps such a number whole, as it keeps the last four of a longer one.
TEST_F(LarchHandlerTest, ShortCardNumbersAreKeptWhole) {
    // For each short number, a fresh swipe carrying it is refused before approval. A second swipe
    // is approved first and only then given the short number, so the adjustment request is what
    // stores it.
    for (const char* number : {"1234", "99"}) {
        std::shared_ptr<PaymentTransaction> refused = swiped(500);
        refused->setValue(number, "NUMBER");
        Error error;
        EXPECT_FALSE(handler->sale(*refused, config, &error));
        EXPECT_EQ(error.localizedDescription(), "Invalid card number");

        std::shared_ptr<PaymentTransaction> t = swiped(500);
        ASSERT_TRUE(handler->sale(*t, config, &error)) << error.localizedDescription();
        t->setValue(number, "NUMBER");
        t->setValue("1.00", "TIP");
        ASSERT_TRUE(handler->adjust(*t, config, &error)) << error.localizedDescription();
        // A number of four digits or fewer is stored as it is: "1234" stays "1234" and "99" stays
        // "99".
        EXPECT_EQ(storedFields(*t->transactionId())["CardNum"], number);
    }
}

TEST_F(LarchHandlerTest, TypedApprovalCodeIsRefusedBeforeAnyRequest) {
    std::shared_ptr<PaymentTransaction> t = swiped(800);
    // A typed approval code marks an offline sale. The handler refuses it with code -1, sends no
    // request and stores no row.
    t->setValue("123456", "APPROVAL");
    Error error;
    EXPECT_FALSE(handler->sale(*t, config, &error));
    EXPECT_EQ(error.localizedDescription(), "Transaction declined, offline not supported");
    EXPECT_EQ(error.code(), -1);
    EXPECT_TRUE(requestsSinceOpening().empty());
    EXPECT_EQ(storedTransactions(), 0u);
}

TEST_F(LarchHandlerTest, DeclineTextIsMessageThenRespMsgThenAFixedText) {
    struct Case {
        Answer answer;
        std::optional<std::string> text;
        std::string expected;
    };
    // The three decline replies show the fallback order for the error text. Message is used first,
    // then RespMsg, and the fixed "Transaction declined" only when the reply carries neither.
    const Case cases[] = {{Answer::DeclineMessage, "Insufficient funds", "Insufficient funds"},
                          {Answer::DeclineRespMsg, "Do not honor", "Do not honor"},
                          {Answer::DeclineBare, std::nullopt, "Transaction declined"}};
    for (const Case& c : cases) {
        gateway.script("Sale", c.answer, c.text);
        std::shared_ptr<PaymentTransaction> t = swiped(900);
        Error error;
        EXPECT_FALSE(handler->sale(*t, config, &error));
        EXPECT_EQ(error.localizedDescription(), c.expected);
        EXPECT_FALSE(t->wasApproved());
    }
    EXPECT_EQ(storedTransactions(), 0u); // a decline stores nothing
}

// The gateway's time-outs are whole seconds, as the parameter table says of them (the store
// server's are milliseconds): a stored 3000 waits fifty minutes, not three seconds.
TEST_F(LarchHandlerTest, TheTimeOutsAreTheSecondsTheParameterTableSays) {
    struct Case {
        std::optional<std::string> stored;
        int seconds;
    };
    // Only a stored positive whole number is taken, as that many seconds. Unset, empty, zero,
    // negative or non-numeric text each fall back to 30.
    const Case cases[] = {{"3000", 3000}, {"10", 10}, {"1", 1},   {std::nullopt, 30},
                          {"", 30},       {"0", 30},  {"-1", 30}, {"soon", 30}};
    for (Parameter key : {Parameter::LarchConnectTimeout, Parameter::LarchReadTimeout}) {
        // The parameter table's description of each key must say seconds, so the table and the
        // handler agree on the unit.
        EXPECT_TRUE(Parameters::info(key).meaning.starts_with("Seconds")) << Parameters::info(key).meaning;
        for (const Case& c : cases) {
            HostConfig settings = config;
            if (c.stored) settings[std::string(Parameters::name(key))] = *c.stored;
            EXPECT_EQ(LarchHandler::timeoutSeconds(settings, key), c.seconds)
                << Parameters::name(key) << " " << c.stored.value_or("(unset)");
        }
    }
}

TEST_F(LarchHandlerTest, GatewayFailuresLeaveThePaymentUnapprovedAndUnstored) {
    // A one-second read time-out lets the Hang case fail in about a second instead of waiting the
    // default 30.
    config["HOST_LARCH_READ_TIMEOUT"] = "1";
    struct Case {
        Answer answer;
        std::string expected;
    };
    // Refused connections, hangs and error pages share one "cannot communicate" text. A reply that
    // arrives but cannot be parsed gets its own text, saying the payment was not approved.
    const Case cases[] = {
        {Answer::RefuseConnection, "Unable to communicate with Larch, verify Internet connection"},
        {Answer::Hang, "Unable to communicate with Larch, verify Internet connection"},
        {Answer::ErrorPage, "Unable to communicate with Larch, verify Internet connection"},
        {Answer::BrokenPage, "Unable to read the reply from Larch, the payment was not approved"},
    };
    for (const Case& c : cases) {
        gateway.script("Sale", c.answer);
        std::shared_ptr<PaymentTransaction> t = swiped(700);
        Error error;
        EXPECT_FALSE(handler->sale(*t, config, &error)) << static_cast<int>(c.answer);
        EXPECT_EQ(error.localizedDescription(), c.expected);
        EXPECT_FALSE(t->wasApproved());
        // The card number is cut only after an approval, so every failed sale leaves the full
        // number on the transaction.
        EXPECT_EQ(t->valueForField("NUMBER"), kCard); // nothing was cut as after an approval
    }
    EXPECT_EQ(storedTransactions(), 0u);
    // A refused request to an address where nothing listens is the same failure.
    config["HOST_LARCH_CAPTURE_URL"] = "http://127.0.0.1:1/capture";
    std::shared_ptr<PaymentTransaction> t = swiped(700);
    Error error;
    EXPECT_FALSE(handler->sale(*t, config, &error));
    EXPECT_EQ(error.localizedDescription(), "Unable to communicate with Larch, verify Internet connection");
}

TEST_F(LarchHandlerTest, InvalidConfigurationAndClosedBatchSendNothing) {
    // Removing one required key makes the configuration invalid. The sale then fails with the
    // missing-params text before any request is built.
    HostConfig missing = config;
    missing.erase("HOST_LARCH_DETAILS_URL");
    std::shared_ptr<PaymentTransaction> t = swiped(100);
    Error error;
    EXPECT_FALSE(handler->sale(*t, missing, &error));
    EXPECT_EQ(error.localizedDescription(), "Configuration for Larch missing params, contact support");
    EXPECT_FALSE(LarchHandler::isValid(missing, nullptr));
    EXPECT_TRUE(LarchHandler::isValid(config, nullptr));

    // With auto-settle on, closing the batch closes it for this handler. Afterwards both sale and
    // newTransaction refuse, each with its own text, and no request is recorded.
    config["HOST_LARCH_AUTO_SETTLE"] = "YES";
    ASSERT_TRUE(handler->closeBatch(config, {}, &error)) << error.localizedDescription();
    EXPECT_FALSE(handler->sale(*t, config, &error));
    EXPECT_EQ(error.localizedDescription(), "Batch closed, please Open Store first");
    EXPECT_FALSE(handler->newTransaction(config, &error));
    EXPECT_EQ(error.localizedDescription(), "Larch Batch is closed, please open store");
    EXPECT_TRUE(requestsSinceOpening().empty());
}

// A refund goes out and is stored with TransType "Return". Authorize is refused outright, so the
// request count stays at the refund's one.
TEST_F(LarchHandlerTest, RefundGoesOutAsReturnAndAuthorizeIsRefused) {
    std::shared_ptr<PaymentTransaction> t = swiped(300);
    Error error;
    ASSERT_TRUE(handler->refund(*t, config, &error)) << error.localizedDescription();
    EXPECT_EQ(requestsSinceOpening().at(0).fields.at("TransType"), "Return");
    EXPECT_EQ(storedFields(*t->transactionId())["TransType"], "Return");

    EXPECT_FALSE(handler->authorize(*swiped(300), config, &error));
    EXPECT_EQ(error.localizedDescription(), "Auth not currently supported, use Sale instead");
    EXPECT_EQ(requestsSinceOpening().size(), 1u);
}

TEST_F(LarchHandlerTest, NewTransactionsAreNumberedAndForcedWhenConfigured) {
    // With the force flag set, each new transaction carries Force "T".
    config["HOST_LARCH_FORCE_FLAG"] = "YES";
    Error error;
    std::shared_ptr<PaymentTransaction> first = handler->newTransaction(config, &error);
    std::shared_ptr<PaymentTransaction> second = handler->newTransaction(config, &error);
    ASSERT_TRUE(first && second);
    // Ids count up from 1 within the batch, and REF_NUMBER repeats the id. newTransaction stores
    // nothing, so looking id "2" up finds no row, and a missing id finds none either.
    EXPECT_EQ(first->transactionId(), "1");
    EXPECT_EQ(second->transactionId(), "2");
    EXPECT_EQ(second->valueForField("REF_NUMBER"), "2");
    EXPECT_EQ(second->valueForField("Force"), "T");
    EXPECT_EQ(second->valueForField("UserName"), "merchant1");
    EXPECT_EQ(second->valueForField("RPNum"), "42");
    EXPECT_FALSE(handler->transaction("2", config)); // nothing stored under it yet
    EXPECT_FALSE(handler->transaction(std::nullopt, config));
}

TEST_F(LarchHandlerTest, KeyedCardsAreAllowedOnlyWhenTheStoreSaysSo) {
    EXPECT_FALSE(handler->allowManual());
    store.addStoreParam("HOST_LARCH_ALLOW_MANUAL", "YES");
    store.save();
    // The handler reads HOST_LARCH_ALLOW_MANUAL only when it is constructed. A new handler on the
    // same store context sees the saved value, while the fixture's existing handler does not.
    EXPECT_FALSE(handler->allowManual()); // read once, when the handler is made
    EXPECT_TRUE(LarchHandler(store.context().get()).allowManual());
}

TEST_F(LarchHandlerTest, AdjustmentSendsTheNewTipAndKeepsTheSale) {
    std::string id = sale(2000);
    std::shared_ptr<PaymentTransaction> t = handler->transaction(id, config);
    ASSERT_TRUE(t);
    // The tip is given as text in dollars. "3.50" reaches the gateway as TipAmt "3.50" and is kept
    // there as 350 cents.
    t->setValue("3.50", "TIP");
    Error error;
    ASSERT_TRUE(handler->adjust(*t, config, &error)) << error.localizedDescription();

    gatewaysim::GatewayRequest sent = requestsSinceOpening().back();
    EXPECT_EQ(sent.fields.at("TransType"), "Adjustment");
    EXPECT_EQ(sent.fields.at("TipAmt"), "3.50");
    // The adjustment names the sale by its gateway reference and leaves the approval code out of
    // the request.
    EXPECT_EQ(sent.fields.at("PNRef"), reference(id));
    EXPECT_FALSE(sent.fields.contains("AuthCode")); // the approval is not sent again
    EXPECT_EQ(gateway.kept().at(0).tipCents, 350);

    Fields fields = storedFields(id);
    // The stored fields stay the sale's, keeping TransType "Sale" and its AuthCode, with only
    // TipAmt updated. The row's tip becomes 350 and its adjusted column is set.
    EXPECT_EQ(fields["TransType"], "Sale");
    EXPECT_FALSE(fields["AuthCode"].empty());
    EXPECT_EQ(fields["TipAmt"], "3.50");
    auto context = saved();
    ManagedObjectPtr row = storedRow(*context, id);
    EXPECT_EQ(row->int32("tip"), 350);
    EXPECT_FALSE(row->isNil("adjusted"));
}

TEST_F(LarchHandlerTest, VoidIsSentOnceAndStoredWithTheSaleFields) {
    std::string id = sale(1500);
    std::shared_ptr<PaymentTransaction> t = handler->transaction(id, config);
    Error error;
    ASSERT_TRUE(handler->cancel(*t, config, &error)) << error.localizedDescription();
    EXPECT_TRUE(isVoided(id));
    EXPECT_TRUE(gateway.kept().at(0).voided);
    gatewaysim::GatewayRequest sent = requestsSinceOpening().back();
    EXPECT_EQ(sent.fields.at("TransType"), "Void");
    EXPECT_EQ(sent.fields.at("PNRef"), reference(id));
    // A void names the charge only by PNRef, so the card number and amount go out blank.
    EXPECT_EQ(sent.fields.at("CardNum"), "");
    EXPECT_EQ(sent.fields.at("Amount"), "");

    // The stored fields remain the sale's own, with "15.00" from the 1500-cent subtotal and no
    // tip, rather than being replaced by the void's reply.
    Fields fields = storedFields(id);
    EXPECT_EQ(fields["TransType"], "Sale");
    EXPECT_EQ(fields["Amount"], "15.00");
    EXPECT_EQ(fields["CardNum"], "1111");

    // Voided already: nothing more is sent.
    std::shared_ptr<PaymentTransaction> again = handler->transaction(id, config);
    // Cancelling a row already marked voided reports success without sending a request, so the
    // gateway's Void count stays at one.
    ASSERT_TRUE(handler->cancel(*again, config, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("Void"), 1u);
}

TEST_F(LarchHandlerTest, PreviouslyVoidedMarksTheRowVoidedPreviouslySettledIsNoVoid) {
    struct Case {
        Answer answer;
        bool done;
        int code;
    };
    // A "previously voided" reply counts as a successful void and marks the row. A "previously
    // settled" reply fails with kSettledCode and leaves the row unvoided, since the charge must be
    // refunded instead.
    for (const Case& c : {Case{Answer::PreviouslyVoided, true, 0},
                          Case{Answer::PreviouslySettled, false, PaymentHandler::kSettledCode}}) {
        std::string id = sale(1100);
        gateway.script("Void", c.answer);
        std::shared_ptr<PaymentTransaction> t = handler->transaction(id, config);
        Error error;
        EXPECT_EQ(handler->cancel(*t, config, &error), c.done) << error.localizedDescription();
        EXPECT_EQ(error.isSet(), !c.done);
        if (!c.done) {
            // The charge stands at the gateway: the guest still paid it.
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.localizedDescription(),
                      "The card host has settled this charge: it can no longer be voided and must be refunded");
        }
        EXPECT_EQ(isVoided(id), c.done);
        // In either case, the sale's stored Result of "0" is not overwritten by the void's reply.
        EXPECT_EQ(storedFields(id)["Result"], "0"); // the sale's own reply fields are kept
    }
}

TEST_F(LarchHandlerTest, RefusedVoidReportsTheGatewaysAnswer) {
    std::string id = sale(1100);
    gateway.script("Void", Answer::DeclineRespMsg, "Void not allowed");
    std::shared_ptr<PaymentTransaction> t = handler->transaction(id, config);
    // Message starts as the sale's stored "APPROVAL". It is still that after the refused void, so
    // a void's decline text reaches only the error, never the transaction.
    ASSERT_EQ(t->valueForField("Message"), "APPROVAL"); // the sale's stored answer
    Error error;
    EXPECT_FALSE(handler->cancel(*t, config, &error));
    EXPECT_EQ(error.localizedDescription(), "Void not allowed");
    EXPECT_FALSE(isVoided(id));
    EXPECT_EQ(t->valueForField("Message"), "APPROVAL");
}

TEST_F(LarchHandlerTest, DebugLogShowsTheExchangeWithoutCardData) {
    // The debug parameter is saved before the sale, so the handler logs each request as "Sending"
    // and each reply as "Received", with card values shown as "***".
    store.addStoreParam("PAYMENT_CREDIT_DEBUG", "YES");
    store.save();
    std::string id = sale(1800);
    gateway.script("Sale", Answer::DeclineMessage, "Pick up card");
    std::shared_ptr<PaymentTransaction> declined = swiped(1800);
    // Passing nullptr as the error checks that a decline is still handled, and logged, when the
    // caller wants no error back.
    EXPECT_FALSE(handler->sale(*declined, config, nullptr));

    std::vector<std::string> lines = loggedMessages();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Sending") == 0 && l.find("TransType=Sale") != std::string::npos &&
               l.find("CardNum=***") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Received") == 0; }));
    std::string log = loggedMessageText();
    for (const char* secret : {"411111111111", kExpiry, kSecurityCode, "=2811", "secret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(LarchHandlerTest, DeclineIsLoggedWithoutCardDataWhenNotDebugging) {
    gateway.script("Sale", Answer::DeclineMessage, "Pick up card");
    std::shared_ptr<PaymentTransaction> declined = swiped(1800);
    // The raw swipe, name, street and zip sit on the transaction under TAVLO_ keys. None of them
    // may show up in the logged decline.
    declined->setValue("%B4111111111111111^DOE/JOHN^2811101?", "TAVLO_RAW_SWIPE");
    declined->setValue("JOHN DOE", "TAVLO_NAME");
    declined->setValue("12 Elm Street", "TAVLO_STREET");
    declined->setValue("60601", "TAVLO_ZIP");
    EXPECT_FALSE(handler->sale(*declined, config, nullptr));
    std::vector<std::string> lines = loggedMessages();
    // The gateway's reply, as it came.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        // Without debugging, only a decline is logged. The line starts "Error Larch declined ("
        // and carries the reply as it came, with its Message element intact.
        return l.find("Error Larch declined (") == 0 && l.find("<Message>Pick up card</Message>") != std::string::npos;
    }));
    std::string log = loggedMessageText();
    for (const char* secret : {"411111111111", kExpiry, kSecurityCode, "secret", "DOE", "Elm", "60601"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(LarchRedactionTest, BlanksCardAndCredentialValuesInBodiesAndReplies) {
    // In a form body, only the value of each listed key is replaced by "***", up to the next "&".
    // The key, the separator and other keys such as Amount stay as they were.
    EXPECT_EQ(LarchHandler::redacted("UserName=m&Password=pw&CardNum=4111&ExpDate=2811&Amount=1.00&CVNum=987"),
              "UserName=m&Password=***&CardNum=***&ExpDate=***&Amount=1.00&CVNum=***");
    // The whole MagData value is replaced, including its "=" and "?" characters. The ExtData value
    // is left alone because its key is not one of the listed ones.
    EXPECT_EQ(LarchHandler::redacted("MagData=;4111=2811?&ExtData=<TipAmt>1.00</TipAmt>"),
              "MagData=***&ExtData=<TipAmt>1.00</TipAmt>");
    // In XML, the text between a listed element's opening and closing tags is replaced, and the
    // tags themselves stay.
    EXPECT_EQ(LarchHandler::redacted("<Response><CardNum>4111111111111111</CardNum><Result>0</Result></Response>"),
              "<Response><CardNum>***</CardNum><Result>0</Result></Response>");
    EXPECT_EQ(LarchHandler::redacted("Result=0"), "Result=0");
    // The cardholder's name and address, in the request and in any reply that repeats them.
    EXPECT_EQ(
        LarchHandler::redacted("NameOnCard=DOE/JOHN&Amount=1.00&InvNum=7&PNRef=&Zip=60601&Street=12 Elm St&CVNum="),
        "NameOnCard=***&Amount=1.00&InvNum=7&PNRef=&Zip=***&Street=***&CVNum=");
    EXPECT_EQ(LarchHandler::redacted("<TrxDetailCard><NameOnCard>DOE/JOHN</NameOnCard><Zip>60601</Zip>"
                                     "<Street>12 Elm St</Street><invoiceId>7</invoiceId></TrxDetailCard>"),
              "<TrxDetailCard><NameOnCard>***</NameOnCard><Zip>***</Zip><Street>***</Street>"
              "<invoiceId>7</invoiceId></TrxDetailCard>");
    EXPECT_EQ(LarchHandler::redacted("TAVLO_NAME=JOHN DOE&TAVLO_STREET=12 Elm St&TAVLO_ZIP=60601"),
              "TAVLO_NAME=***&TAVLO_STREET=***&TAVLO_ZIP=***");
}

TEST_F(LarchHandlerTest, RestoredBatchHoldsTheDaysCreditPaymentsOnce) {
    struct Pay {
        const char* id;
        int32_t type, subTotal, tip, gratuity;
        bool voided;
    };
    // The three payments differ in type, voided state, tip and gratuity. Only the two of type 2
    // become rows below, ids "12" and "5".
    const Pay pays[] = {{"12", 2, 2500, 300, 100, false}, {"5", 2, 1000, 0, 0, true}, {"30", 1, 4000, 0, 0, false}};
    ObjectContext& context = *store.context();
    for (const Pay& p : pays) {
        ManagedObjectPtr payment = context.insert("Payment");
        payment->setValue("transactionId", std::string(p.id));
        payment->setValue("type", p.type);
        payment->setValue("subTotal", p.subTotal);
        payment->setValue("tip", p.tip);
        payment->setValue("gratuity", p.gratuity);
        payment->setValue("approval", std::string("AP") + p.id);
        payment->setValue("number", std::string("4242"));
        payment->setValue("hostData", std::string("P") + p.id);
        payment->setValue("created", dayOpened);
        if (p.voided) payment->setValue("voided", dayOpened);
    }
    // The restore reads the gateway settings from the store's parameters, so they are copied there
    // from the fixture's config before saving.
    for (const char* key : {"HOST_LARCH_CAPTURE_URL", "HOST_LARCH_DETAILS_URL", "HOST_LARCH_USER",
                            "HOST_LARCH_PASSWORD", "HOST_LARCH_RP"})
        store.addStoreParam(key, config[key]);
    store.save();

    // Running the restore twice checks that it adds no second row for a payment it already
    // restored.
    for (int round = 0; round < 2; ++round) handler->restoreBatch(dayOpened, context);

    auto reading = saved();
    std::vector<ManagedObjectPtr> rows = reading->fetchAll("Transaction");
    ASSERT_EQ(rows.size(), 2u); // the credit payments, once each
    ManagedObjectPtr twelve = storedRow(*reading, "12");
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->int32("subTotal"), 2500);
    // The row's tip adds the gratuity to the tip: 300 + 100 = 400. The stored TipAmt, however, is
    // "3.00", from the tip alone.
    EXPECT_EQ(twelve->int32("tip"), 400);
    EXPECT_EQ(twelve->text("approval"), "AP12");
    EXPECT_TRUE(isVoided("5"));
    Fields fields = storedFields("12");
    EXPECT_EQ(fields["PNRef"], "P12");
    EXPECT_EQ(fields["InvNum"], "12");
    EXPECT_EQ(fields["Amount"], "25.00");
    EXPECT_EQ(fields["TipAmt"], "3.00");
    // The restored reply fields are built from the payment. PNRef comes from hostData, InvNum from
    // the id, Amount from the 2500-cent subtotal, and Message is "APPROVAL" followed by the
    // approval code.
    EXPECT_EQ(fields["Message"], "APPROVAL AP12");
    EXPECT_EQ(fields["TransType"], "Sale");
    // Payment 5 had no tip, so its fields hold no TipAmt at all rather than "0.00".
    EXPECT_FALSE(storedFields("5").contains("TipAmt"));

    // The numbering goes on after the largest restored number.
    Error error;
    std::shared_ptr<PaymentTransaction> next = handler->newTransaction(config, &error);
    ASSERT_TRUE(next) << error.localizedDescription();
    // The ids are compared as numbers: "12" beats "5", so the next id is 12 + 1 = 13.
    EXPECT_EQ(next->transactionId(), "13");
    // And the restored payment can be voided at the gateway by its reference.
    gateway.addHostTransaction({"P12", "12", "Sale", 2800, 300, false, false, true, 0, "", ""});
    std::shared_ptr<PaymentTransaction> restored = handler->transaction("12", config);
    ASSERT_TRUE(handler->cancel(*restored, config, &error)) << error.localizedDescription();
    EXPECT_TRUE(isVoided("12"));
}

} // namespace
} // namespace tavlo::test
