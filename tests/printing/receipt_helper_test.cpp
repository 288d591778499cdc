// Receipt, slip and ticket layout, read as printer transcripts and compared with golden files in
// tests/fixtures/receipts (TAVLO_UPDATE_GOLDEN=1 writes them after a change one has read).
#include "EscPosDecoder.h"
#include "core/order/ComboSelection.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "printing/EscPosPrinter.h"
#include "printing/ReceiptHelper.h"
#include "support/GoldenText.h"
#include "support/LoopbackPrinter.h"
#include "support/SalesDay.h"
#include "support/StoreFixture.h"
#include "support/TimeZoneScope.h"
#include "support/TranscriptPrinterStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace tavlo {
namespace {

using namespace test::salesday;

// Builds a small store with a menu, contact details, a customer and a signed-in server, then
// prints receipts, payment slips, clock tickets, a test page and a report into a transcript. In
// the transcript, lines starting "| " are printed text and lines starting "~ " are printer
// commands. The tests compare each transcript with a golden file and then check chosen lines or
// sums in it. A fixed UTC zone and a fake clock keep the printed dates the same on every run.
// Config values are saved to the store and are read when the next print runs. The last test also
// sends a slip to a loopback network printer and decodes the ESC/POS bytes back into a transcript.
std::vector<std::string> transcriptLines(const std::string& transcript) {
    std::vector<std::string> lines;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The signature pad's picture of a signature, as stored with the payment.
std::vector<uint8_t> signature() {
    // If the file is missing, the stream fails and the signature comes back empty.
    std::ifstream in(std::string(TAVLO_FIXTURES_DIR) + "/images/signature-40x20.jpg", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ReceiptTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.buildSmallStore();
        addMenu(*store.context());
        for (const auto& [name, value] :
             {std::pair{"IPHONE_STORE_ADDRESS", "12 Front Street"}, std::pair{"IPHONE_STORE_ZIP", "97301"},
              std::pair{"IPHONE_STORE_TELEPHONE", "503-555-0100"}, std::pair{"IPHONE_STORE_FAX", "503-555-0101"},
              std::pair{"IPHONE_STORE_WEB_SITE", "bistro.example"}})
            store.addStoreParam(name, std::string(value));
        // This customer, C1, is the one the delivery test attaches to its order; its directions
        // are long enough to wrap at 42 columns.
        ManagedObjectPtr customer = context()->insert("Customer");
        for (const auto& [key, value] :
             {std::pair{"customerId", "C1"}, std::pair{"firstName", "Rosa"}, std::pair{"lastName", "Diaz"},
              std::pair{"company", "Diaz Design"}, std::pair{"street", "7 Elm Road"}, std::pair{"city", "Salem"},
              std::pair{"state", "OR"}, std::pair{"postalCode", "97302"}, std::pair{"mobile", "503-555-0199"},
              std::pair{"directions", "Side door by the blue fence, ring twice, upstairs"}})
            customer->setValue(key, std::string(value));
        // The customer and the store parameters are saved before the session is made on the
        // context.
        store.save();
        session = std::make_shared<Session>(context());
        session->setUserId("U-ANN");
    }

    ObjectContext* context() { return store.context().get(); }
    // Saving the store right away means the next print reads the new value, and the value stays
    // set for the rest of the test.
    void setConfig(const std::string& name, const std::string& value) {
        DBHelper::saveStoreParam(name, value, context());
        store.save();
    }

    // Table 1 for two, served by Ann: two burgers with extra cheese and fries on the side, a soda
    // with a 10 % comp, and a lunch combo of a burger and a soda.
    std::unique_ptr<Order> tableOrder() {
        // Worked through: the burger line is 2 × (12.00 + 1.00 cheese + 4.00 fries) = 34.00, the
        // soda 2.50 and the combo 15.00, so the SubTotal is $51.50. The tax of $4.23 is 8.25% of
        // 51.25, which is the SubTotal after the soda's 0.25 comp.
        auto o = order("o1", "Table 1", OrderType::DineIn, 2, std::string("L1"));
        o->setOrderId(std::string("1042"));
        o->setServerId(std::string("U-ANN"));
        SelectionPtr burger = line("o1-1", "r-burger", "Burger", 1200, 2);
        burger->addPreparation(Preparation(std::string("p-cheese"), 100));
        burger->addSide(line("o1-1s", "r-fries", "Fries", 400));
        o->addSelection(burger, nullptr);
        SelectionPtr soda = line("o1-2", "r-soda", "Soda", 250);
        soda->setCompName(std::string("Manager"));
        soda->setCompBy(std::string("U-BOB"));
        // Comp percents are in hundredths, so 1000 prints as "Manager (10.00%)".
        soda->setCompPercent(1000);
        o->addSelection(soda, nullptr);
        auto combo = std::make_shared<ComboSelection>();
        combo->setRemoteId("o1-3");
        combo->setName(std::string("Lunch combo"));
        combo->setPrice(1500);
        // The combo's parts cost 0, so only the combo's own 15.00 counts toward the SubTotal; the
        // soda goes into the "drinks" group.
        combo->addSelection(line("o1-3a", "r-burger", "Burger", 0));
        combo->addSelection(line("o1-3b", "r-soda", "Soda", 0), "drinks");
        o->addSelection(combo, nullptr);
        return o;
    }

    // The write callback prints into a fresh transcript stream, so each call returns only its own
    // output.
    std::string print(const std::function<void(PrinterStream&)>& write) {
        test::TranscriptPrinterStream stream;
        write(stream);
        return stream.transcript();
    }
    std::string receipt(const Order& o) {
        return print([&](PrinterStream& s) { ReceiptHelper::printReceipt(o, *session, nullptr, s); });
    }
    std::string slip(const Payment& p, const Order& o, bool merchant = false, bool reprint = false) {
        return print(
            [&](PrinterStream& s) { ReceiptHelper::printPayment(p, o, merchant, reprint, *session, nullptr, s); });
    }

    // The zone and the clock are declared before the store, so they are in place before the store
    // fixture is built.
    test::TimeZoneScope zone{"UTC"};
    ScopedFakeClock clock{Date(1'700'000'000)};
    test::StoreFixture store;
    std::shared_ptr<Session> session;
};

TEST_F(ReceiptTest, TheReceiptAt42And32Characters) {
    auto o = tableOrder();
    const std::string wide = receipt(*o);
    EXPECT_TRUE(test::matchesGoldenText(wide, "receipts/receipt_42.txt"));
    // Totals in double width on 21 columns; the rate as a percentage.
    EXPECT_NE(wide.find("~ fontAttribute 32\n| SubTotal:      $51.50\n"), std::string::npos);
    // 8.25% of 51.25 is 4.228, which rounds to $4.23.
    EXPECT_NE(wide.find("| Tax (8.25%):    $4.23\n"), std::string::npos);
    EXPECT_NE(wide.find("|     Manager (10.00%)\n"), std::string::npos);

    // At 32 columns the totals drop double width, so the whole transcript is checked line by line
    // against the narrower width.
    setConfig("TS_RECEIPT_PRINTER_CHARS_PER_LINE", "32");
    const std::string narrow = receipt(*o);
    EXPECT_TRUE(test::matchesGoldenText(narrow, "receipts/receipt_32.txt"));
    EXPECT_EQ(narrow.find("~ fontAttribute 32"), std::string::npos);
    for (const std::string& line : transcriptLines(narrow)) {
        // The two-character "| " prefix is not counted against the 32 columns.
        if (line.rfind("| ", 0) == 0) { EXPECT_LE(line.size() - 2, 32u) << line; }
    }
}

// What a guest checks on a receipt: the amounts of the lines add up to the SubTotal, and the
// SubTotal with the reductions and every tax line to the Total. A side included in its line adds
// nothing, a side beyond the included adds its up-charge, and each of several tax rates prints
// with its own rate.
TEST_F(ReceiptTest, EveryPrintedAmountAddsUpToThePrintedTotals) {
    // A steak night for two: a ribeye with its included fries and an up-charged salad, a half
    // portion of ribs with two sides of which one is included, and a lager under a second tax.
    auto steakNight = [] {
        auto o = order("o2", "Table 2", OrderType::DineIn, 2, std::string("L1"));
        // A second, City tax at 1000 hundredths prints as "Tax (10.00%)", after the store's 8.25%.
        o->addTax(OrderTax(std::string("City"), 1000, std::string("round"), std::string("tx-city")));
        SelectionPtr ribeye = line("o2-1", "r-burger", "Ribeye steak", 2800);
        // One included side: the fries come first and add nothing, and the salad after them adds
        // its 5.50.
        ribeye->setIncludedSides(1);
        SelectionPtr fries = line("o2-1a", "r-fries", "Fries", 400);
        fries->setAdditionPrice(0);
        ribeye->addSide(fries);
        SelectionPtr salad = line("o2-1b", "r-salad", "Side salad", 550);
        salad->setAdditionPrice(0);
        ribeye->addSide(salad);
        o->addSelection(ribeye, nullptr);
        SelectionPtr ribs = line("o2-2", "r-burger", "Ribs", 2399, 3);
        // A multiplier of 50 makes the ribs a half portion.
        ribs->setMultiplier(50);
        ribs->setIncludedSides(1);
        ribs->addSide(line("o2-2a", "r-fries", "Fries", 400));
        ribs->addSide(line("o2-2b", "r-slaw", "Slaw", 325));
        o->addSelection(ribs, nullptr);
        SelectionPtr lager = line("o2-3", "r-soda", "Lager", 650, 2);
        // The lager is exempt from the tax named "State" only.
        lager->addTaxExemption("State");
        o->addSelection(lager, nullptr);
        return o;
    };
    struct Case {
        const char* name;
        std::unique_ptr<Order> order;
        // The tax labels are expected in the order they print, each cut off just after ": ".
        std::vector<std::string> taxLabels;
    };
    Case cases[] = {
        {"table 1", tableOrder(), {"Tax (8.25%): "}},
        {"steak night", steakNight(), {"Tax (8.25%): ", "Tax (10.00%): "}},
    };
    // Reads the amount after the last '$' in a line, and gives none if anything but digits or '.'
    // follows it. A '-' just before the '$' makes the amount negative, so "-$0.25" gives -25.
    // llround guards against a product like 4.23 × 100 landing just under 423.
    auto cents = [](const std::string& text) {
        const size_t dollar = text.rfind('$');
        if (dollar == std::string::npos || text.find_first_not_of("0123456789.", dollar + 1) != std::string::npos)
            return std::optional<int64_t>();
        const int64_t amount = std::llround(std::stod(text.substr(dollar + 1)) * 100);
        return std::optional<int64_t>(dollar > 0 && text[dollar - 1] == '-' ? -amount : amount);
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string printed = receipt(*c.order);
        int64_t lines = 0, subTotal = 0, reductions = 0, taxes = 0, total = 0;
        std::vector<std::string> taxLabels;
        bool inTotals = false;
        // Only "| " text lines are read. Amounts before the SubTotal are item lines, except the
        // "Order: " line. After the SubTotal, each labelled total is taken by its prefix.
        for (const std::string& line : transcriptLines(printed)) {
            if (line.rfind("| ", 0) != 0) continue;
            const std::string text = line.substr(2);
            std::optional<int64_t> amount = cents(text);
            // The flag is set before the amount check, so the SubTotal line itself is read as a
            // total.
            if (text.rfind("SubTotal: ", 0) == 0) inTotals = true;
            if (!amount) continue;
            if (!inTotals) {
                if (text.rfind("Order: ", 0) != 0) lines += *amount;
            } else if (text.rfind("SubTotal: ", 0) == 0) {
                subTotal = *amount;
            } else if (text.rfind("Disc. Total: ", 0) == 0) {
                reductions = *amount;
            } else if (text.rfind("Tax", 0) == 0) {
                taxes += *amount;
                // Tax lines are added up, so several rates sum into taxes; each label is recorded
                // to compare with the case's list.
                taxLabels.push_back(text.substr(0, text.find(": ") + 2));
            } else if (text.rfind("Total", 0) == 0) {
                total = *amount;
            }
        }
        EXPECT_EQ(lines, subTotal) << printed;
        // Reductions print negative, so for table 1 the sum is 51.50 − 0.25 + 4.23 = $55.48.
        EXPECT_EQ(subTotal + reductions + taxes, total) << printed;
        EXPECT_EQ(subTotal, c.order->getSubTotal());
        EXPECT_EQ(total, c.order->getTotal());
        EXPECT_EQ(taxLabels, c.taxLabels) << printed;
    }
    const std::string steak = receipt(*steakNight());
    // The included fries print with no amount after them.
    EXPECT_NE(steak.find("\n|      1 - Fries\n"), std::string::npos) << "the included side adds nothing\n" << steak;
    EXPECT_NE(steak.find("\n|      1 - Side salad                  $5.50\n"), std::string::npos) << steak;

    setConfig("PRINT_ORDER_HIDE_TAX_RATE", "YES");
    const std::string hidden = receipt(*steakNight());
    EXPECT_NE(hidden.find("\n| Tax: "), std::string::npos) << hidden;
    EXPECT_EQ(hidden.find("%): "), std::string::npos) << hidden;
}

TEST_F(ReceiptTest, CreditSlips) {
    auto o = tableOrder();
    struct Case {
        const char* golden;
        int32_t tip;
        bool hideTip;
    };
    for (const Case& c : {Case{"receipts/credit_no_tip.txt", 0, false}, Case{"receipts/credit_tip.txt", 900, false},
                          Case{"receipts/credit_tip_hidden.txt", 900, true}}) {
        SCOPED_TRACE(c.golden);
        // The config persists between cases, so each case sets it explicitly.
        setConfig("HIDE_TIP_LINE", c.hideTip ? "YES" : "NO");
        auto p = payment("o1-p", Payment::kCredit, o->getTotal(), c.tip, 0, 0, std::string("VISA"));
        p->setNumber(std::string("4242"));
        p->setApproval(std::string("A7781"));
        p->setRefNum(std::string("R-55"));
        p->setName(std::string("ROSA DIAZ"));
        const std::string text = slip(*p, *o);
        EXPECT_TRUE(test::matchesGoldenText(text, c.golden));
        // Hiding the tip removes both the Tip line and the Total line.
        EXPECT_EQ(text.find("| Tip ") != std::string::npos, !c.hideTip);
        EXPECT_EQ(text.find("| Total ") != std::string::npos, !c.hideTip);
        // A payment of the whole order carries the order's tax, tip or not.
        EXPECT_NE(text.find("| Tax: $4.23\n"), std::string::npos);
    }
}

TEST_F(ReceiptTest, ACashSlipShowsTenderedAppliedAndChange) {
    auto o = tableOrder();
    auto p = payment("o1-p", Payment::kCash, 1500, 0, 0, 500);
    const std::string text = slip(*p, *o);
    EXPECT_TRUE(test::matchesGoldenText(text, "receipts/cash_slip.txt"));
    // The $20.00 tendered is the $15.00 applied plus the $5.00 change.
    EXPECT_NE(text.find("| Tendered       $20.00\n| Applied        $15.00\n| Change Due      $5.00\n"),
              std::string::npos);
}

TEST_F(ReceiptTest, ReprintAndVoidBanners) {
    auto o = tableOrder();
    auto p = payment("o1-p", Payment::kCredit, o->getTotal(), 0, 0, 0, std::string("VISA"));
    p->voidPayment(std::string("U-BOB"));
    const std::string text = slip(*p, *o, false, true);
    EXPECT_TRUE(test::matchesGoldenText(text, "receipts/reprint_void.txt"));
    // On a reprinted void, the REPRINT banner comes before the VOID banner.
    EXPECT_LT(text.find("| ******REPRINT******"), text.find("| ******VOID******"));
}

TEST_F(ReceiptTest, OnlyTheMerchantCopyCarriesTheSignature) {
    auto o = tableOrder();
    auto p = payment("o1-p", Payment::kCredit, o->getTotal(), 500, 0, 0, std::string("VISA"));
    p->setCaptured(signature());
    const std::string merchant = slip(*p, *o, true);
    EXPECT_TRUE(test::matchesGoldenText(merchant, "receipts/merchant_signature.txt"));
    // The merchant copy prints the 40×20 signature, then feeds 6 lines before the cut; the
    // customer copy feeds 3.
    EXPECT_NE(merchant.find("~ image 40x20\n~ feed 6 cut\n"), std::string::npos);
    const std::string customer = slip(*p, *o, false);
    EXPECT_EQ(customer.find("~ image"), std::string::npos);
    EXPECT_NE(customer.find("~ feed 3 cut"), std::string::npos);

    // A picture that does not decode is left out, and so is its room.
    p->setCaptured(std::vector<uint8_t>{0xFF, 0xD8, 0x00});
    const std::string broken = slip(*p, *o, true);
    EXPECT_EQ(broken.find("~ image"), std::string::npos);
    EXPECT_NE(broken.find("~ feed 3 cut"), std::string::npos);
}

TEST_F(ReceiptTest, FooterLinesPrintInTheOrderOfTheirNames) {
    for (const auto& [name, value] :
         {std::pair{"RECEIPT_FOOTER_LINE_1", "Thank you"}, std::pair{"RECEIPT_FOOTER_LINE_2", "Come again"},
          std::pair{"RECEIPT_FOOTER_LINE_10", "Open daily 11-10"}})
        setConfig(name, value);
    const std::string text = receipt(*tableOrder());
    EXPECT_TRUE(test::matchesGoldenText(text, "receipts/receipt_footer.txt"));
    // Footer names are ordered as strings, so _10 sorts between _1 and _2.
    EXPECT_NE(text.find("| Thank you\n| Open daily 11-10\n| Come again\n|\n~ feed 3 cut\n"), std::string::npos);
}

TEST_F(ReceiptTest, TheTipGuideOnTheReceiptAndOnACreditSlip) {
    setConfig("PRINT_TIP_GUIDE", "YES");
    setConfig("PAYMENT_TIP_PERCENTAGE_1", "15");
    setConfig("PAYMENT_TIP_PERCENTAGE_2", "20");
    auto o = tableOrder(); // subtotal $51.50, tax $4.23
    // The tip guide heading, followed by the commands that end its emphasis and justification.
    const std::string guide = "| TIP GUIDE\n|\n~ emphasized 0\n~ justification 0\n";
    std::string text = receipt(*o);
    // The tips are taken on the SubTotal: 15% of 51.50 is 7.725, printed $7.73, and 20% is $10.30.
    EXPECT_NE(text.find(guide + "| 15%: $7.73\n| 20%: $10.30\n"), std::string::npos) << text;

    // After tax, on the card slip (the cash slip has none).
    setConfig("TIP_AND_GRATUITY_AFTER_TAX", "YES");
    // A percentage of 0 drops that line from the guide.
    setConfig("PAYMENT_TIP_PERCENTAGE_2", "0");
    text = slip(*payment("o1-p", Payment::kCredit, o->getTotal(), 0, 0, 0, std::string("VISA")), *o);
    // After tax the base is 51.50 + 4.23 = 55.73, and 15% of that is 8.3595, printed $8.36.
    EXPECT_NE(text.find(guide + "| 15%: $8.36\n~ feed 3 cut\n"), std::string::npos) << text;
    EXPECT_EQ(slip(*payment("o1-p", Payment::kCash, 1500), *o).find("TIP GUIDE"), std::string::npos);
}

TEST_F(ReceiptTest, DeliveryDirectionsAreWrappedToTheWidth) {
    auto o = order("o4", "Delivery 4", OrderType::Delivery, 0, std::nullopt);
    o->setCustomerId(std::string("C1"));
    o->addSelection(line("o4-1", "r-burger", "Burger", 1200), nullptr);
    const std::string text = receipt(*o);
    EXPECT_TRUE(test::matchesGoldenText(text, "receipts/delivery.txt"));
    // 50 characters on 42: 42 and 8.
    EXPECT_NE(text.find("|\n| Side door by the blue fence, ring twice, u\n| pstairs\n|\n"), std::string::npos);
}

TEST_F(ReceiptTest, ClockTicketsTheTestPageAndAReport) {
    // The clock-in and clock-out times are 10,000 seconds apart, which is 2 h 46 min 40 s.
    const Date in(1'699'990'000), out(1'700'000'000);
    EXPECT_TRUE(test::matchesGoldenText(print([&](PrinterStream& s) {
                                            ReceiptHelper::printClockIn(std::string("Ann Marie Lee"), std::nullopt, in,
                                                                        1, nullptr, context(), s);
                                        }),
                                        "receipts/clock_in.txt"));
    EXPECT_TRUE(test::matchesGoldenText(print([&](PrinterStream& s) {
                                            ReceiptHelper::printClockOut(std::string("Ann Marie Lee"), std::nullopt, in,
                                                                         out, 0, nullptr, context(), s);
                                        }),
                                        "receipts/clock_out.txt"));
    EXPECT_TRUE(test::matchesGoldenText(print([&](PrinterStream& s) {
                                            ReceiptHelper::printTest(std::string("Front"),
                                                                     std::string("receipt.local:9100"), 0, nullptr, s);
                                        }),
                                        "receipts/test_page.txt"));
    EXPECT_TRUE(test::matchesGoldenText(print([&](PrinterStream& s) {
                                            ReceiptHelper::printReport("Sales Status", std::string("Corner Bistro"),
                                                                       std::string("Ann Marie Lee"),
                                                                       {"GROSS   $12.00", "", "NET   $11.00"}, 2,
                                                                       nullptr, s);
                                        }),
                                        "receipts/report.txt"));
}

// The merchant's slip with its signature, sent to a network printer on loopback: the bytes that
// arrive, read back into printer calls, are the slip's transcript.
TEST_F(ReceiptTest, TheNetworkPrinterGetsTheBytesOfTheTranscript) {
    auto o = tableOrder();
    auto p = payment("o1-p", Payment::kCredit, o->getTotal(), 500, 0, 0, std::string("VISA"));
    p->setCaptured(signature());
    const std::string transcript = slip(*p, *o, true);
    ASSERT_TRUE(test::matchesGoldenText(transcript, "receipts/merchant_signature.txt"));

    test::LoopbackPrinter device;
    EscPosPrinter printer(device.url(), 5);
    Error error;
    // The printer is opened before printing and closed after, and the write-failed flag is checked
    // only once it is closed.
    ASSERT_TRUE(printer.open(&error)) << error.localizedDescription();
    ReceiptHelper::printPayment(*p, *o, true, false, *session, nullptr, printer);
    printer.close();
    EXPECT_FALSE(printer.writeFailed());
    const std::vector<std::string> jobs = device.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);

    test::TranscriptPrinterStream decoded;
    std::string why;
    ASSERT_TRUE(printersim::decodeEscPos(jobs[0], decoded, &why)) << why;
    // The picture travels in whole bands of 24 dot rows.
    std::string want = transcript;
    // The picture is 20 dot rows high, so it is padded to one band of 24. The 13 characters
    // replaced are exactly "~ image 40x20".
    want.replace(want.find("~ image 40x20"), 13, "~ image 40x24");
    EXPECT_EQ(decoded.transcript(), want);
}

} // namespace
} // namespace tavlo
