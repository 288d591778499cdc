// Card payments in gateway mode: the terminal sends the card's fields encrypted in the order, the
// store server (the loopback one, given a card gateway) decrypts them with its key and charges
// the card, and the day's close settles the gateway's batch.
#include "DayStore.h"
#include "ServerCardDay.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

namespace tavlo {
namespace {

using gatewaysim::Answer;
using test::DataFolder;
using test::ServerCardDayTest;

TEST_F(ServerCardDayTest, TheServerChargesTheCardItDecryptsAndTheCloseSettles) {
    Error error;
    ASSERT_TRUE(payByCard("R1", &error)) << error.localizedDescription();
    // The first send was refused for the key; the second carried the server's.
    EXPECT_EQ(Encryption::getInstance().getPublicKey(), storesim::CardCharges::publicKey());
    ASSERT_EQ(gateway.kept().size(), 1u);
    EXPECT_EQ(gateway.kept()[0].amountCents, 1100);
    const std::vector<gatewaysim::GatewayRequest> charges = gateway.requests();
    ASSERT_EQ(charges.size(), 1u);
    EXPECT_EQ(charges[0].fields.at("CardNum"), "4111111111111111");
    EXPECT_EQ(charges[0].fields.at("ExpDate"), "1230");
    // The payment's reference on the server is its invoice number at the gateway; the gateway's
    // own reference is its host data.
    EXPECT_EQ(charges[0].fields.at("InvNum"), "1");
    std::string serverCopy = server->order("R1").value_or("");
    EXPECT_NE(serverCopy.find("<refNumber>1</refNumber>"), std::string::npos) << serverCopy;
    EXPECT_NE(serverCopy.find("<hostData>" + gateway.kept()[0].reference + "</hostData>"), std::string::npos)
        << serverCopy;
    EXPECT_EQ(serverCopy.find("accountNumber"), std::string::npos); // the server keeps no card number

    ASSERT_TRUE(CommHelper::send(server->url(), std::string("u5"),
                                 XmlHelper::getXmlCloseStore("u5", "T1", std::nullopt), false, &error))
        << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    EXPECT_TRUE(gateway.kept()[0].settled);
    EXPECT_FALSE(server->dayOpen());
}

TEST_F(ServerCardDayTest, ADeclinedCardIsTheServersErrorAndNothingIsKept) {
    Error error;
    gateway.script("Sale", Answer::DeclineMessage, std::string("Insufficient funds"));
    EXPECT_FALSE(payByCard("R2", &error));
    EXPECT_EQ(error.code(), CommHelper::Refused);
    EXPECT_EQ(error.localizedDescription(), "Insufficient funds");
    EXPECT_FALSE(server->order("R2"));
    EXPECT_TRUE(gateway.kept().empty());
    EXPECT_EQ(gateway.requestCount("Sale"), 1u);

    // The declined payment, still on the order at its next send (the terminal sends again after
    // any error), is declined again without a charge, and nothing of the order is kept: it stays
    // open and owing wherever it is read.
    std::unique_ptr<Order> again = table("R2", 1100);
    again->addPayment(card("R2-P", 1100));
    again->setClosed(Date::now());
    Error declined;
    OrderDocument document(*again);
    EXPECT_FALSE(CommHelper::sendOrder(document, server->url(), "u5", false, std::nullopt, std::nullopt, false,
                                       context(), false, &declined));
    EXPECT_EQ(declined.code(), CommHelper::Refused);
    EXPECT_EQ(declined.localizedDescription(), "Insufficient funds");
    EXPECT_EQ(gateway.requestCount("Sale"), 1u);
    EXPECT_FALSE(server->order("R2"));

    // A gateway that does not answer is no approval either.
    // It may have the sale all the same: the payment is asked for again, as it is.
    for (int i = 0; i < 2; ++i) gateway.script("Sale", Answer::RefuseConnection);
    EXPECT_FALSE(payByCard("R3", &error));
    EXPECT_TRUE(CommHelper::asksToSendAgain(error)) << error.localizedDescription();
    EXPECT_EQ(error.localizedDescription(), "The card gateway did not answer: send it again");
    EXPECT_FALSE(server->order("R3"));
}

// The shift of a table of 60.08: paid by card, the payment voided on the terminal and the table
// paid again by card, then tipped 9.00. The gateway's detail list shows what the screens said.
TEST_F(ServerCardDayTest, AVoidedCardPaymentIsVoidedAtTheGatewayAndATipReachesIt) {
    Error error;
    std::unique_ptr<Order> shift = table("R5", 6008);
    Order& order = *shift;
    std::shared_ptr<Payment> first = card("R5-P1", 6008);
    order.addPayment(first);
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    first->voidPayment(std::string("u5")); // "Payment was voided"
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    std::shared_ptr<Payment> second = card("R5-P2", 6008);
    order.addPayment(second);
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    second->setTip(900); // "Payment was adjusted"
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription(); // a resend changes nothing

    const std::vector<std::map<std::string, std::string>> rows = detailList();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("invoiceId"), "1");
    EXPECT_EQ(rows[0].at("Auth_Amt_MN"), "60.08");
    EXPECT_EQ(rows[0].at("Void_Flag_CH"), "1");
    EXPECT_EQ(rows[1].at("invoiceId"), "2");
    EXPECT_EQ(rows[1].at("Auth_Amt_MN"), "69.08");
    EXPECT_EQ(rows[1].at("Tip_Amt_MN"), "9.00");
    EXPECT_EQ(rows[1].at("Void_Flag_CH"), "0");
    EXPECT_EQ(gateway.requestCount("Sale"), 2u);
    EXPECT_EQ(gateway.requestCount("Void"), 1u);
    EXPECT_EQ(gateway.requestCount("Adjustment"), 1u);
    // The invoice number travels as the card request's own field, never inside ExtData.
    for (const gatewaysim::GatewayRequest& sent : gateway.requests())
        EXPECT_EQ(sent.body.find("InvNum%3E"), std::string::npos) << sent.body;

    // The server's copy keeps both payments with their references, the first voided.
    const std::string serverCopy = server->order("R5").value_or("");
    EXPECT_NE(serverCopy.find("<refNumber>1</refNumber>"), std::string::npos) << serverCopy;
    EXPECT_NE(serverCopy.find("<refNumber>2</refNumber>"), std::string::npos) << serverCopy;
    EXPECT_NE(serverCopy.find("<voidBy>u5</voidBy>"), std::string::npos) << serverCopy;
}

// The server keeps its day in its data folder and goes on with it when started again there: the
// orders with their ids, the card charges and their numbering (a void and a tip after the restart
// reach the gateway, a resend charges nothing again), the open day, the drawers and the records.
TEST_F(ServerCardDayTest, AServerStartedAgainOnItsFolderGoesOnWithTheSameDay) {
    const DataFolder folder;
    restartOn(folder.path);
    Error error;
    ASSERT_NE(ask("<open><userId>u5</userId></open>").find("<success>"), std::string::npos);
    std::unique_ptr<Order> shift = table("R1", 6008);
    Order& order = *shift;
    std::shared_ptr<Payment> first = card("R1-P1", 6008);
    order.addPayment(first);
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    ask("<cashInCashDrawer><cashDrawerId>D-1</cashDrawerId><userId>u5</userId><cashInBreakDown><amount>100</amount>"
        "<count>50</count></cashInBreakDown></cashInCashDrawer>");
    ask("<customer remoteId=\"C1\"><firstName>Ann</firstName></customer>");

    restartOn(folder.path);
    EXPECT_TRUE(server->dayOpen());
    EXPECT_EQ(server->orderRemoteIds(), std::vector<std::string>{"R1"});
    const std::string serverCopy = server->order("R1").value_or("");
    EXPECT_NE(serverCopy.find("<orderId>1001</orderId>"), std::string::npos) << serverCopy;
    EXPECT_NE(serverCopy.find("<refNumber>1</refNumber>"), std::string::npos) << serverCopy;
    EXPECT_EQ(server->records("customer").size(), 1u);
    EXPECT_NE(ask("<getOrderData/>").find("<cashInAmount>5000</cashInAmount>"), std::string::npos);

    first->voidPayment(std::string("u5"));
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    std::shared_ptr<Payment> second = card("R1-P2", 6008);
    order.addPayment(second);
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    restartOn(folder.path);
    second->setTip(900);
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription();
    restartOn(folder.path);
    ASSERT_TRUE(send(order, &error)) << error.localizedDescription(); // a resend changes nothing
    ASSERT_TRUE(payByCard("R2", &error)) << error.localizedDescription();

    const std::vector<std::map<std::string, std::string>> rows = detailList();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("invoiceId"), "1");
    EXPECT_EQ(rows[0].at("Void_Flag_CH"), "1");
    EXPECT_EQ(rows[1].at("invoiceId"), "2");
    EXPECT_EQ(rows[1].at("Tip_Amt_MN"), "9.00");
    EXPECT_EQ(rows[1].at("Void_Flag_CH"), "0");
    EXPECT_EQ(rows[2].at("invoiceId"), "3");
    EXPECT_EQ(gateway.requestCount("Sale"), 3u);
    EXPECT_EQ(gateway.requestCount("Void"), 1u);
    EXPECT_EQ(gateway.requestCount("Adjustment"), 1u);
    EXPECT_NE(server->order("R2").value_or("").find("<orderId>1002</orderId>"), std::string::npos);
    // The open day's card payments are those of before the restarts too.
    const std::string refs = ask("<getPaymentRefs><paymentType>2</paymentType></getPaymentRefs>");
    for (const char* ref : {"<paymentRef>1</paymentRef>", "<paymentRef>2</paymentRef>", "<paymentRef>3</paymentRef>"})
        EXPECT_NE(refs.find(ref), std::string::npos) << refs;
}

// A card payment sent again for another amount than its card was charged for is refused in words
// and nothing of the send is kept: raised, the card would pay less than the order says it did;
// lowered, the card would hold more. The charged amount is part of the server's day; a day kept by
// a server from before it kept amounts is read as it stands.
TEST_F(ServerCardDayTest, APaymentSentAgainForAnotherAmountIsRefusedInWords) {
    const DataFolder folder;
    {
        storesim::DayStore older(folder.path);
        storesim::DayStore::Changes changes;
        changes.put("charge", "R0-P", storesim::DayStore::joined({"7", "P900001", "000001", "0", "0"}));
        ASSERT_FALSE(older.write(changes));
    }
    restartOn(folder.path);
    ASSERT_NE(ask("<open><userId>u5</userId></open>").find("<success>"), std::string::npos);
    Error error;
    std::unique_ptr<Order> order = table("R1", 1234);
    std::shared_ptr<Payment> paying = card("R1-P", 500);
    order->addPayment(paying);
    OrderDocument first(*order);
    ASSERT_TRUE(
        CommHelper::sendOrder(first, server->url(), "u5", false, std::nullopt, std::nullopt, false, context(), &error))
        << error.localizedDescription();
    restartOn(folder.path);

    for (int32_t other : {1234, 300}) {
        SCOPED_TRACE(other);
        paying->setSubTotal(other);
        OrderDocument again(*order);
        Error refused;
        EXPECT_FALSE(CommHelper::sendOrder(again, server->url(), "u5", false, std::nullopt, std::nullopt, false,
                                           context(), false, &refused));
        EXPECT_EQ(refused.code(), CommHelper::Refused);
        EXPECT_EQ(refused.localizedDescription(),
                  "This payment was sent before for $5.00 and cannot be sent again for " +
                      Utils::formatCurrency(other) + ": nothing of this send was kept");
        const std::string serverCopy = server->order("R1").value_or("");
        EXPECT_NE(serverCopy.find("<subTotal>500</subTotal>"), std::string::npos) << serverCopy;
    }
    paying->setSubTotal(500);
    ASSERT_TRUE(send(*order, &error)) << error.localizedDescription(); // as it was: the same payment

    // The older day's charge, its amount unknown, stands for the payment sent again.
    std::unique_ptr<Order> earlier = table("R0", 800);
    earlier->addPayment(card("R0-P", 800));
    ASSERT_TRUE(send(*earlier, &error)) << error.localizedDescription();
    EXPECT_NE(server->order("R0").value_or("").find("<hostData>P900001</hostData>"), std::string::npos);
    EXPECT_EQ(gateway.requestCount("Sale"), 1u);
}

// A charge the gateway is slow to answer holds up its own order alone: another till's cash
// payment, sent meanwhile, is answered while the charge still waits for the gateway.
TEST_F(ServerCardDayTest, ASlowChargeHoldsUpOnlyItsOwnOrder) {
    Error error;
    ASSERT_TRUE(payByCard("R0", &error)) << error.localizedDescription(); // the server's key from here on
    gateway.script("Sale", Answer::ApproveWhenReleased);
    std::future<bool> slow = std::async(std::launch::async, [this] {
        ObjectContext own(DBHelper::sharedStore()); // the other till's
        std::unique_ptr<Order> order = table("R1", 1100);
        order->addPayment(card("R1-P", 1100));
        OrderDocument document(*order);
        Error failure;
        return CommHelper::sendOrder(document, server->url(), "u5", false, std::nullopt, std::nullopt, false, &own,
                                     &failure);
    });
    for (int i = 0; i < 1000 && gateway.heldCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(gateway.heldCount(), 1u);

    std::unique_ptr<Order> cashTable = table("R2", 500);
    auto cash = std::make_shared<Payment>();
    cash->setRemoteId(std::string("R2-P"));
    cash->setType(Payment::kCash);
    cash->setSubTotal(500);
    cashTable->addPayment(cash);
    ASSERT_TRUE(send(*cashTable, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.heldCount(), 1u); // answered while the charge still waits
    EXPECT_TRUE(server->order("R2"));
    gateway.release();
    EXPECT_TRUE(slow.get());
    EXPECT_EQ(gateway.requestCount("Sale"), 2u);
}

// The day's file locked by another connection past the server's wait: a cash in is refused
// in words, and nothing of it is in the live day or written, nor of another till's taken while it
// waited, nor read by a third; sent again once the file is free, it is one cash in. A card sale whose order could not be kept keeps its charge: the resend, and the one
// after a restart, charge nothing again.
TEST_F(ServerCardDayTest, WhatTheDayFileCouldNotTakeIsNotInTheLiveDay) {
    const DataFolder folder{"locked"};
    restartOn(folder.path, 0.5);
    ASSERT_NE(ask("<open><userId>u5</userId></open>").find("<success>"), std::string::npos);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path / storesim::DayStore::kFileName).c_str(), &other), SQLITE_OK);
    auto lock = [&] { return sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK; };
    auto unlock = [&] { sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr); };
    auto keptCash = [&] {
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM kept WHERE kind = 'cash'", -1, &rows, nullptr);
        const int count = sqlite3_step(rows) == SQLITE_ROW ? sqlite3_column_int(rows, 0) : -1;
        sqlite3_finalize(rows);
        return count;
    };
    // The drawers' records the server answers: a read is answered, the file free or not, as the
    // live day is the file's.
    auto liveCash = [&] {
        const std::string data = ask("<getOrderData/>");
        EXPECT_NE(data.find("<success>"), std::string::npos) << data;
        size_t count = 0;
        for (size_t at = data.find("<cashInOut"); at != std::string::npos; at = data.find("<cashInOut", at + 1))
            ++count;
        return count;
    };
    const std::string cashIn = "<cashInCashDrawer><cashDrawerId>D-1</cashDrawerId><userId>u5</userId><cashInBreakDown>"
                               "<amount>100</amount><count>50</count></cashInBreakDown></cashInCashDrawer>";

    ASSERT_TRUE(lock());
    // A second till's cash in, and a third till's read of the drawers, both while the first
    // waits for the file: neither answers anything of what could not be kept.
    auto first = std::async(std::launch::async, [&] { return ask(cashIn); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto second = std::async(std::launch::async, [&] { return ask(cashIn); });
    auto read = std::async(std::launch::async, [&] { return ask("<getOrderData/>"); });
    EXPECT_NE(first.get().find("The store server could not keep the request"), std::string::npos);
    EXPECT_NE(second.get().find("The store server could not keep the request"), std::string::npos);
    EXPECT_EQ(read.get().find("<cashInOut"), std::string::npos);
    EXPECT_EQ(liveCash(), 0u);
    unlock();
    EXPECT_EQ(liveCash(), 0u);
    EXPECT_EQ(keptCash(), 0);
    ASSERT_NE(ask(cashIn).find("<success>"), std::string::npos);
    EXPECT_EQ(liveCash(), 1u);
    EXPECT_EQ(keptCash(), 1);

    // The file is locked while the gateway carries the sale out: the charge is made, the order
    // not kept.
    restartOn(folder.path, 0);
    gateway.onCarriedOut([&](const gatewaysim::GatewayRequest&) { lock(); });
    std::unique_ptr<Order> order = table("R1", 1100);
    order->addPayment(card("R1-P1", 1100));
    Error error;
    EXPECT_FALSE(send(*order, &error));
    gateway.onCarriedOut(nullptr);
    unlock();
    EXPECT_FALSE(server->order("R1"));
    ASSERT_TRUE(send(*order, &error)) << error.localizedDescription();
    restartOn(folder.path, 0);
    ASSERT_TRUE(send(*order, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("Sale"), 1u);
    EXPECT_EQ(gateway.kept().size(), 1u);
    sqlite3_close(other);
}

// The day's file refuses a write and then the read of the day again (its table taken aside by
// another connection): the server keeps its live day, numbers and all, and refuses every
// request, reads too, until the file gives the day again; then it goes on from what was kept,
// handing out no order number twice.
TEST_F(ServerCardDayTest, ADayThatCannotBeReadAgainIsKeptAndRequestsRefusedUntilItCan) {
    const DataFolder folder{"unread"};
    restartOn(folder.path, 0.2);
    auto send = [&](const std::string& remoteId) {
        return ask("<customerOrder remoteId=\"" + remoteId +
                   "\" type=\"dineIn\"><orderName>Table</orderName><closed>false</closed><selection remoteId=\"" +
                   remoteId + "-1\" action=\"add\"><price>500</price></selection><total>500</total></customerOrder>");
    };
    ASSERT_NE(send("R1").find("<orderId>1001</orderId>"), std::string::npos);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path / storesim::DayStore::kFileName).c_str(), &other), SQLITE_OK);
    auto aside = [&](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    ASSERT_TRUE(aside("ALTER TABLE kept RENAME TO kept_aside"));

    EXPECT_NE(send("R2").find("The store server could not keep the request"), std::string::npos);
    EXPECT_NE(server->order("R1").value_or("").find("<orderId>1001</orderId>"), std::string::npos)
        << "the live day is kept";
    for (const char* request : {"<getOrders/>", "<getOrderData/>"}) {
        const std::string answer = ask(request);
        EXPECT_NE(answer.find("The store server could not read its day"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("<success>"), std::string::npos) << answer;
    }
    EXPECT_NE(send("R3").find("The store server could not read its day"), std::string::npos);

    ASSERT_TRUE(aside("ALTER TABLE kept_aside RENAME TO kept"));
    EXPECT_NE(send("R3").find("<orderId>1002</orderId>"), std::string::npos);
    const std::string orders = ask("<getOrders/>");
    EXPECT_NE(orders.find("<success>"), std::string::npos) << orders;
    EXPECT_NE(orders.find("remoteId=\"R1\""), std::string::npos) << orders;
    EXPECT_EQ(orders.find("remoteId=\"R2\""), std::string::npos) << orders;
    sqlite3_close(other);
}

// A handler that fails part way (it throws once it made its changes) leaves nothing of them: the
// next request neither keeps nor answers them. A card payment its send charged stays charged: the
// resend charges nothing again.
TEST_F(ServerCardDayTest, AHandlerThatThrowsKeepsNothingButItsCharge) {
    const DataFolder folder{"throws"};
    restartOn(folder.path);
    ASSERT_NE(ask("<open><userId>u5</userId></open>").find("<success>"), std::string::npos);
    const std::string cashIn = "<cashInCashDrawer><cashDrawerId>D-1</cashDrawerId><userId>u5</userId><cashInBreakDown>"
                               "<amount>100</amount><count>50</count></cashInBreakDown></cashInCashDrawer>";
    server->setFault("cashInCashDrawer", storesim::Fault::HandlerThrows, 1);
    EXPECT_EQ(ask(cashIn).find("<success>"), std::string::npos);
    const std::string data = ask("<getOrderData/>");
    EXPECT_NE(data.find("<success>"), std::string::npos) << data;
    EXPECT_EQ(data.find("<cashInOut"), std::string::npos) << data;
    const std::string again = ask(cashIn);
    EXPECT_NE(again.find("<success>"), std::string::npos) << again;
    const std::string after = ask("<getOrderData/>");
    EXPECT_NE(after.find("<cashInOut id=\"CIO-1\""), std::string::npos) << "its number is not spent";
    EXPECT_EQ(after.find("<cashInOut"), after.rfind("<cashInOut")) << after;

    Error error;
    std::unique_ptr<Order> order = table("R1", 1100);
    order->addPayment(card("R1-P", 1100));
    ASSERT_TRUE(send(*order, &error)) << error.localizedDescription(); // the server's key from here on
    std::unique_ptr<Order> second = table("R2", 700);
    second->addPayment(card("R2-P", 700));
    server->setFault("customerOrder", storesim::Fault::HandlerThrows, 1);
    EXPECT_FALSE(send(*second, &error));
    EXPECT_FALSE(server->order("R2"));
    EXPECT_EQ(gateway.requestCount("Sale"), 2u);
    // Sent again to the server started again on its folder: the charge is the payment's.
    restartOn(folder.path);
    ASSERT_TRUE(send(*second, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("Sale"), 2u);
    EXPECT_EQ(gateway.kept().size(), 2u);
    EXPECT_NE(server->order("R2").value_or("").find("<orderId>1002</orderId>"), std::string::npos);
}

// No card field reaches the day's file: not of a card the server charged, nor of one that came
// approved already, whole.
TEST_F(ServerCardDayTest, TheDayFileHoldsNoCardField) {
    const DataFolder folder{"cardfields"};
    restartOn(folder.path);
    std::unique_ptr<Order> order = table("R1", 2200);
    order->addPayment(card("R1-P1", 1100));
    std::shared_ptr<Payment> approved = card("R1-P2", 1100);
    approved->setApproval(std::string("A77"));
    approved->setTrack1(std::string("%B4111111111111111^DOE/JO^30121010000000000000?"));
    approved->setSecurityCode(std::string("123"));
    order->addPayment(approved);
    Error error;
    ASSERT_TRUE(send(*order, &error)) << error.localizedDescription();

    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path / storesim::DayStore::kFileName).c_str(), &file), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(file, "SELECT key, value FROM kept UNION ALL SELECT key, value FROM work", -1, &rows, nullptr);
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const std::string value = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
        for (const char* field :
             {"<signature", "<track1", "<track2", "<track3", "<accountNumber", "<expDate", "<cardSecurityCode"})
            EXPECT_EQ(value.find(field), std::string::npos) << field << " in " << sqlite3_column_text(rows, 0);
    }
    sqlite3_finalize(rows);
    sqlite3_close(file);
    EXPECT_NE(server->order("R1").value_or("").find("<approval>A77</approval>"), std::string::npos);
}

} // namespace
} // namespace tavlo
