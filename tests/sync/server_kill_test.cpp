// The store server's program, as ./run starts it on its data folder, killed in the middle of a
// day (as a crash kills it) and started again on the folder: the tills' sends that went without
// an answer are sent again, and nothing is lost or charged twice.
#include "EscPosDecoder.h"
#include "ServerCardDay.h"
#include "TicketText.h"
#include "core/session/DBHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <map>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace tavlo {
namespace {

using gatewaysim::Answer;
using test::DataFolder;
using namespace std::chrono_literals;

// A free port on 127.0.0.1, for a server that must come back where its tills look for it.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The demo's store server program on a data folder and a port of its own, charging at the
// gateway: killed at will (SIGKILL) and started again there.
class StoreProgram {
public:
    StoreProgram(const std::filesystem::path& folder, const std::string& gateway, std::vector<std::string> more = {})
        : port_(freePort()), program_(arguments(folder, gateway, std::move(more)),
                                      // Where it would leave temporary folders, in the test's.
                                      {"TMPDIR=" + (folder / "tmp").string()}) {
        std::filesystem::create_directories(folder / "tmp");
    }

    // Starts it and waits until it listens; false when it ended instead.
    bool start() { return program_.start(); }
    void kill() { program_.stop(SIGKILL); }
    void stop() { program_.stop(SIGTERM); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::vector<std::string> arguments(const std::filesystem::path& folder, const std::string& gateway,
                                       std::vector<std::string> more) const {
        std::vector<std::string> all = {TAVLO_STORESIM,   "--demo", "--port", std::to_string(port_),
                                        "--card-gateway", gateway,  "--data", (folder / "day").string()};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    int port_;
    test::ServerProgram program_;
};

class StoreKillTest : public test::ServerCardDayTest {
protected:
    void SetUp() override {
        ServerCardDayTest::SetUp();
        // The tills of the demo store, which have its key already.
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("demo"), "store_id");
        defaults.setObject(std::string("demo"), "password");
        Encryption::getInstance().setPublicKey(storesim::CardCharges::publicKey());
        program = std::make_unique<StoreProgram>(folder.path, gateway.url());
        ASSERT_TRUE(program->start());
        Error error;
        ASSERT_TRUE(CommHelper::send(program->url(), std::string("u5"), XmlHelper::getXmlOpenStore("u5", "T1", {}),
                                     false, &error))
            << error.localizedDescription();
    }

    // The store server's copy of an order (its customerOrder element), "" when nothing.
    std::string serverCopy(const std::string& remoteId) {
        HttpRequest post;
        post.url = program->url();
        post.headers = {{"Content-Type", "text/xml"},
                        {"from", "demo"},
                        {"store", "demo"},
                        {"authorization", "demo"},
                        {"uid", "pad"}};
        post.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavloRequest><getOrder><remoteId>" + remoteId +
                    "</remoteId></getOrder></tavloRequest>";
        std::optional<HttpResponse> response = HttpClient::post(post);
        return response ? response->body : "";
    }

    DataFolder folder{"kill"};
    std::unique_ptr<StoreProgram> program; // charging at the gateway, which starts with the fixture
};

// The server is killed while the gateway takes a card's charge: its answer is lost. Started
// again, the server asks the gateway's detail list for the invoice before it charges again, and
// takes the charge the gateway has.
TEST_F(StoreKillTest, AChargeWhoseAnswerWasLostIsNotChargedAgain) {
    std::unique_ptr<Order> order = table("R1", 1100);
    order->addPayment(card("R1-P", 1100));
    gateway.script("Sale", Answer::ApproveWhenReleased);
    std::future<bool> lost = std::async(std::launch::async, [&] {
        ObjectContext till(DBHelper::sharedStore());
        Error error;
        return send(*order, &error, program->url(), &till);
    });
    for (int i = 0; i < 2000 && gateway.heldCount() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(gateway.heldCount(), 1u);
    program->kill();
    gateway.release();
    EXPECT_FALSE(lost.get()); // the till heard nothing
    for (int i = 0; i < 2000 && gateway.kept().empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(gateway.kept().size(), 1u); // the gateway has the charge

    ASSERT_TRUE(program->start());
    Error error;
    ASSERT_TRUE(send(*order, &error, program->url())) << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("Sale"), 1u);
    EXPECT_EQ(gateway.requestCount("TrxDetail"), 1u);
    ASSERT_EQ(gateway.kept().size(), 1u);
    const std::string kept = serverCopy("R1");
    EXPECT_NE(kept.find("<refNumber>" + gateway.kept()[0].invoice + "</refNumber>"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<hostData>" + gateway.kept()[0].reference + "</hostData>"), std::string::npos) << kept;
}

// A server killed leaves its temporary folders in its data folder, where its next start clears
// them, and a server stopped leaves none: nothing of it stays in the temporary folder.
TEST_F(StoreKillTest, AKilledServerLeavesNoTemporaryFoldersBehind) {
    program->kill();
    ASSERT_TRUE(program->start());
    program->stop();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path / "tmp"))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "day" / "scratch"));
}

// An order whose kitchen ticket goes to two printers, the server killed while it prints on the
// second, the first having taken its own: started again, the server prints the second printer's
// ticket once, saying on the paper that it may be a duplicate (it cannot tell whether the printer
// took it before the kill), and the first printer's not again.
TEST_F(StoreKillTest, AKillBetweenTwoKitchenPrintersPrintsTheSecondOnceMarkedAndNotTheFirst) {
    program->stop();
    test::LoopbackPrinter bar, grill; // the announcer's order: Bar, then Grill
    grill.stall();
    program = std::make_unique<StoreProgram>(
        folder.path / "kitchen", gateway.url(),
        std::vector<std::string>{"--printer", "bar=" + bar.url(), "--printer", "grill=" + grill.url()});
    ASSERT_TRUE(program->start());
    Error error;
    ASSERT_TRUE(
        CommHelper::send(program->url(), std::string("u5"), XmlHelper::getXmlOpenStore("u5", "T1", {}), false, &error))
        << error.localizedDescription();
    std::unique_ptr<Order> order = table("K1", 1100);
    for (const auto& [id, name, recipe] :
         {std::tuple{"K1-2", "Ribeye steak", "RC-RIBEYE"}, std::tuple{"K1-3", "House lager", "RC-LAGER"}}) {
        auto line = std::make_shared<Selection>();
        line->setRemoteId(std::string(id));
        line->setName(std::string(name));
        line->setRecipeId(std::string(recipe));
        line->setPrice(900);
        order->addSelection(line, nullptr);
    }
    std::future<bool> cut = std::async(std::launch::async, [&] {
        ObjectContext till(DBHelper::sharedStore());
        Error lost;
        return send(*order, &lost, program->url(), &till);
    });
    ASSERT_EQ(bar.jobs(1).size(), 1u);
    ASSERT_TRUE(grill.waitForConnections(1)); // printing on the grill, the bar's ticket out
    program->kill();
    cut.wait();
    grill.release(); // what the grill got before the kill prints

    ASSERT_TRUE(program->start());
    auto paper = [](const std::string& job) {
        printersim::TicketText text;
        std::string why;
        EXPECT_TRUE(printersim::decodeEscPos(job, text, &why)) << why;
        return text.text();
    };
    const std::vector<std::string> grillJobs = grill.jobs(2);
    ASSERT_EQ(grillJobs.size(), 2u);
    const std::string again = paper(grillJobs[1]);
    EXPECT_NE(again.find("CHECK KITCHEN - MAY BE DUPLICATE"), std::string::npos) << again;
    EXPECT_NE(again.find("Ribeye steak"), std::string::npos) << again;
    // Sent again, the order has nothing more for the kitchen.
    ASSERT_TRUE(send(*order, &error, program->url())) << error.localizedDescription();
    EXPECT_EQ(grill.jobs().size(), 2u);
    const std::vector<std::string> barJobs = bar.jobs();
    ASSERT_EQ(barJobs.size(), 1u);
    const std::string lager = paper(barJobs[0]);
    EXPECT_NE(lager.find("House lager"), std::string::npos) << lager;
    EXPECT_EQ(lager.find("MAY BE DUPLICATE"), std::string::npos) << lager;
}

// A day of several tills with the server killed at random and started again on its folder: each
// till sends every step of its orders (a payment by cash or card, a tip, a void and a payment
// again) until the server answers it, as a person sends again after a time-out. At the end the
// day is counted against the server and the gateway: orders lost, charges doubled, invoice
// numbers used twice, voids and tips missing at the gateway. Every count is none.
TEST_F(StoreKillTest, ADayOfSeveralTillsWithTheServerKilledAtRandomLosesNothing) {
    constexpr int kTills = 10, kOrders = 24;
    struct Paid {
        std::string order, payment;
        bool card = false, voided = false;
        long tip = 0;
    };
    std::mutex paidLock;
    std::vector<Paid> paid;
    std::atomic<bool> dayOver{false};
    std::atomic<int> unsent{0};

    auto till = [&](int number) {
        ObjectContext context(DBHelper::sharedStore());
        auto untilSent = [&](Order& order) {
            for (int i = 0; i < 3000; ++i) {
                Error error;
                if (send(order, &error, program->url(), &context)) return;
                std::this_thread::sleep_for(20ms);
            }
            ++unsent;
        };
        for (int n = 0; n < kOrders; ++n) {
            const int index = number * kOrders + n;
            const std::string id = "T" + std::to_string(number) + "-" + std::to_string(n);
            std::unique_ptr<Order> order = table(id, 1000 + index);
            const bool byCard = n % 2 == 0;
            std::shared_ptr<Payment> first = byCard ? card(id + "-P1", 1000 + index) : std::make_shared<Payment>();
            if (!byCard) {
                first->setRemoteId(id + "-P1");
                first->setType(Payment::kCash);
                first->setSubTotal(1000 + index);
            }
            order->addPayment(first);
            untilSent(*order);
            Paid record{id, id + "-P1", byCard, false, 0};
            if (byCard && n % 4 == 0) {
                first->setTip(100 + index);
                untilSent(*order);
                record.tip = 100 + index;
            }
            if (byCard && n % 3 == 0) {
                first->voidPayment(std::string("u5"));
                untilSent(*order);
                record.voided = true;
                std::shared_ptr<Payment> again = card(id + "-P2", 1000 + index);
                order->addPayment(again);
                untilSent(*order);
                std::lock_guard lock(paidLock);
                paid.push_back({id, id + "-P2", true, false, 0});
            }
            std::lock_guard lock(paidLock);
            paid.push_back(record);
        }
    };
    int kills = 0;
    std::thread killer([&] {
        std::mt19937 random(20261212);
        std::uniform_int_distribution<int> wait(50, 300);
        while (!dayOver) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait(random)));
            if (dayOver) break;
            program->kill();
            ++kills;
            if (!program->start()) break;
        }
    });
    std::vector<std::thread> tills;
    for (int number = 1; number <= kTills; ++number) tills.emplace_back(till, number);
    for (std::thread& t : tills) t.join();
    dayOver = true;
    killer.join();
    ASSERT_EQ(unsent, 0);

    // The server's copy of each payment: its invoice number, and whether it is voided.
    struct CopyPayment {
        std::string invoice;
        bool voided = false;
    };
    std::map<std::string, CopyPayment> copyPayments;
    int ordersLost = 0;
    std::set<std::string> orders;
    for (const Paid& p : paid) orders.insert(p.order);
    for (const std::string& order : orders) {
        XmlDocPtr reply = XmlHelper::parse(serverCopy(order));
        xmlNodePtr kept =
            reply ? XmlHelper::getFirstChildNode(xmlDocGetRootElement(reply.get()), "customerOrder") : nullptr;
        if (!kept) {
            ++ordersLost;
            continue;
        }
        for (xmlNodePtr payment : XmlHelper::getChildRun(kept, "payment"))
            copyPayments[XmlHelper::getAttributeValue(payment, "remoteId").value_or("")] = {
                XmlHelper::getNodeValue(reply.get(), payment, "refNumber").value_or(""),
                XmlHelper::getFirstChildNode(payment, "voidBy") != nullptr};
    }
    std::map<std::string, gatewaysim::KeptTransaction> byInvoice;
    int invoicesReused = 0, cardPayments = 0, voidsMissing = 0, tipsMissing = 0;
    const std::vector<gatewaysim::KeptTransaction> kept = gateway.kept();
    for (const gatewaysim::KeptTransaction& sale : kept)
        if (!byInvoice.emplace(sale.invoice, sale).second) ++invoicesReused;
    for (const Paid& p : paid) {
        auto payment = copyPayments.find(p.payment);
        if (payment == copyPayments.end()) {
            ++ordersLost; // a payment the till was told was taken
            continue;
        }
        if (!p.card) continue;
        ++cardPayments;
        auto sale = byInvoice.find(payment->second.invoice);
        if (p.voided && (sale == byInvoice.end() || !sale->second.voided)) ++voidsMissing;
        if (!p.voided && p.tip && (sale == byInvoice.end() || sale->second.tipCents != p.tip)) ++tipsMissing;
    }
    const int chargesDoubled = static_cast<int>(kept.size()) - cardPayments;
    std::printf("kill test: %d tills, %zu orders, %d card payments, %d kills: orders lost %d, charges doubled %d, "
                "invoice numbers reused %d, voids missing %d, tips missing %d\n",
                kTills, orders.size(), cardPayments, kills, ordersLost, chargesDoubled, invoicesReused, voidsMissing,
                tipsMissing);
    EXPECT_GT(kills, 0);
    EXPECT_EQ(ordersLost, 0);
    EXPECT_EQ(chargesDoubled, 0);
    EXPECT_EQ(invoicesReused, 0);
    EXPECT_EQ(voidsMissing, 0);
    EXPECT_EQ(tipsMissing, 0);
}

} // namespace
} // namespace tavlo
