// The records a terminal hands the store server (a drawer's cash in and cash out, a user's cash
// out, a till's cash record, a shift, a customer) carry the id they were made with. One whose
// answer the terminal never heard (the server kept it, printed its slip, then the connection
// dropped) is sent again as it was: the server keeps it once, prints nothing again and answers as
// it answered the first time; so too once the server was started again on its day, and for a
// resend that comes while the first is still being answered.
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "ServerCardDay.h"
#include "StoreServerFixture.h"
#include "TicketText.h"
#include "core/records/Attendance.h"
#include "core/records/CashInOut.h"
#include "core/records/Customer.h"
#include "support/LoopbackPrinter.h"
#include "sync/exchange/CommHelper.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace tavlo {
namespace {

using storesim::Fault;

class ResentRecordsTest : public test::StoreServerFixture {
protected:
    void SetUp() override {
        StoreServerFixture::SetUp();
        startOnFolder();
    }
    // The demo store's server started anew on the day kept in the folder, as ./run starts it.
    void startOnFolder() {
        server->stop();
        server.reset();
        server = std::make_unique<storesim::StoreServer>(storesim::StoreServer::Options{"1", "secret", 5});
        server->keepDayIn(folder.path);
        server->setCatalogue(storesim::StoreCatalogue::fromStoreData(demo.reply("device-1")));
        server->start();
        CommHelper::setGateway(server->url());
    }
    bool send(const std::string& request, Error* error) {
        return CommHelper::send(server->url(), std::string("U-MANAGER"), request, context(), false, error);
    }
    // The body of the last request of the kind the server answered.
    std::string lastOf(const std::string& kind) {
        std::string body;
        for (const storesim::ReceivedRequest& request : server->requests())
            if (request.kind == kind) body = request.body;
        return body;
    }
    // The drawers' records the server answers with the day's order data.
    size_t cashRecords() {
        Error error;
        XmlDocPtr data = CommHelper::getRecords(
            "getOrderData", server->url(), std::string("1"), std::string("secret"), std::nullopt,
            XmlHelper::getXmlRequest("getOrderData", "customerOrder.dtd", std::nullopt), 5, context(), &error);
        return data ? XmlHelper::getChildRun(xmlDocGetRootElement(data.get()), "cashInOut").size() : 0;
    }
    // The receipt printer's jobs, read as paper; waits for `count` of them.
    std::vector<std::string> paper(size_t count) {
        std::vector<std::string> out;
        for (const std::string& job : receipt.jobs(count)) {
            printersim::TicketText text;
            std::string why;
            EXPECT_TRUE(printersim::decodeEscPos(job, text, &why)) << why;
            out.push_back(text.text());
        }
        return out;
    }

    const test::DataFolder folder{"resent"};
    storesim::DemoStore demo;
    test::LoopbackPrinter receipt;
};

TEST_F(ResentRecordsTest, ARecordSentAgainAfterItsAnswerWasLostIsKeptOnceAndAnsweredAsBefore) {
    CashInOut till;
    till.setCashInOutId(std::string("1700000100"));
    till.setBatchId(std::string("1"));
    till.setDrawerId(std::string("D-2"));
    till.setInBy(std::string("U-MANAGER"));
    till.setInAmount(5000);
    till.setInDate(Date(1700000100));
    Attendance shift;
    shift.setRemoteId(std::string("11700000100000001"));
    shift.setUserId(std::string("U-SERVER"));
    shift.setStart(Date(1700000100));
    Customer guest;
    guest.setRemoteId(std::string("11700000100000002"));
    guest.setFirstName(std::string("Mary"));
    guest.setMobile(std::string("503-555-7777"));

    struct Case {
        const char* name;
        const char* kind;
        std::string request;
        size_t slips;                 // what the first prints on the receipt printer
        const char* slipShows;        // what its last slip says
        std::function<size_t()> kept; // the records the server keeps of it
    };
    const std::vector<Case> cases = {
        {"a drawer's cash in", "cashInCashDrawer",
         XmlHelper::getXmlCashInCD("U-MANAGER", "T1", {{"1", "10000"}}, "D-1", std::nullopt, receipt.url(),
                                   std::string("1700000001")),
         2, "Cash In", [&] { return cashRecords(); }},
        {"its cash out", "cashOutCashDrawer",
         XmlHelper::getXmlCashOutCD("U-MANAGER", "T1", {{"1", 9500}}, 1, "D-1", std::nullopt, std::nullopt,
                                    receipt.url(), std::string("1700000001")),
         1, "Cash Out", [&] { return cashRecords(); }},
        {"a user's cash out", "cashOutUser",
         XmlHelper::getXmlCashOutUser("U-SERVER", "T1", std::string("D-1"), std::nullopt, receipt.url(),
                                      std::string("1700000002")),
         1, "User Cash Out", [&] { return cashRecords() - 1; }},
        {"a till's cash record", "cashInOut", *till.toXml(), 0, nullptr,
         [&] { return server->records("cashInOut").size(); }},
        {"a clock in", "attendance", *shift.toXml(std::nullopt), 0, nullptr,
         [&] { return server->records("attendance").size(); }},
        {"a new customer", "customer", *guest.toXml(), 0, nullptr, [&] { return server->records("customer").size(); }},
    };
    size_t printed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setFault(c.kind, Fault::DropReply, 1);
        Error error;
        EXPECT_FALSE(send(c.request, &error));
        EXPECT_EQ(CommHelper::failureOf(error), CommHelper::Failure::NoAnswer) << error.localizedDescription();
        printed += c.slips;
        std::vector<std::string> slips = paper(printed);
        ASSERT_EQ(slips.size(), printed);
        if (c.slipShows) { EXPECT_NE(slips.back().find(c.slipShows), std::string::npos) << slips.back(); }
        const std::string firstRequest = lastOf(c.kind);
        EXPECT_EQ(c.kept(), 1u) << "kept, its answer lost";

        // The person saves it again, and again once the server was started again on its day.
        Error again, afterRestart;
        EXPECT_TRUE(send(c.request, &again)) << again.localizedDescription();
        EXPECT_FALSE(again.isSet()) << again.localizedDescription();
        startOnFolder();
        EXPECT_TRUE(send(c.request, &afterRestart)) << afterRestart.localizedDescription();
        EXPECT_FALSE(afterRestart.isSet()) << afterRestart.localizedDescription();
        EXPECT_EQ(c.kept(), 1u) << "kept once";
        EXPECT_EQ(server->requestCount(c.kind), 1u);
        EXPECT_EQ(lastOf(c.kind), firstRequest) << "sent again as it was";
    }
    // A page printed through the server comes after anything the resends could have printed:
    // nothing.
    ASSERT_TRUE(send(XmlHelper::getXmlPrint({"after the resends"}, receipt.url()), nullptr));
    EXPECT_EQ(paper(printed + 1).size(), printed + 1);
    EXPECT_EQ(receipt.jobs().size(), printed + 1) << "the resends printed nothing";
}

// The same count sent again while the first is still being answered (the terminal gave up
// waiting) waits for it and is answered as it was: one record, one slip.
TEST_F(ResentRecordsTest, AResendWhileTheFirstIsAnsweredWaitsForItAndIsAnsweredAsIt) {
    const std::string request = XmlHelper::getXmlCashInCD("U-MANAGER", "T1", {{"1", "10000"}}, "D-1", std::nullopt,
                                                          receipt.url(), std::string("1700000001"));
    server->setFault("cashInCashDrawer", Fault::HoldUntilReleased, 1);
    std::future<bool> first = std::async(std::launch::async, [&] {
        Error error;
        return send(request, &error);
    });
    while (server->heldCount() == 0) std::this_thread::yield();
    std::future<bool> again = std::async(std::launch::async, [&] {
        Error error;
        return send(request, &error);
    });
    // The resend is in, waiting its turn, before the first is let go.
    while (server->sendsWaiting() == 0) std::this_thread::yield();
    server->release();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(again.get());
    EXPECT_EQ(cashRecords(), 1u);
    EXPECT_EQ(paper(2).size(), 2u);
    ASSERT_TRUE(send(XmlHelper::getXmlPrint({"after the resend"}, receipt.url()), nullptr));
    EXPECT_EQ(paper(3).size(), 3u);
    EXPECT_EQ(receipt.jobs().size(), 3u) << "the resend printed nothing";
}

} // namespace
} // namespace tavlo
