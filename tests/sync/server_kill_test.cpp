// The store server's program, as ./run starts it on its data folder, killed in the middle of a
// day (as a crash kills it) and started again on the folder: the tills' sends that went without
// an answer are sent again, and nothing is lost or charged twice.
#include "ServerCardDay.h"
#include "core/session/DBHelper.h"
#include "platform/foundation/UserDefaults.h"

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
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
    StoreProgram(const std::filesystem::path& folder, const std::string& gateway) : port_(freePort()) {
        std::filesystem::create_directories(folder / "tmp");
        args_ = {TAVLO_STORESIM,   "--demo", "--port", std::to_string(port_),
                 "--card-gateway", gateway,  "--data", (folder / "day").string()};
        for (char** variable = environ; *variable; ++variable) env_.emplace_back(*variable);
        // Its own settings folder, which a kill leaves behind, lies in the test's.
        env_.push_back("TMPDIR=" + (folder / "tmp").string());
    }
    ~StoreProgram() { kill(); }
    StoreProgram(const StoreProgram&) = delete;
    StoreProgram& operator=(const StoreProgram&) = delete;

    // Starts it and waits until it listens; false when it ended instead.
    bool start() {
        int out[2];
        if (::pipe(out) != 0) return false;
        std::vector<char*> argv, envp;
        for (std::string& arg : args_) argv.push_back(arg.data());
        for (std::string& variable : env_) envp.push_back(variable.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, output_))
            if (std::string(line).find(" listening on ") != std::string::npos) return true;
        return false;
    }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (output_) std::fclose(output_);
        output_ = nullptr;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_;
    std::vector<std::string> args_, env_;
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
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

    // What the store server holds of an order (its customerOrder element), "" when nothing.
    std::string held(const std::string& remoteId) {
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
    const std::string kept = held("R1");
    EXPECT_NE(kept.find("<refNumber>" + gateway.kept()[0].invoice + "</refNumber>"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<hostData>" + gateway.kept()[0].reference + "</hostData>"), std::string::npos) << kept;
}

} // namespace
} // namespace tavlo
