/*
 * Tests the loopback card gateway directly over HTTP. Each test posts form-encoded bodies to the
 * running gateway through an httplib client and checks the reply's status or XML text. It also
 * checks `gateway.kept()`, the transactions the gateway accepted and stored. The tests cover
 * malformed requests, amount and card-number limits, sale, void, capture and return rules, and the
 * detail listing's view of those transactions.
 */
#include "CardGateway.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo::test {
namespace {

using gatewaysim::CardGateway;

class CardGatewayTest : public ::testing::Test {
protected:
    CardGatewayTest() { gateway.start(); }

    httplib::Result post(const std::string& path, const std::string& body,
                         const std::string& type = "application/x-www-form-urlencoded") {
        // The port is the text after the URL's last colon, so a URL ending in ":5123" connects to
        // port 5123 on the loopback address.
        httplib::Client client("127.0.0.1", std::stoi(gateway.url().substr(gateway.url().rfind(':') + 1)));
        return client.Post(path, body, type);
    }

    CardGateway gateway;
};

TEST_F(CardGatewayTest, RefusesBodiesThatAreNotItsForm) {
    struct Case {
        std::string path, body, type;
        int status;
    };
    const std::string form = "application/x-www-form-urlencoded";
    // The refused bodies are a wrong content type, a non-form body, an empty pair ("&&"), an empty
    // key, a repeated key, an unaccepted TransType, and an unencoded '<' in ExtData. An unknown
    // path gets 404.
    const Case cases[] = {
        {"/capture", "UserName=merchant1&Password=secret&TransType=Sale", "text/xml", 400},
        {"/capture", "<Request/>", form, 400},
        {"/capture", "UserName=merchant1&Password=secret&TransType=Sale&&Amount=1.00", form, 400},
        {"/capture", "UserName=merchant1&Password=secret&TransType=Sale&=1.00", form, 400},
        {"/capture", "UserName=merchant1&Password=secret&TransType=Sale&TransType=Void", form, 400},
        {"/capture", "UserName=merchant1&Password=secret&TransType=Refund", form, 400},
        {"/capture", "UserName=merchant1&Password=secret&TransType=Sale&ExtData=<TipAmt>1.00", form, 400},
        {"/elsewhere", "UserName=merchant1&Password=secret&TransType=Sale", form, 404},
    };
    for (const Case& c : cases) {
        httplib::Result result = post(c.path, c.body, c.type);
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
    }
    // A refused request never adds to the kept list.
    EXPECT_TRUE(gateway.kept().empty());
}

// Whatever reaches its port: an amount or tip of any length is read without overflowing, and
// one beyond twelve digits of dollars (or two of cents) is an invalid amount, nothing kept.
TEST_F(CardGatewayTest, AnAmountOfManyDigitsIsAnInvalidAmount) {
    const std::string sale = "UserName=merchant1&Password=secret&TransType=Sale&CardNum=4111111111111111";
    // Forty digits, far beyond what any integer type can hold.
    const std::string nines(40, '9');
    const std::string invalid[] = {
        "&Amount=" + nines,
        "&Amount=1." + nines,
        "&Amount=1234567890123",
        "&Amount=12.345",
        "&Amount=1.00&ExtData=%3CTipAmt%3E" + nines + "%3C%2FTipAmt%3E",
        "&Amount=1.00&ExtData=%3CTipAmt%3E0." + nines + "%3C%2FTipAmt%3E",
    };
    for (const std::string& fields : invalid) {
        httplib::Result result = post("/capture", sale + fields);
        ASSERT_TRUE(result) << fields;
        // Each of these is answered as a result (code 4), not refused at the HTTP level.
        EXPECT_NE(result->body.find("<Result>4</Result>"), std::string::npos) << fields << ": " << result->body;
    }
    EXPECT_TRUE(gateway.kept().empty());
    // Twelve digits of dollars are an amount still.
    httplib::Result largest = post("/capture", sale + "&Amount=999999999999.99");
    ASSERT_TRUE(largest);
    EXPECT_NE(largest->body.find("<Result>0</Result>"), std::string::npos) << largest->body;
    ASSERT_EQ(gateway.kept().size(), 1u);
    // Twelve nines of dollars plus 99 cents is 99999999999999 cents, which needs more than 32
    // bits.
    EXPECT_EQ(gateway.kept()[0].amountCents, 99999999999999);
}

TEST_F(CardGatewayTest, ApprovesAndKeepsASaleThenAnswersForItsReference) {
    // The tip travels URL-encoded inside ExtData as a TipAmt element and is kept apart from the
    // amount.
    httplib::Result sale =
        post("/capture", "UserName=merchant1&Password=secret&TransType=Sale&CardNum=4111111111111111&Amount=12.00"
                         "&InvNum=7&ExtData=%3CTipAmt%3E2.00%3C%2FTipAmt%3E");
    ASSERT_TRUE(sale);
    EXPECT_NE(sale->body.find("<Result>0</Result>"), std::string::npos);
    ASSERT_EQ(gateway.kept().size(), 1u);
    gatewaysim::KeptTransaction kept = gateway.kept()[0];
    EXPECT_EQ(kept.invoice, "7");
    EXPECT_EQ(kept.amountCents, 1200);
    EXPECT_EQ(kept.tipCents, 200);
    EXPECT_NE(sale->body.find("<PNRef>" + kept.reference + "</PNRef>"), std::string::npos);

    std::string voidBody = "UserName=merchant1&Password=secret&TransType=Void&PNRef=" + kept.reference;
    EXPECT_NE(post("/capture", voidBody)->body.find("<Result>0</Result>"), std::string::npos);
    // The same void sent again is answered as previously voided, not approved a second time.
    EXPECT_NE(post("/capture", voidBody)->body.find("previously voided"), std::string::npos);
    // Only voided: nothing to capture.
    EXPECT_NE(post("/capture", "UserName=merchant1&Password=secret&TransType=CaptureAll")->body.find("1015"),
              std::string::npos);
    // Wrong credentials are declined.
    EXPECT_NE(post("/capture", "UserName=merchant1&Password=wrong&TransType=CaptureAll")
                  ->body.find("User authentication failed"),
              std::string::npos);
}

TEST_F(CardGatewayTest, TakesACardNumberOfTwelveToNineteenDigitsOnly) {
    struct Case {
        std::string number;
        bool taken;
    };
    // Only unbroken digit strings of 12 to 19 digits are accepted. Counts of 4, 11 and 20 digits
    // are refused, as are dashes, spaces and letters.
    const Case cases[] = {
        {"4111111111111111", true},    {"411111111111", true},
        {"4111111111111111111", true}, {"1111", false},
        {"41111111111", false},        {"41111111111111111111", false},
        {"4111-1111-1111", false},     {"4111 1111 1111 1", false},
        {"41111111111a", false},
    };
    for (const Case& c : cases) {
        httplib::Result reply =
            post("/capture", "UserName=merchant1&Password=secret&TransType=Sale&Amount=1.00&CardNum=" + c.number);
        ASSERT_TRUE(reply) << c.number;
        if (c.taken) {
            EXPECT_NE(reply->body.find("<Result>0</Result>"), std::string::npos) << c.number << ": " << reply->body;
        } else {
            EXPECT_NE(reply->body.find("<Message>Invalid card number</Message>"), std::string::npos)
                << c.number << ": " << reply->body;
            EXPECT_EQ(reply->body.find("<Result>0</Result>"), std::string::npos) << c.number;
        }
    }
    // Exactly the three accepted numbers were kept.
    EXPECT_EQ(gateway.kept().size(), 3u);
}

// A return of an earlier sale names the sale's PNRef and no card: the money goes back to the card
// that sale charged. A return naming a card keeps to the card's rules.
TEST_F(CardGatewayTest, TakesAReturnByTheSalesReferenceWithoutCardData) {
    const std::string login = "UserName=merchant1&Password=secret";
    ASSERT_TRUE(post("/capture", login + "&TransType=Sale&CardNum=4111111111111234&Amount=12.34&InvNum=1"));
    const std::string sale = gateway.kept().at(0).reference;
    struct Case {
        std::string fields, answer;
    };
    // A reference with a bad card number is still checked against the card rules. An unknown
    // reference is refused, and a return with neither a reference nor a card has no account.
    const Case refused[] = {
        {"&PNRef=" + sale + "&CardNum=1234", "<Message>Invalid card number</Message>"},
        {"&PNRef=P999999", "<RespMSG>Original Transaction ID Not Found</RespMSG>"},
        {"", "<RespMSG>Invalid Account Number</RespMSG>"},
    };
    for (const Case& c : refused) {
        httplib::Result reply = post("/capture", login + "&TransType=Return&Amount=12.34&InvNum=2" + c.fields);
        ASSERT_TRUE(reply) << c.fields;
        EXPECT_NE(reply->body.find(c.answer), std::string::npos) << c.fields << ": " << reply->body;
    }
    // Only the original sale is kept after the three refusals.
    ASSERT_EQ(gateway.kept().size(), 1u);

    httplib::Result back = post("/capture", login + "&TransType=Return&Amount=12.34&InvNum=2&PNRef=" + sale +
                                                "&CardNum=&ExpDate=&MagData=&ExtData=");
    ASSERT_TRUE(back);
    EXPECT_NE(back->body.find("<Result>0</Result>"), std::string::npos) << back->body;
    ASSERT_EQ(gateway.kept().size(), 2u);
    const gatewaysim::KeptTransaction refund = gateway.kept().at(1);
    EXPECT_EQ(refund.transType, "Return");
    EXPECT_EQ(refund.amountCents, 1234);
    // The refund's last four digits come from the sale's card, since this request named no card.
    EXPECT_EQ(refund.lastFour, "1234");
    EXPECT_NE(refund.reference, sale);

    // A voided sale has nothing to pay back.
    ASSERT_TRUE(post("/capture", login + "&TransType=Sale&CardNum=4111111111115678&Amount=5.00&InvNum=3"));
    const std::string voided = gateway.kept().at(2).reference;
    ASSERT_TRUE(post("/capture", login + "&TransType=Void&PNRef=" + voided));
    // The return names a sale that has been voided.
    httplib::Result none = post("/capture", login + "&TransType=Return&Amount=5.00&InvNum=4&PNRef=" + voided);
    ASSERT_TRUE(none);
    EXPECT_NE(none->body.find("previously voided"), std::string::npos) << none->body;
    // The refused return of the voided sale adds nothing to the three kept transactions.
    EXPECT_EQ(gateway.kept().size(), 3u);
}

TEST_F(CardGatewayTest, ListsSalesAndReturnsAsItsDetailServiceNamesThem) {
    const std::string card = "UserName=merchant1&Password=secret&CardNum=4111111111111111&Amount=";
    ASSERT_TRUE(post("/capture", card + "12.00&InvNum=1&TransType=Sale"));
    ASSERT_TRUE(post("/capture", card + "5.00&InvNum=2&TransType=Return"));
    ASSERT_TRUE(post("/capture", card + "7.00&InvNum=3&TransType=Sale"));
    const std::string third = gateway.kept().at(2).reference;
    ASSERT_TRUE(post("/capture", "UserName=merchant1&Password=secret&TransType=Void&PNRef=" + third));
    ASSERT_TRUE(post("/capture", "UserName=merchant1&Password=secret&TransType=Adjustment&PNRef=" +
                                     gateway.kept().at(0).reference + "&ExtData=%3CTipAmt%3E3.00%3C%2FTipAmt%3E"));

    // The list document is the escaped text of the reply's `string`.
    auto listed = [this](const std::string& types) {
        httplib::Result reply = post("/details", "UserName=merchant1&Password=secret&TransType=" + types);
        EXPECT_TRUE(reply && reply->status == 200);
        std::string body = reply ? reply->body : "";
        std::vector<std::string> entries;
        // Searching again from `at + 1` moves past the opening tag just found, so each element is
        // taken once.
        for (size_t at = body.find("&lt;TrxDetailCard&gt;"); at != std::string::npos;
             at = body.find("&lt;TrxDetailCard&gt;", at + 1))
            entries.push_back(body.substr(at, body.find("&lt;/TrxDetailCard&gt;", at) - at));
        return entries;
    };
    auto has = [](const std::string& entry, const std::string& name, const std::string& text) {
        return entry.find("&lt;" + name + "&gt;" + text + "&lt;/" + name + "&gt;") != std::string::npos;
    };
    // The kinds are joined as a quoted list, so "Sale','Credit" asks for both sales and credits.
    std::vector<std::string> all = listed("Sale','Credit");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(has(all[0], "Trans_Type_ID", "Sale"));
    EXPECT_TRUE(has(all[0], "Tip_Amt_MN", "3.00")) << "an adjustment shows as the sale's tip";
    // The authorized amount includes the adjusted tip: 12.00 plus 3.00 gives 15.00.
    EXPECT_TRUE(has(all[0], "Auth_Amt_MN", "15.00"));
    EXPECT_TRUE(has(all[1], "Trans_Type_ID", "Credit")) << "a return is listed as a credit";
    EXPECT_TRUE(has(all[1], "invoiceId", "2"));
    // The voided third sale is still listed, now with its void flag set.
    EXPECT_TRUE(has(all[2], "Void_Flag_CH", "1")) << "a void shows as the sale's void flag";
    for (const std::string& entry : all)
        for (const char* kind : {"Return", "Void", "Adjustment"}) EXPECT_FALSE(has(entry, "Trans_Type_ID", kind));

    // Only the kinds asked for.
    std::vector<std::string> sales = listed("Sale");
    // The voided sale with invoice 3 is still among the sales, and the return is not.
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_TRUE(has(sales[0], "invoiceId", "1"));
    EXPECT_TRUE(has(sales[1], "invoiceId", "3"));
    std::vector<std::string> credits = listed("Credit");
    ASSERT_EQ(credits.size(), 1u);
    EXPECT_TRUE(has(credits[0], "invoiceId", "2"));
}

} // namespace
} // namespace tavlo::test
