// Card sales from the pay screen on a terminal that is its own till, at the loopback card
// gateway: approval, partial approval, decline, the signature and the slips; and what is kept of
// a swiped card.
#include "PayTerminal.h"
#include "RunUntil.h"

#include "devices/MSRMediator.h"
#include "payments/CardAttempts.h"
#include "payments/CardRequest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/PixelImage.h"
#include "platform/store/ObjectStore.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/pay/SignatureCapture.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::PayTerminal;
using Answer = gatewaysim::Answer;

// The track the gateway must receive as MagData after a swipe, and one of the strings that must
// end up in neither the store files nor the log.
constexpr const char* kTrack2 = "4111111111111111=28121010000000000000";
// The whole reader payload, posted as a card-reader notification; the part between its ';' and the
// closing '?' is exactly kTrack2.
constexpr const char* kSwipe =
    "%B4111111111111111^LEE/ANN^28121010000000000000?;4111111111111111=28121010000000000000?";

// Counts exact matches of one recorded printer call, e.g. calls {"open", "cut", "open"} with
// "open" give 2.
long count(const std::vector<std::string>& calls, const std::string& call) {
    return std::count(calls.begin(), calls.end(), call);
}

// The card requests the gateway got (the batch's first sale is preceded by a question of what the
// batch holds at the gateway).
std::vector<gatewaysim::GatewayRequest> cardRequests(const gatewaysim::CardGateway& gateway) {
    // Requests to "/details" are dropped, so index 0 is the sale itself even when a detail
    // question went first.
    std::vector<gatewaysim::GatewayRequest> card;
    for (const gatewaysim::GatewayRequest& request : gateway.requests())
        if (request.path != "/details") card.push_back(request);
    return card;
}

// Each test gets a fresh terminal in t; a test that needs a second order builds another
// PayTerminal beside it.
class PayCardTest : public ::testing::Test {
protected:
    // Credit for the whole due with a typed card.
    void typedCard(PayTerminal& terminal, const std::string& amount = "$12.34") {
        terminal.open();
        // The tender is picked before the fields are filled, since picking Credit rewrites the
        // tendered field (the cash test below sees $20 turn into $12.34).
        terminal.pickTender("Credit");
        terminal.field("amount").setText(amount);
        // Tendered equal to the amount, so the card is charged for the amount with nothing left
        // over as change.
        terminal.field("tendered").setText(amount);
        terminal.field("number").setText("4111111111111111");
        terminal.field("expDate").setText("1228");
    }

    PayTerminal t;
};

TEST_F(PayCardTest, AnApprovedSaleIsAddedQueuedAndPrintsBothCopies) {
    typedCard(t);
    t.process();
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.frontAlert(), "Alert / Approved");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u);
    const Payment& taken = *t.order->payments().front();
    EXPECT_EQ(taken.subTotal(), 1234);
    // The payment's reference is the invoice of the first charge the loopback gateway kept.
    EXPECT_EQ(taken.refNum(), t.gateway.kept().at(0).invoice);
    EXPECT_TRUE(taken.approval());
    // The gateway gets the 1234-cent subtotal as a dollar string.
    EXPECT_EQ(cardRequests(t.gateway).at(0).fields.at("Amount"), "12.34");
    // The card's type stays with the charge, for a payment made of it after a stop; the gateway
    // is not told.
    ManagedObjectPtr type =
        t.store->fetchFirst("TransactionField", "name == %@", std::string(CardAttempts::kCardTypeField));
    ASSERT_TRUE(type);
    EXPECT_EQ(type->text("value"), taken.cardType());
    EXPECT_FALSE(taken.cardType().value_or("").empty());
    EXPECT_EQ(cardRequests(t.gateway).at(0).fields.count(CardAttempts::kCardTypeField), 0u);
    EXPECT_EQ(t.sender->orders.size(), 1u);
    // No drawer for a card; the merchant copy, then the customer copy.
    EXPECT_EQ(count(t.printer->calls, "open"), 2);
    EXPECT_EQ(count(t.printer->calls, "drawer 2") + count(t.printer->calls, "drawer 1"), 0);
    EXPECT_EQ(t.finished, 1);
}

TEST_F(PayCardTest, TheApprovalAlertCanBeSwitchedOffButNotForAPartialApproval) {
    // The parameter hides the alert for a full approval only; the second terminal shows that a
    // partial one still alerts.
    t.setParam("DO_NOT_SHOW_APPROVAL", "YES");
    typedCard(t);
    t.process();
    EXPECT_FALSE(t.h.hasAlert());
    EXPECT_EQ(t.order->payments().size(), 1u);

    PayTerminal partial;
    // Another order: the card handler of this process still keeps the first terminal's charge.
    partial.order->setRemoteId(std::string("1-1700000000-2"));
    partial.setParam("DO_NOT_SHOW_APPROVAL", "YES");
    // The gateway approves $10.00 of the $12.34 asked.
    partial.gateway.script("Sale", Answer::ApprovePartial, "10.00");
    typedCard(partial);
    partial.process();
    EXPECT_EQ(partial.frontAlert(), "Alert / Partial approval $10.00");
}

TEST_F(PayCardTest, APartialApprovalIsSpreadOverSubtotalTaxTipAndGratuity) {
    // 10.00 with a tip of 1.50 and a gratuity of 2.00 is 13.50; the card approves 11.50. The
    // payment keeps 11.50: the shortfall comes off the tip, then the gratuity.
    struct Case {
        std::string approved;
        int32_t subTotal, tip, gratuity;
    };
    // 11.50: the 2.00 shortfall takes the 1.50 tip, then 0.50 of the gratuity, leaving 150; 12.00:
    // the 1.50 shortfall takes just the tip; 8.00: the 5.50 shortfall empties tip and gratuity
    // (3.50), and the remaining 2.00 comes off the subtotal, leaving 800.
    const Case cases[] = {{"11.50", 1000, 0, 150}, {"12.00", 1000, 0, 200}, {"8.00", 800, 0, 0}};
    for (const Case& c : cases) {
        Payment payment;
        payment.setSubTotal(1000);
        payment.setTip(150);
        payment.setGratuity(200);
        // The approved text is turned into cents before it is applied, and the payment's total
        // must then equal it.
        payment.applyApprovedAmount(Utils::parseCurrency(c.approved));
        EXPECT_EQ(payment.subTotal(), c.subTotal) << c.approved;
        EXPECT_EQ(payment.tip(), c.tip) << c.approved;
        EXPECT_EQ(payment.gratuity(), c.gratuity) << c.approved;
        EXPECT_EQ(payment.getTotal(), Utils::parseCurrency(c.approved));
    }

    // Through the screen: 12.34 with a 2.00 tip, approved for 13.00.
    t.gateway.script("Sale", Answer::ApprovePartial, "13.00");
    typedCard(t);
    t.field("tip").setText("$2.00");
    t.field("tendered").setText("$14.34");
    t.process();
    EXPECT_EQ(t.frontAlert(), "Alert / Partial approval $13.00");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->subTotal(), 1234);
    EXPECT_EQ(t.order->payments().front()->tip(), 66);
    EXPECT_EQ(cardRequests(t.gateway).at(0).fields.at("Amount"), "14.34");
}

TEST_F(PayCardTest, CashTenderedBeforeChoosingACardLeavesNoChangeOnTheCard) {
    t.open();
    // A cash quick-tender of $20 first; choosing Credit afterwards resets tendered to the $12.34
    // due, so the card carries no change.
    t.h.tap("$20");
    t.pickTender("Credit");
    EXPECT_EQ(t.field("tendered").text(), "$12.34");
    t.field("number").setText("4111111111111111");
    t.field("expDate").setText("1228");
    t.process();
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->change(), 0);
    EXPECT_EQ(t.order->payments().front()->subTotal(), 1234);
}

TEST_F(PayCardTest, ADeclineShowsItsTextAndTakesNothing) {
    // The gateway declines with its own text, which the alert shows after "Error / ".
    t.gateway.script("Sale", Answer::DeclineMessage, "Insufficient funds");
    typedCard(t);
    t.process();
    EXPECT_EQ(t.frontAlert(), "Error / Insufficient funds");
    // The charge is over: nothing is left to cancel.
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"OK"}));
    t.acknowledgeAlerts();
    EXPECT_FALSE(t.order->hasPayments());
    EXPECT_TRUE(t.sender->orders.empty());
    EXPECT_TRUE(t.printer->calls.empty());
    EXPECT_EQ(t.finished, 0);
    // The screen still holds its payment, yet the order has none, nothing was queued or printed
    // and the opener was not told.
    ASSERT_TRUE(t.screen->payment()) << "kept for another try";
}

TEST_F(PayCardTest, ATabCannotBeAuthorisedOnTheTerminal) {
    // Even with an authorisation amount set, a Tab on this terminal is refused and adds no
    // payment.
    t.setParam("CREDIT_AUTH_ONLY_AMOUNT", "5000");
    t.open();
    t.pickTender("Tab");
    t.field("number").setText("4111111111111111");
    t.field("expDate").setText("1228");
    t.process();
    EXPECT_EQ(t.frontAlert(), "Error / Unable to process payment");
    EXPECT_FALSE(t.order->hasPayments());
}

TEST_F(PayCardTest, AutoCloseClosesAPaidOrder) {
    t.setParam("ORDER_AUTO_CLOSE", "YES");
    typedCard(t);
    t.process();
    t.acknowledgeAlerts();
    EXPECT_TRUE(t.order->closed());

    // A second terminal paying $10.00 of $12.34 shows auto-close leaves an order with something
    // due open.
    PayTerminal part;
    part.setParam("ORDER_AUTO_CLOSE", "YES");
    typedCard(part, "$10.00");
    part.process();
    part.acknowledgeAlerts();
    EXPECT_FALSE(part.order->closed()) << "2.34 still due";
}

TEST_F(PayCardTest, TheSignatureIsStoredAsAJpegOfTheConfiguredWidthWithTheTip) {
    t.setParam("SIGNATURE_CAPTURE_CREDIT", "YES");
    // Quality 0.8 is the JPEG quality; the 20 percentage gives the capture screen its "20%" tip
    // button.
    t.setParam("SIGNATURE_CAPTURE_QUALITY", "0.8");
    t.setParam("PAYMENT_TIP_PERCENTAGE_1", "20");
    // With a signature captured the merchant copy is skipped, which is why only one printer open
    // is expected below.
    t.setParam("SUPPRESS_RECEIPT_IF_CAPTURED", "YES");
    typedCard(t);
    t.process();
    t.acknowledgeAlerts();
    auto& capture = t.h.visible<SignatureCapture>();
    EXPECT_EQ(capture.title(), "Paid $12.34");
    EXPECT_TRUE(t.sender->orders.empty()) << "queued once signed";
    View& pad = *capture.touchView();
    // A few strokes across the drawing area, so the captured image has ink to find.
    t.h.drag(pad, {{100, 200}, {200, 150}, {300, 220}, {400, 160}});
    ASSERT_TRUE(capture.cacheImage());
    t.h.tap("20%");
    // 20% of 12.34 is 2.468, shown as $2.46: the cents are cut, not rounded up to 2.47.
    EXPECT_EQ(capture.tipAmount()->text(), "$2.46");
    // The drawing area's aspect ratio, against which the stored image's height is checked: 250 /
    // aspect, within one pixel.
    const double aspect = pad.bounds().width() / pad.bounds().height();
    t.h.tap("Done");
    t.acknowledgeAlerts();

    const Payment& taken = *t.order->payments().front();
    ASSERT_TRUE(taken.captured());
    EXPECT_EQ(taken.mimeType(), "image/jpeg");
    EXPECT_EQ(taken.tip(), 246);
    Error error;
    std::optional<PixelImage> stored = PixelImage::fromData(*taken.captured(), &error);
    ASSERT_TRUE(stored) << error.localizedDescription();
    EXPECT_EQ(stored->width(), 250);
    EXPECT_NEAR(stored->height(), 250 / aspect, 1);
    // Some ink: a dark pixel somewhere.
    bool ink = false;
    // Stops at the first pixel whose first channel is below 100; a blank white signature would
    // find none.
    for (int y = 0; y < stored->height() && !ink; ++y)
        for (int x = 0; x < stored->width() && !ink; ++x) ink = stored->pixel(x, y)[0] < 100;
    EXPECT_TRUE(ink);
    // Signed: only the customer copy.
    EXPECT_EQ(count(t.printer->calls, "open"), 1);
    EXPECT_EQ(t.sender->orders.size(), 1u);
    EXPECT_EQ(t.finished, 1);
}

TEST_F(PayCardTest, ATipOnTheSignatureScreenLargerThanThePaymentIsAskedAboutAndOneTooLargeRefused) {
    t.setParam("SIGNATURE_CAPTURE_CREDIT", "YES");
    typedCard(t);
    t.process();
    t.acknowledgeAlerts();
    auto& capture = t.h.visible<SignatureCapture>();
    const Payment& taken = *t.order->payments().front();

    // $21474836.00 is 2,147,483,600 cents; with the 1234-cent subtotal the sum passes
    // 2,147,483,647, the int32_t maximum.
    capture.tipAmount()->setText("$21474836.00"); // beyond what a payment's total can hold
    t.h.tap("Done");
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "The tip is too large to be taken");
    t.h.clickAlert("Ok");
    // After the refusal the field shows the payment's own tip again, here none.
    EXPECT_EQ(capture.tipAmount()->text(), "$0.00") << "the payment's own tip shown again";

    capture.tipAmount()->setText("$20.00");
    t.h.tap("Done");
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "The tip of $20.00 is larger than the amount of $12.34. Is it correct?");
    // "No" keeps the capture screen open, the tip unchanged and the opener untold; the same tip
    // then passes with "Yes".
    t.h.clickAlert("No");
    EXPECT_NO_THROW(t.h.visible<SignatureCapture>());
    EXPECT_EQ(capture.tipAmount()->text(), "$0.00");
    EXPECT_EQ(taken.tip(), 0);
    EXPECT_EQ(t.finished, 0);

    capture.tipAmount()->setText("$20.00");
    t.h.tap("Done");
    t.h.clickAlert("Yes");
    t.acknowledgeAlerts();
    EXPECT_EQ(taken.tip(), 2000);
    EXPECT_EQ(t.finished, 1);
}

// Done with no stroke on the drawing area stores no image on the payment.
TEST_F(PayCardTest, DoneWithoutAStrokeStoresNoSignature) {
    t.setParam("SIGNATURE_CAPTURE_CREDIT", "YES");
    typedCard(t);
    t.process();
    t.acknowledgeAlerts();
    t.h.tap("Done");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_FALSE(t.order->payments().front()->captured());
}

TEST_F(PayCardTest, TheRawSwipeIsNeitherStoredNorLogged) {
    // Logging and the credit debug switch are on, so the check holds even when the most is logged.
    TavloLog::setLogOn(true);
    t.setParam("PAYMENT_CREDIT_DEBUG", "YES");
    t.open();
    t.pickTender("Credit");
    // The swipe arrives as the reader's notification with the whole payload.
    NotificationCenter::defaultCenter().post(kMsrReceivedDataNotification, std::any(std::string(kSwipe)));
    t.process();
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(cardRequests(t.gateway).at(0).fields.at("MagData"), kTrack2) << "the gateway got the track";
    // The order as the queue keeps it, saved.
    t.order->write(*t.store.context());
    t.store.save();

    std::string stored;
    const std::string path = t.store.context()->store()->path().string();
    // The main file plus the names SQLite gives its write-ahead log and rollback journal; a file
    // that does not exist adds nothing.
    for (const std::string& name : {path, path + "-wal", path + "-journal"}) {
        std::ifstream file(name, std::ios::binary);
        stored.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(stored.empty());
    const std::string log = tavlo::test::logText();
    // The cardholder's name is kept for the slip; the track, the whole number and the expiry are not.
    for (const char* secret : {kTrack2, "4111111111111111", "=2812", "B4111"}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << "stored: " << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << "logged: " << secret;
    }
}

// ---- a card host that takes its time

std::string overlayText() {
    // Gives the wait overlay's label text, or "(no overlay)" so that a failure message shows what
    // was on screen.
    std::shared_ptr<View> overlay = ActivityIndicator::overlay();
    auto* label = overlay ? dynamic_cast<Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
    return label ? label->text().value_or("") : "(no overlay)";
}

TEST_F(PayCardTest, TheWindowStaysLiveWhileTheCardHostTakesItsTimeAndTheChargeCannotBeCancelled) {
    t.gateway.script("Sale", Answer::ApproveWhenReleased);
    typedCard(t);
    // The tap returns before the answer, which the gateway holds until released.
    t.h.tap("Process"); // back at once: the charge runs beside the main loop
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1; }));
    EXPECT_TRUE(t.screen->isCharging());
    // What it waits for, and for how long by the clock.
    auto waited = [] {
        int seconds = -1;
        const std::string text = overlayText();
        // The format must match the overlay text exactly, non-breaking space included; any other
        // text gives -1.
        return std::sscanf(text.c_str(), "Waiting for LARCH to answer (%d\u00a0s) ...", &seconds) == 1 ? seconds : -1;
    };
    const int before = waited();
    ASSERT_GE(before, 0) << overlayText();
    // Seven seconds on the harness clock must raise the shown count by exactly seven.
    t.h.advance(7);
    EXPECT_EQ(waited(), before + 7) << overlayText();

    // Cancel says why it cannot; a swipe or a second Process changes nothing.
    t.h.tap("Cancel");
    EXPECT_EQ(t.frontAlert(), "Alert / The card is being charged and this cannot be cancelled, please wait for the "
                              "answer");
    t.acknowledgeAlerts();
    NotificationCenter::defaultCenter().post(kMsrReceivedDataNotification, std::any(std::string(kSwipe)));
    // A second Process, called directly, while the held sale is running.
    t.screen->process();
    t.h.runUntilIdle();
    // The swipe did not replace the typed number or mark the card as swiped.
    EXPECT_EQ(t.field("number").text(), "4111111111111111");
    EXPECT_FALSE(t.screen->swipe());
    EXPECT_EQ(t.finished, 0);
    EXPECT_FALSE(t.order->hasPayments());
    EXPECT_EQ(t.gateway.requestCount("Sale"), 0u) << "the one sale is still held";

    // Once the held answer is let through, the charge completes as in the plain approved case.
    t.gateway.release();
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Approved");
    t.acknowledgeAlerts();
    EXPECT_FALSE(t.screen->isCharging());
    // The wait overlay is gone once the answer came.
    EXPECT_FALSE(ActivityIndicator::overlay());
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->refNum(), t.gateway.kept().at(0).invoice);
    EXPECT_EQ(t.gateway.requestCount("Sale"), 1u);
    EXPECT_EQ(t.sender->orders.size(), 1u);
    EXPECT_EQ(t.finished, 1);
}

// The day's batch settled and a new one opened while the gateway's detail service failed: the new
// batch holds nothing and the gateway has not been asked what it holds; its first charge asks.
class PayCardEmptyBatchTest : public PayCardTest {
protected:
    // Batch 1 is settled and a new batch opened while the detail service fails, so the new batch
    // (id 2) starts with nothing known of it at the gateway.
    void SetUp() override {
        ManagedObjectPtr batch = t.store->fetchFirst("Batch", "batchId == %d", 1);
        ASSERT_TRUE(batch);
        batch->setValue("settled", Date::now());
        t.store.save();
        t.gateway.script("TrxDetail", Answer::ErrorPage);
        Error error;
        const HostConfig config = Session::getHostConfig(std::string("LARCH"), t.store.context().get());
        ASSERT_EQ(PaymentHandlerFactory::getInstance()
                      .getPaymentHandler(std::string("LARCH"))
                      ->openBatch(config, Date::now(), &error),
                  2)
            << error.localizedDescription();
    }

    // Each "/details" request adds one, the comparison's true counting as 1.
    size_t detailQueries() const {
        size_t count = 0;
        for (const gatewaysim::GatewayRequest& request : t.gateway.requests()) count += request.path == "/details";
        return count;
    }
};

TEST_F(PayCardEmptyBatchTest, TheWindowStaysLiveWhileTheGatewayIsAskedWhatTheBatchHolds) {
    // This time the detail question itself is held, so the window is checked while the batch is
    // being asked about.
    t.gateway.script("TrxDetail", Answer::ApproveWhenReleased);
    typedCard(t);
    t.h.tap("Process"); // back at once: the question goes beside the main loop, with the charge
    EXPECT_TRUE(t.screen->isCharging());
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1; }))
        << "the window's loop waited for the gateway's detail list";
    int seconds = -1;
    EXPECT_EQ(std::sscanf(overlayText().c_str(), "Waiting for LARCH to answer (%d\u00a0s) ...", &seconds), 1)
        << overlayText();
    // No sale yet while the detail question is held: the question comes first.
    EXPECT_EQ(t.gateway.requestCount("Sale"), 0u) << "charged before the batch was asked about";

    t.gateway.release();
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Approved");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->refNum(), t.gateway.kept().at(0).invoice);
    EXPECT_EQ(t.gateway.requestCount("Sale"), 1u);
    EXPECT_EQ(t.finished, 1);
}

TEST_F(PayCardEmptyBatchTest, ADetailServiceThatFailsAloneDoesNotRefuseTheCharge) {
    // The baseline already counts the failed question from SetUp.
    const size_t asked = detailQueries();
    t.gateway.script("TrxDetail", Answer::ErrorPage);
    typedCard(t);
    t.h.tap("Process");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Approved");
    t.acknowledgeAlerts();
    // Exactly one more detail question was asked, and its failure did not stop the approval.
    EXPECT_EQ(detailQueries(), asked + 1);
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->refNum(), t.gateway.kept().at(0).invoice);
    EXPECT_EQ(t.finished, 1);
}

TEST_F(PayCardTest, ADeclineAfterAWaitIsShownAndTakesNothing) {
    // The gateway never answers; the harness waits until the communication error appears.
    t.gateway.script("Sale", Answer::Hang);
    typedCard(t);
    t.h.tap("Process");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Error / Unable to communicate with Larch, verify Internet connection");
    t.acknowledgeAlerts();
    EXPECT_FALSE(t.screen->isCharging());
    EXPECT_FALSE(t.order->hasPayments());
    EXPECT_EQ(t.finished, 0);
    // With the charge over, Cancel is accepted and the opener is told once.
    t.h.tap("Cancel");
    EXPECT_EQ(t.finished, 1);
}

TEST_F(PayCardTest, ClosingTheWindowWaitsForTheCardHostsAnswerAndStoresIt) {
    // Nobody is left to sign at the end: the charge is stored without the signature.
    t.setParam("SIGNATURE_CAPTURE_CREDIT", "YES");
    t.gateway.script("Sale", Answer::ApproveWhenReleased);
    typedCard(t);
    t.h.tap("Process");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1; }));

    // The window is closed while the host still thinks it over.
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t.gateway.release();
    });
    auto delegate = std::make_shared<TavloMobileAppDelegate>();
    delegate->applicationWillTerminate(t.h.app());
    host.join();
    // No card request is left running once termination returns.
    EXPECT_EQ(CardRequest::inFlight(), 0);
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->refNum(), t.gateway.kept().at(0).invoice);
    EXPECT_EQ(t.sender->orders.size(), 1u) << "the order went with its payment";
    // The batch holds one transaction for the charge.
    EXPECT_EQ(t.store->count(FetchRequest("Transaction")), 1u) << "the batch holds the charge";
}

// ---- keyed and swiped cards

TEST_F(PayCardTest, ACardKeyedAfterASwipeGoesWithoutTheSwipedCardsTrack) {
    auto swipe = [] {
        NotificationCenter::defaultCenter().post(kMsrReceivedDataNotification, std::any(std::string(kSwipe)));
    };
    struct Case {
        const char* how;
        std::function<void(PayTerminal&)> key;
    };
    const Case cases[] = {
        {"Manual, then typed",
         [](PayTerminal& terminal) {
             // Manual clears the swiped number and expiry and drops the swipe flag before the new
             // card is typed.
             terminal.h.tap("Manual");
             EXPECT_EQ(terminal.field("number").text(), "");
             EXPECT_EQ(terminal.field("expDate").text(), "");
             EXPECT_FALSE(terminal.screen->swipe());
             terminal.h.type(terminal.field("number"), "5454545454545454");
             terminal.h.type(terminal.field("expDate"), "0130");
         }},
        {"typed over the swiped number",
         [](PayTerminal& terminal) {
             // The second way: the swiped fields are emptied by hand and another card typed over
             // them.
             terminal.field("number").setText("");
             terminal.field("expDate").setText("");
             terminal.h.type(terminal.field("number"), "5454545454545454");
             terminal.h.type(terminal.field("expDate"), "0130");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        PayTerminal terminal;
        typedCard(terminal);
        // The fields are emptied before the swipe, so a filled number shows the swipe arrived.
        terminal.field("number").setText("");
        terminal.field("expDate").setText("");
        swipe();
        ASSERT_EQ(terminal.field("number").text(), "4111111111111111");
        ASSERT_TRUE(terminal.screen->swipe());
        c.key(terminal);
        terminal.h.tap("Process");
        ASSERT_TRUE(test::runUntil(terminal.h, [&] { return terminal.h.hasAlert(); }));
        terminal.acknowledgeAlerts();
        ASSERT_EQ(cardRequests(terminal.gateway).size(), 1u);
        const std::map<std::string, std::string> fields = cardRequests(terminal.gateway).at(0).fields;
        EXPECT_EQ(fields.at("CardNum"), "5454545454545454");
        EXPECT_EQ(fields.at("ExpDate"), "0130");
        // The gateway gets the keyed card with an empty track, not the earlier swipe's.
        EXPECT_EQ(fields.at("MagData"), "") << "no track of the swiped card";
        ASSERT_EQ(terminal.order->payments().size(), 1u);
        // The payment is marked as keyed by hand in both cases.
        EXPECT_TRUE(terminal.order->payments().front()->manual());
    }
}

TEST(PayCardProcessTest, TwoPayScreensOfTwoStoresInOneProcess) {
    // Each terminal opens its own store and gives the factory its context: the second must not
    // charge through a handler of the first's freed context.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PayTerminal terminal;
        terminal.open();
        terminal.pickTender("Credit");
        terminal.field("amount").setText("$12.34");
        terminal.field("tendered").setText("$12.34");
        terminal.field("number").setText("4111111111111111");
        terminal.field("expDate").setText("1228");
        terminal.h.tap("Process");
        ASSERT_TRUE(test::runUntil(terminal.h, [&] { return terminal.h.hasAlert(); }));
        terminal.acknowledgeAlerts();
        EXPECT_EQ(terminal.order->payments().size(), 1u);
        // One transaction per run: the second store does not see the first run's charge.
        EXPECT_EQ(terminal.store->count(FetchRequest("Transaction")), 1u);
    }
}

} // namespace
} // namespace tavlo::screens
