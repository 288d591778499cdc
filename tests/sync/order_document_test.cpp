/*
 * Checks that the document built from an order for the store server matches a stored fixture byte
 * for byte, reads back into the same lines and taxes, and follows its rules for areas, side
 * counts, payments, card fields, customers and activity logs. A fixed encryptor records each card
 * field it is handed and can refuse one. OrderDocumentTest builds documents from in-memory orders,
 * with a local store that holds customers and a pinned clock. OrderSendReadBackTest sends orders
 * to a store server on loopback and reads them back as full orders, as summaries and one by one,
 * including a refused request, an unreadable reply and one order sent three times while lines are
 * voided and split off.
 */
#include "StoreServerFixture.h"
#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/records/Customer.h"
#include "core/session/IDBroker.h"
#include "platform/foundation/Clock.h"
#include "support/LocalStoreScope.h"
#include "sync/exchange/CardFieldEncryptor.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavlo {
namespace {

using test::LocalStoreScope;
using test::readFixture;
using Text = std::optional<std::string>;

// A predictable stand-in for the server's key: the block is the field between markers.
class FixedEncryptor : public CardFieldEncryptor {
public:
    // Resetting this to nullopt makes publicKey() report no key, which the no-key test uses to
    // check that no card data leaves the terminal.
    Text key = std::string("TEST-KEY");
    // Every text handed to encrypt, in call order, including one that is refused; the whole-order
    // test compares this list to find which card fields were encrypted.
    std::vector<std::string> encrypted;

    Text publicKey() const override { return key; }
    std::optional<std::vector<uint8_t>> encrypt(std::string_view text) override {
        encrypted.emplace_back(text);
        // The one text that cannot be encrypted, so a test can check that a failed field is left
        // out of the document.
        if (text == "refuse") return std::nullopt;
        // The marker form makes each encrypted field easy to find in the fixture, for example
        // "123" becomes the bytes of "E[123]".
        std::string block = "E[" + std::string(text) + "]";
        return std::vector<uint8_t>(block.begin(), block.end());
    }
};

// Builds a plain line whose recipe id comes from its id, for example "L1" gives "R-L1".
SelectionPtr line(const char* id, const char* name, int32_t price) {
    auto s = std::make_shared<Selection>();
    s->setRemoteId(std::string(id));
    s->setName(std::string(name));
    s->setRecipeId(std::string("R-") + id);
    s->setPrice(price);
    return s;
}

// Every payment made here is created by U1 and starts with the default new and modified flags
// unless a caller changes them.
std::shared_ptr<Payment> payment(const char* id, int32_t type, int32_t subTotal) {
    auto p = std::make_shared<Payment>();
    p->setRemoteId(std::string(id));
    p->setType(type);
    p->setSubTotal(subTotal);
    p->setCreatedBy(std::string("U1"));
    return p;
}

// Only the action, the old and new values and forcedBy vary between entries; terminal, user, name,
// description and time are fixed so documents stay comparable.
ActivityLog logEntry(const char* id, Text action, Text oldValue, Text newValue, Text forcedBy) {
    ActivityLog e;
    e.setRemoteId(std::string(id));
    e.setAction(std::move(action));
    e.setTerminalId(std::string("T1"));
    e.setUserId(std::string("U1"));
    e.setForcedBy(std::move(forcedBy));
    e.setName(std::string("Burger"));
    e.setDescription(std::string("changed"));
    e.setValueOld(std::move(oldValue));
    e.setValueNew(std::move(newValue));
    e.setCreated(Date(1'700'000'300.5));
    return e;
}

class OrderDocumentTest : public ::testing::Test {
protected:
    // The gateway set here is what a card-carrying payment names as hostName in its signature
    // element, as the gift card case expects.
    void SetUp() override { CommHelper::setGateway(std::string("127.0.0.1:4444")); }
    // Clearing the gateway keeps the value from leaking into later tests, since it is set through
    // a static call.
    void TearDown() override { CommHelper::setGateway(std::nullopt); }

    // Builds the document with the defaults most tests need; the whole-order test calls
    // getXmlOrder itself to pass true and two addresses instead.
    std::string document(const Order& order, bool allPayments = false, bool sendBackVoids = false) {
        return OrderDocument(order, encryptor)
            .getXmlOrder(std::string("S1"), std::string("T1"), false, std::nullopt, std::nullopt, allPayments,
                         sendBackVoids, store.context().get());
    }

    // A dine-in order at a table with every kind of record the document carries.
    void fillOrder(Order& order) {
        order.setRemoteId(std::string("ORD-1"));
        order.setOrderType(OrderType::DineIn);
        // The name holds XML special characters, so the byte-for-byte fixture also pins how they
        // are escaped.
        order.setName(std::string("Bar & Grill <5>"));
        order.setServerId(std::string("U1"));
        order.setAreaId(std::string("A1"));
        order.setSeats(4);
        order.setAreaLocationId(std::string("L5"));
        order.setGratuityPercentage(18);
        order.setGratuityMinSeats(6);
        order.setCreated(Date(1'700'000'000.9));
        order.setClosed(Date(1'700'000'900));
        order.setSplit(true);

        Customer customer;
        customer.setCustomerId(std::string("C-9"));
        customer.setFirstName(std::string("Ada"));
        customer.setLastName(std::string("Quill"));
        customer.setPhone(std::string("555-0101"));
        customer.setStreet(std::string("2 Mill Lane"));
        customer.setDob(Date(-631'152'000)); // 1950-01-01: before 1970
        customer.write(*store.context());
        order.setCustomerId(std::string("C-9"));

        auto happyHour = std::make_shared<OrderDiscount>();
        happyHour->setRemoteId(std::string("D-1"));
        happyHour->setName(std::string("Happy hour"));
        happyHour->setAmount(200);
        happyHour->setDiscountBy(std::string("U1"));
        happyHour->setAuthBy(std::string("MGR"));
        order.addDiscount(happyHour);
        auto open = std::make_shared<OrderDiscount>(); // sent before, unchanged, nameless
        open->setRemoteId(std::string("D-2"));
        open->setAmount(100);
        open->setDiscountBy(std::string("U1"));
        open->setNew(false);
        order.addDiscount(open);
        auto staff = std::make_shared<OrderDiscount>();
        staff->setRemoteId(std::string("D-3"));
        staff->setName(std::string("Staff"));
        staff->setAmount(50);
        staff->setDiscountBy(std::string("U2"));
        staff->setNew(false);
        order.addDiscount(staff);
        // Added as already sent and then removed, so the fixture records how a removed discount
        // that was sent before appears.
        order.removeDiscount(staff);

        // Two taxes with different rounding rules, both of which the document must carry by name.
        order.addTax(OrderTax(std::string("State"), 825, std::string("round")));
        order.addTax(OrderTax(std::string("City"), 150, std::string("floor")));

        // Two burgers with one side included: the cheaper salad is free, the fries are charged.
        SelectionPtr burger = line("L1", "Burger", 1250);
        burger->setQuantity(2);
        burger->setSeat(1);
        burger->setCourse(2);
        burger->setComment(std::string("no onions"));
        burger->setMenuId(std::string("M1"));
        burger->setOrderedBy(std::string("U1"));
        burger->setIncludedSides(1);
        Preparation cheese(std::string("cheese"), 75);
        // Taxes are kept per tax name at several levels (a preparation, a line's additions, a
        // whole line), and the read-back test checks each level keeps its amount.
        cheese.setPredefinedTax(6, "State");
        burger->addPreparation(cheese);
        burger->setAdditionPredefinedTax(3, "City");
        SelectionPtr fries = line("L1-S1", "Fries", 300);
        fries->setAdditionPrice(100);
        SelectionPtr salad = line("L1-S2", "Salad", 250);
        salad->setAdditionPrice(50);
        burger->addSide(fries);
        burger->addSide(salad);
        order.addSelection(burger, nullptr);

        SelectionPtr soup = line("L2", "Soup", 900);
        soup->setCompName(std::string("Manager comp"));
        soup->setCompDescription(std::string("cold"));
        soup->setCompBy(std::string("MGR"));
        soup->setCompPercent(5000);
        soup->setPredefinedTax(40, "City");
        order.addSelection(soup, nullptr);

        SelectionPtr cola = line("L3", "Cola", 200);
        cola->addTaxExemption("State");
        cola->addDefaultTaxExemption("City");
        // The deleted line is still written, since the read-back test finds four lines with this
        // one at index 2.
        cola->setDeleted(Date(1'700'000'200));
        order.addSelection(cola, nullptr);

        auto combo = std::make_shared<ComboSelection>();
        combo->setRemoteId(std::string("L4"));
        combo->setName(std::string("Lunch combo"));
        combo->setPrice(999);
        // The same value that the edge cases expect to be written as sideCount 0 on a plain line.
        combo->setIncludedSides(101);
        SelectionPtr drink = line("L4-P1", "Drink", 150);
        combo->addSelection(drink);
        SelectionPtr wrap = line("L4-P2", "Wrap", 400);
        wrap->setAdditionPrice(100);
        wrap->setReferenceId(std::string("CG1"));
        // The wrap is placed in group CG1 both on itself and in the combo; the read-back test
        // finds it through that group with its addition price of 100, while the ungrouped drink
        // comes first in the plain list.
        combo->addSelection(wrap, "CG1");
        order.addSelection(combo, nullptr);

        auto cash = payment("P-1", Payment::kCash, 1000);
        cash->setDrawerId(std::string("D1"));
        order.addPayment(cash);
        auto credit = payment("P-2", Payment::kCredit, 2500);
        credit->setName(std::string("Visa"));
        credit->setCardType(std::string("VISA"));
        credit->setAccountNumber(std::string("4111111111111111"));
        credit->setExpDate(std::string("1228"));
        credit->setSecurityCode(std::string("123"));
        // An empty track is not handed to the encryptor: the whole-order test expects only track
        // 2, account number, expiry date and security code, in that order.
        credit->setTrack1(std::string(""));
        credit->setTrack2(std::string(";4111111111111111=2812?"));
        credit->setApproval(std::string("A7"));
        credit->setRefNum(std::string("R9"));
        credit->setTip(300);
        credit->setManual(true);
        credit->setZipCode(std::string("90001"));
        credit->setCaptured(std::vector<uint8_t>{'s', 'i', 'g'});
        order.addPayment(credit);
        auto voided = payment("P-3", Payment::kCash, 700); // voided before the last send
        voided->voidPayment(std::string("MGR"));
        voided->setNew(false);
        voided->setModified(false);
        // Neither allPayments nor sendBackVoids is set for the fixture, so this payment shows how
        // an unchanged, already-voided payment is treated by default.
        order.addPayment(voided);

        // The actions cover a lowercase remove, a price change, a transfer and an upper-case
        // action, and the fixture pins how each maps its old and new values.
        order.addLog(logEntry("AL-1", "removeMainSelection", "2", "1", "MGR"));
        order.addLog(logEntry("AL-2", "priceChange", "900", "800", std::nullopt));
        order.addLog(logEntry("AL-3", "transferOrder", "U1", "U2", std::nullopt));
        order.addLog(logEntry("AL-4", "REOPENORDER", "1", "0", std::nullopt));
    }

    // A pinned clock keeps anything taken from the current time the same from run to run, which a
    // byte-for-byte comparison needs.
    ScopedFakeClock clock{Date(1'700'000'100.25)};
    // Customers are written into this store's context, and the document looks them up there: a
    // customer id the store lacks produces no customer element.
    LocalStoreScope store;
    // gtest builds a new fixture for each test, so the recorded list starts empty in each one.
    FixedEncryptor encryptor;
};

TEST_F(OrderDocumentTest, WholeOrderMatchesTheFixtureByteForByte) {
    Order order;
    fillOrder(order);
    std::string xml = OrderDocument(order, encryptor)
                          .getXmlOrder(std::string("S1"), std::string("T1"), true, std::string("10.0.0.9:9100"),
                                       std::string("10.0.0.9:9101"), false, false, store.context().get());
    // Any change to element order, escaping, number format or encryption shows up as a mismatch
    // with the fixture file.
    EXPECT_EQ(xml, readFixture("orderdoc/customer_order.xml"));
    // Only the non-empty card fields were handed to the encryptor.
    EXPECT_EQ(encryptor.encrypted,
              (std::vector<std::string>{";4111111111111111=2812?", "4111111111111111", "1228", "123"}));
}

TEST_F(OrderDocumentTest, ReadsBackIntoTheSameLines) {
    Order order;
    fillOrder(order);
    // Documents from document() are parsed back; the order sits in a customerOrder element under
    // the root, with one selection element per line.
    XmlDocPtr doc = XmlHelper::parse(document(order));
    ASSERT_TRUE(doc);
    xmlNodePtr orderElement = XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "customerOrder");
    std::vector<SelectionPtr> lines;
    for (xmlNodePtr node : XmlHelper::getChildRun(orderElement, "selection"))
        lines.push_back(Selection::fromDocument(node, doc.get(), store.context().get()));
    // Burger, soup, cola and combo: the deleted cola is read back like the others.
    ASSERT_EQ(lines.size(), 4u);

    const Selection& burger = *lines[0];
    ASSERT_EQ(burger.getSides().size(), 2u);
    // The fries keep their own price of 300, and the salad keeps its addition price of 50, though
    // it is the free included side.
    EXPECT_EQ(burger.getSides()[0]->price(), 300);
    EXPECT_EQ(burger.getSides()[1]->additionPrice(), 50);
    EXPECT_EQ(burger.getCharge("cheese"), 75);
    EXPECT_EQ(burger.getPreparations()[0].predefinedTax("State"), 6);
    EXPECT_EQ(burger.additionPredefinedTaxes().amount("City"), 3);
    EXPECT_TRUE(lines[1]->hasComp());
    EXPECT_EQ(lines[2]->taxExemptions(), std::vector<std::string>{"State"});
    EXPECT_EQ(lines[2]->defaultTaxExemptions(), std::vector<std::string>{"City"});

    // The combo must come back as a ComboSelection; a plain Selection would give null here and
    // stop the test.
    const auto* combo = dynamic_cast<const ComboSelection*>(lines[3].get());
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->getAllSelections().size(), 2u);
    EXPECT_EQ(combo->getSelections().front()->name(), "Drink");
    ASSERT_TRUE(combo->getSelections("CG1"));
    EXPECT_EQ(combo->getSelections("CG1")->front()->additionPrice(), 100);
}

// One change to a plain order and what its document then holds and lacks.
struct EdgeCase {
    const char* name;
    std::function<void(Order&)> change;
    // Passed straight to document(), so each case can ask for all payments or for voided ones to
    // go back.
    bool allPayments, sendBackVoids;
    // Substrings the document must contain and must not contain; an empty list checks nothing.
    std::vector<std::string> present, absent;
};

TEST_F(OrderDocumentTest, EdgeCases) {
    // Every payment built here has an account number, so whether card data appears depends only on
    // its type and flags.
    auto withPayment = [](int32_t type, std::function<void(Payment&)> more) {
        return [=](Order& o) {
            auto p = payment("P-9", type, 500);
            p->setAccountNumber(std::string("4111111111111111"));
            if (more) more(*p);
            o.addPayment(p);
        };
    };
    // Marks a payment as already sent and unchanged; the comma operator runs both setters.
    auto sent = [](Payment& p) { p.setNew(false), p.setModified(false); };
    // Adds a Tea line, L9 at 300, after letting the case set its fields.
    auto withSelection = [](std::function<void(Selection&)> more) {
        return [=](Order& o) {
            SelectionPtr s = line("L9", "Tea", 300);
            more(*s);
            o.addSelection(s, nullptr);
        };
    };
    // Seats are written only with an area, and the table id only with a table; sideCount above 100
    // is written as 0 while 100 stays; cash carries no card data while a gift card does; a sent,
    // unchanged payment is left out unless all payments go, and then goes as an update.
    const EdgeCase cases[] = {
        {"no area: neither area nor seats",
         [](Order& o) { o.setSeats(6); },
         false,
         false,
         {"<closed>false</closed>", "<quickSale>true</quickSale>"},
         {"<areaId>", "<seats>", "<areaLocationId>"}},
        {"an area without a table",
         [](Order& o) { o.setAreaId(std::string("A2")), o.setSeats(3); },
         false,
         false,
         {"<areaId>A2</areaId><seats>3</seats><closed>"},
         {"<areaLocationId>"}},
        {"sideCount above 100 is 0",
         withSelection([](Selection& s) { s.setIncludedSides(101); }),
         false,
         false,
         {"<sideCount>0</sideCount>"},
         {}},
        {"sideCount of 100 stays",
         withSelection([](Selection& s) { s.setIncludedSides(100); }),
         false,
         false,
         {"<sideCount>100</sideCount>"},
         {}},
        {"a cash payment carries no card data",
         withPayment(Payment::kCash, nullptr),
         false,
         false,
         {"type=\"cash\""},
         {"<signature>", "<accountNumber>"}},
        {"a gift card carries card data",
         withPayment(Payment::kGift, nullptr),
         false,
         false,
         {"<signature><hostName>127.0.0.1:4444</hostName><publicKey>TEST-KEY</publicKey></signature><accountNumber>"},
         {}},
        {"an unchanged sent payment stays home", withPayment(Payment::kCash, sent), false, false, {}, {"<payment "}},
        {"unless all payments go",
         withPayment(Payment::kCash, sent),
         true,
         false,
         {"<payment remoteId=\"P-9\" action=\"update\""},
         {}},
        {"a modified payment goes as an update",
         withPayment(Payment::kCash, [](Payment& p) { p.setNew(false), p.setTip(50); }),
         false,
         false,
         {"action=\"update\"", "<tip>50</tip>"},
         {}},
        {"a voided payment goes back only when asked",
         withPayment(Payment::kCash, [&](Payment& p) { p.voidPayment(std::string("MGR")), sent(p); }),
         false,
         true,
         {"<voidBy>MGR</voidBy>"},
         {}},
        {"a nameless payment has an empty name",
         withPayment(Payment::kCash, nullptr),
         false,
         false,
         {"<paymentName></paymentName>"},
         {}},
        {"a captured signature without a type",
         withPayment(Payment::kCash,
                     [](Payment& p) {
                         // A signature captured without a type: the test expects the bytes written
                         // as text followed by a newline, with the mime type written as unknown.
                         p.setCaptured(std::vector<uint8_t>{1, 2, 3});
                     }),
         false,
         false,
         {"<captured>AQID\n</captured><mimeType>unknown</mimeType>"},
         {}},
        {"a field that cannot be encrypted stays behind",
         withPayment(Payment::kCredit, [](Payment& p) { p.setSecurityCode(std::string("refuse")); }),
         false,
         false,
         {"<accountNumber>"},
         {"<cardSecurityCode>", "refuse"}},
        {"a customer known only by its remoteId",
         [this](Order& o) {
             // A customer with only a remoteId and a company, so the element is found by remoteId
             // and names the customer by the company.
             Customer c;
             c.setRemoteId(std::string("CR-1"));
             c.setCompany(std::string("Acme"));
             c.write(*store.context());
             o.setCustomerRemoteId(std::string("CR-1"));
         },
         false,
         false,
         {"<customer remoteId=\"CR-1\" action=\"add\"><customerName>Acme</customerName></customer>"},
         {}},
        {"a customer the store does not hold",
         [](Order& o) { o.setCustomerId(std::string("C-404")); },
         false,
         false,
         {},
         {"<customer "}},
        {"an activity log without an action carries all four values",
         [](Order& o) { o.addLog(logEntry("AL-9", std::nullopt, "3", "4", std::nullopt)); },
         false,
         false,
         {"<activityLog remoteId=\"AL-9\" action=\"\"><terminalId>T1</terminalId><serverId>U1</serverId>"
          "<forcedBy>U1</forcedBy><oldQuantity>3</oldQuantity><newQuantity>4</newQuantity><name>Burger</name>"
          "<oldPrice>3</oldPrice><description>changed</description><newPrice>4</newPrice>"},
         {}},
        {"\"remove\" is matched with its case",
         [](Order& o) { o.addLog(logEntry("AL-8", "RemoveAll", "3", "4", std::nullopt)); },
         false,
         false,
         {"<oldQuantity>0</oldQuantity><newQuantity>0</newQuantity>"},
         {}},
    };
    // Each case starts from the same fresh take-out order with no area, seats, lines or payments,
    // and SCOPED_TRACE names the case in any failure.
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Order order;
        order.setRemoteId(std::string("ORD-2"));
        order.setOrderType(OrderType::TakeOut);
        order.setName(std::string("Quick"));
        order.setCreated(Date(1'700'000'000));
        // The change runs before the document is built, so the document shows only its effect.
        c.change(order);
        std::string xml = document(order, c.allPayments, c.sendBackVoids);
        // A failure prints the missing part and the whole document, to show where it differs.
        for (const std::string& part : c.present) EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
        for (const std::string& part : c.absent) EXPECT_EQ(xml.find(part), std::string::npos) << part << "\n" << xml;
    }
}

// A tax line without a rounding rule rounds half away from zero; its document must say so, or the
// order read back (an empty rule rounds up) charges a cent more per line: 2.01 cents of tax at 1 %
// on 201 cents is 2, not 3.
TEST_F(OrderDocumentTest, ATaxReadBackRoundsAsItDidWhenSent) {
    // Each case gives the rule set on the tax, the rule the document must write and the tax on 201
    // cents at 1 %: round and floor give 2, the empty rule gives 3.
    const struct {
        Text rounding;
        const char* written;
        int32_t tax;
    } cases[] = {{std::nullopt, "round", 2},
                 {std::string("round"), "round", 2},
                 {std::string("floor"), "floor", 2},
                 {std::string(""), "", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Order order;
        order.setRemoteId(std::string("ORD-3"));
        order.addTax(OrderTax(std::string("State"), 100, c.rounding));
        order.addSelection(line("L1", "Soup", 201), nullptr);
        // The tax is checked before sending, so a later difference can come only from the round
        // trip.
        ASSERT_EQ(order.getTaxTotal(), c.tax);
        const std::string xml = document(order);
        EXPECT_NE(xml.find(std::string("roundingMethod=\"") + c.written + "\""), std::string::npos) << xml;

        XmlDocPtr doc = XmlHelper::parse(xml);
        ASSERT_TRUE(doc);
        // The order is read from the customerOrder element of the parsed document, with the test
        // store as its context.
        Order back(store.context().get());
        back.read(XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "customerOrder"), doc.get(),
                  store.context().get());
        // A tax sent without a rule reads back holding "round" as its rule.
        EXPECT_EQ(back.taxes().at(0).rounding(), c.rounding.value_or("round"));
        EXPECT_EQ(back.getTaxTotal(), c.tax);
    }
}

// Without a public key, no card field reaches the encryptor and neither the signature nor the
// account number is written.
TEST_F(OrderDocumentTest, WithoutAKeyNoCardDataGoesOut) {
    Order order;
    auto credit = payment("P-1", Payment::kCredit, 500);
    credit->setAccountNumber(std::string("4111111111111111"));
    order.addPayment(credit);
    encryptor.key.reset();
    std::string xml = document(order);
    // Only the last four digits of the account number, 1111, stay in the document.
    EXPECT_NE(xml.find("<number>1111</number>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<signature>"), std::string::npos);
    EXPECT_EQ(xml.find("<accountNumber>"), std::string::npos);
    EXPECT_TRUE(encryptor.encrypted.empty());
}

// The order send of the terminal with the store server on loopback: the order's own document
// goes out, and what comes back is read into orders of the local store.
class OrderSendReadBackTest : public test::StoreServerFixture {
protected:
    // A sent order of the server's: a line with a side, a cash payment.
    void send(const char* remoteId, const char* name, bool updateSummaries) {
        // 1000 for the burger plus 200 for the fries, with 10 % tax, makes 1320, which the cash
        // payment covers exactly.
        Order order;
        order.setRemoteId(std::string(remoteId));
        order.setOrderType(OrderType::DineIn);
        order.setName(std::string(name));
        order.setAreaLocationId(std::string("L5"));
        order.addTax(OrderTax(std::string("State"), 1000, std::string("round")));
        SelectionPtr burger = line("L1", "Burger", 1000);
        burger->addSide(line("L1-S1", "Fries", 200));
        order.addSelection(burger, nullptr);
        order.addPayment(payment("P-1", Payment::kCash, 1320));
        OrderDocument document(order, encryptor);
        Error error;
        // updateSummaries decides whether the server's summary of the sent order is stored
        // locally, as the next test shows.
        ASSERT_TRUE(CommHelper::sendOrder(document, server->url(), "u5", false, std::nullopt, std::nullopt,
                                          updateSummaries, context(), &error))
            << error.localizedDescription();
    }
    // Sends take the encryptor from the fixture member, so it outlives each OrderDocument.
    FixedEncryptor encryptor;
};

TEST_F(OrderSendReadBackTest, TheServersSummaryOfASentOrderIsStored) {
    send("ORD-1", "Table 5", true);
    ASSERT_TRUE(server->order("ORD-1"));
    // The server holds the sent document itself, with the side's name in it.
    EXPECT_NE(server->order("ORD-1")->find("<selectionName>Fries</selectionName>"), std::string::npos);

    store.reopen(); // saved, not only in the context
    ManagedObjectPtr row = DBHelper::getObject("Order", "remoteId == %@", std::string("ORD-1"), context());
    ASSERT_TRUE(row);
    Order stored(*row, context());
    EXPECT_EQ(stored.name(), "Table 5");
    EXPECT_EQ(stored.orderId(), "1001"); // the server's id for it
    // The stored total is the 1320 worked out for the sent order.
    EXPECT_EQ(stored.summaryTotal(), 1320);

    // A send that asks for no summary stores none.
    send("ORD-2", "Table 6", false);
    // With updateSummaries false, the send leaves no Order row in the store.
    EXPECT_FALSE(DBHelper::getObject("Order", "remoteId == %@", std::string("ORD-2"), context()));
}

TEST_F(OrderSendReadBackTest, OrdersAndSummariesComeBackAsOrders) {
    send("ORD-1", "Table 5", false);
    send("ORD-2", "Table 6", false);
    auto s = session();
    Error error;
    std::optional<std::vector<std::shared_ptr<Order>>> orders = CommHelper::getOrders(*s, &error);
    ASSERT_TRUE(orders) << error.localizedDescription();
    // Both sends come back as full orders, in the order they were sent.
    ASSERT_EQ(orders->size(), 2u);
    const Order& first = *orders->front();
    EXPECT_EQ(first.remoteId(), "ORD-1");
    ASSERT_EQ(first.getSelections().size(), 1u);
    EXPECT_EQ(first.getSelections()[0]->getSides().size(), 1u);
    EXPECT_EQ(first.getPayments().size(), 1u);
    // Line, side and 10 % tax read back as 1320.
    EXPECT_EQ(first.getTotal(), 1320);

    std::vector<std::shared_ptr<Order>> summaries;
    // Both orders sit at location L5, so both come back as summaries.
    ASSERT_TRUE(CommHelper::getOrderSummaries(std::string("L5"), true, CommHelper::loadOrders(summaries, context()), *s,
                                              &error));
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[1]->name(), "Table 6");
    // A summary carries the order's name but none of its lines.
    EXPECT_TRUE(summaries[1]->getSelections().empty());

    std::vector<std::shared_ptr<Order>> one;
    ASSERT_TRUE(
        CommHelper::getOrder("ORD-2", server->url(), "u5", CommHelper::loadOrders(one, context()), context(), &error));
    ASSERT_EQ(one.size(), 1u);
    // ORD-2 was the second send and carries the server's id 1002.
    EXPECT_EQ(one[0]->orderId(), "1002");

    // The next getOrders reply holds an error element; the call fails with code Refused and the
    // server's text as its description.
    server->setFault("getOrders", storesim::Fault::ErrorElement, 1, std::string("Store is closed"));
    EXPECT_FALSE(CommHelper::getOrders(*s, &error));
    EXPECT_EQ(error.code(), CommHelper::Refused);
    EXPECT_EQ(error.localizedDescription(), "Store is closed");

    // A reply that is no document is no list of orders, not an empty one.
    server->setCannedReply("getOrders", std::string("Service restarting"));
    Error unread;
    EXPECT_FALSE(CommHelper::getOrders(*s, &unread));
    // A reply that cannot be read gives its own message instead of the server's text.
    EXPECT_EQ(unread.localizedDescription(), "Unable to read the orders");
}

// The terminal sends every line (voided ones as deletes) but only new or changed payments: the
// server must merge what it is sent into what it holds. A table paid in part, then a line voided,
// then split: every send leaves the held orders whole.
TEST_F(OrderSendReadBackTest, AnOrderSentThreeTimesReadsBackWhole) {
    IDBroker::initWithMOC(store.context()); // a void is logged under an id of its own
    // After each accepted send, every payment is marked sent and unchanged, so later sends carry
    // only new or changed payments.
    auto sendAll = [this](std::vector<Order*> orders) {
        for (Order* order : orders) {
            OrderDocument document(*order, encryptor);
            Error error;
            ASSERT_TRUE(CommHelper::sendOrder(document, server->url(), "u5", false, std::nullopt, std::nullopt, false,
                                              context(), &error))
                << error.localizedDescription();
            // As the pay screen does once the server took them.
            for (const auto& p : order->getPayments()) {
                p->setNew(false);
                p->setModified(false);
            }
        }
    };
    auto readBack = [this](const char* remoteId) {
        std::vector<std::shared_ptr<Order>> one;
        Error error;
        EXPECT_TRUE(CommHelper::getOrder(remoteId, server->url(), "u5", CommHelper::loadOrders(one, context()),
                                         context(), &error));
        // Null unless exactly one order came back.
        return one.size() == 1 ? one[0] : nullptr;
    };
    auto names = [](const Order& order) {
        std::vector<std::string> out;
        // A line without a name is listed as an empty string.
        for (const SelectionPtr& s : order.getSelections()) out.push_back(s->name().value_or(""));
        return out;
    };

    Order table;
    table.setRemoteId(std::string("ORD-7"));
    table.setOrderType(OrderType::DineIn);
    table.setName(std::string("Table 2"));
    table.setAreaLocationId(std::string("L2"));
    table.addTax(OrderTax(std::string("State"), 1000, std::string("round")));
    // Three lines of 1000, 800 and 600 under a 10 % tax.
    SelectionPtr burger = line("L1", "Burger", 1000), salad = line("L2", "Salad", 800), soup = line("L3", "Soup", 600);
    for (const SelectionPtr& s : {burger, salad, soup}) table.addSelection(s, nullptr);
    table.addPayment(payment("P-1", Payment::kCash, 500));
    sendAll({&table});

    // The salad is voided and the order sent again; the cash payment, already marked sent, is not
    // sent again.
    table.removeSelection(salad, std::nullopt, nullptr);
    sendAll({&table});

    // The split order gets a copy of the soup under a new line id, while the soup itself is
    // removed from the table.
    std::shared_ptr<Order> split = table.shallowClone();
    split->setRemoteId(std::string("ORD-8"));
    split->setName(std::string("Table 2-1"));
    SelectionPtr moved = soup->clone();
    moved->setRemoteId(std::string("L4"));
    split->addSelection(moved, nullptr);
    table.removeSelection(soup, std::nullopt, nullptr);
    split->setSplit(true);
    table.setSplit(true);
    sendAll({&table, split.get()});

    std::shared_ptr<Order> first = readBack("ORD-7");
    ASSERT_TRUE(first);
    EXPECT_EQ(names(*first), std::vector<std::string>{"Burger"});
    ASSERT_EQ(first->getPayments().size(), 1u); // the cash sent with the first send only
    EXPECT_EQ(first->getPayments()[0]->subTotal(), 500);
    // Only the burger is left: 1000 plus 100 tax is 1100, and after the 500 cash 600 is still due.
    EXPECT_EQ(first->getTotal(), 1100);
    EXPECT_EQ(first->getDue(), 600);
    std::shared_ptr<Order> second = readBack("ORD-8");
    ASSERT_TRUE(second);
    EXPECT_EQ(names(*second), std::vector<std::string>{"Soup"});
    // The soup alone: 600 plus 60 tax.
    EXPECT_EQ(second->getTotal(), 660);
    // The server holds exactly the table and its split, with no extra order left over from the
    // three sends.
    EXPECT_EQ(server->orderRemoteIds(), (std::vector<std::string>{"ORD-7", "ORD-8"}));
}

} // namespace
} // namespace tavlo
