// The demo's programs as ./run starts them on one data folder, ended and started again: a person
// trying the demo the day after finds it as it was. The card gateway goes on with its charges,
// references and open batch; the printers come back where the terminal and the store server print
// (or, when a port is taken, the store tells the terminal where they went); and each data folder
// is a till of its own (a till keeps the id it has: IDBroker's own tests).
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "sync/exchange/CommHelper.h"
#include "sync/storeload/OperationSynchStore.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

const std::filesystem::path kBuild = TAVLO_BINARY_DIR;

// The demo's card gateway as ./run starts it on the data folder `home`.
test::ServerProgram demoGateway(const std::filesystem::path& home) {
    return test::ServerProgram({TAVLO_GATEWAYSIM, "--port", "0", "--user", "demo", "--password", "demo", "--data",
                                (home / "gatewaysim").string(), "--port-file",
                                (home / "gatewaysim" / "port").string()});
}

// The demo's printers, card gateway and store server as ./run starts them on the data folder
// `home`: the printers first, whose addresses the store server is given.
class DemoPrograms {
public:
    explicit DemoPrograms(std::filesystem::path home) : home_(std::move(home)), gateway_(demoGateway(home_)) {
        for (const auto& [name, shown] : {std::pair{"grill", "Grill"}, {"bar", "Bar"}, {"receipt", "Receipt"}})
            printers_[name] = std::make_unique<test::ServerProgram>(std::vector<std::string>{
                TAVLO_PRINTERSIM, "--name", shown, "--out", (home_ / "printed.txt").string(), "--port-file",
                (home_ / "printersim" / (std::string(name) + ".port")).string()});
    }

    // Starts them all; false when one did not start.
    bool start() {
        std::vector<std::string> store = {TAVLO_STORESIM, "--demo",
                                          "--port",       "0",
                                          "--data",       (home_ / "storesim").string(),
                                          "--port-file",  (home_ / "storesim" / "port").string()};
        for (auto& [name, printer] : printers_) {
            if (!printer->start()) return false;
            store.insert(store.end(), {"--printer", name + "=" + printer->address()});
        }
        if (!gateway_.start()) return false;
        store.insert(store.end(), {"--card-gateway", gateway_.address()});
        // Its own settings folder lies in the test's.
        std::filesystem::create_directories(home_ / "tmp");
        store_ = std::make_unique<test::ServerProgram>(store,
                                                       std::vector<std::string>{"TMPDIR=" + (home_ / "tmp").string()});
        return store_->start();
    }
    // Ends them as ./run does when the window is closed.
    void stop() {
        if (store_) store_->stop();
        gateway_.stop();
        for (auto& [name, printer] : printers_) printer->stop();
    }

    std::string storeUrl() const { return store_->address(); }
    std::string printer(const std::string& name) const { return printers_.at(name)->address(); }

private:
    std::filesystem::path home_;
    std::map<std::string, std::unique_ptr<test::ServerProgram>> printers_;
    test::ServerProgram gateway_;
    std::unique_ptr<test::ServerProgram> store_;
};

// The terminal program on the data folder with no display: it loads the store when it holds none
// and ends at its first screen.
test::CommandRun terminal(const std::filesystem::path& dataFolder, const std::string& storeUrl) {
    return test::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TAVLO_HOME='" + dataFolder.string() +
                            "' '" + (kBuild / "src/app/tavlo").string() + "' --demo-gateway " + storeUrl + " 2>&1");
}

// ---- the card gateway ----

// The text of the first element `name` in the text, "" when there is none.
std::string elementText(const std::string& text, const std::string& name) {
    const size_t start = text.find("<" + name + ">");
    if (start == std::string::npos) return "";
    const size_t from = start + name.size() + 2;
    return text.substr(from, text.find("</" + name + ">", from) - from);
}

// A form-encoded request to the gateway's `path` with the demo's credentials; the reply's body.
std::string ask(const std::string& gateway, const std::string& path, const std::string& form) {
    HttpRequest post;
    post.url = gateway + path;
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    post.body = "UserName=demo&Password=demo&" + form;
    std::optional<HttpResponse> response = HttpClient::post(post);
    return response ? response->body : "";
}

std::string sale(const std::string& gateway, const std::string& invoice) {
    return ask(gateway, "/capture",
               "TransType=Sale&CardNum=4111111111111111&ExpDate=1230&Amount=12.50&InvNum=" + invoice);
}

// The gateway's detail list: for each reference, its void and settle flags ("voided settled": "1 0").
std::map<std::string, std::string> listed(const std::string& gateway) {
    const std::string list =
        replaceAll(replaceAll(ask(gateway, "/details", "TransType=Sale"), "&lt;", "<"), "&gt;", ">");
    std::map<std::string, std::string> out;
    const std::regex entry("<TrxDetailCard>.*?</TrxDetailCard>");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::string card = it->str();
        out[elementText(card, "TRX_HD_Key")] =
            elementText(card, "Void_Flag_CH") + " " + elementText(card, "Settle_Flag_CH");
    }
    return out;
}

TEST(DemoRestart, TheCardGatewayGoesOnWithItsChargesAndItsOpenBatch) {
    test::TempHome home;
    test::ServerProgram gateway = demoGateway(home.path());
    ASSERT_TRUE(gateway.start());
    const std::string first = elementText(sale(gateway.address(), "1"), "PNRef");
    const std::string second = elementText(sale(gateway.address(), "2"), "PNRef");
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);

    // It crashes (what it approved was kept before it answered) and is started again.
    const std::string address = gateway.address();
    gateway.stop(SIGKILL);
    ASSERT_TRUE(gateway.start());
    EXPECT_EQ(gateway.address(), address) << "where the store's card host says it is";

    // The void hits the first sale, not another guest's.
    const std::string voided = ask(address, "/capture", "TransType=Void&PNRef=" + first);
    EXPECT_EQ(elementText(voided, "Result"), "0") << voided;
    EXPECT_EQ(elementText(voided, "PNRef"), first);
    // A new sale gets a reference never given before.
    const std::string third = elementText(sale(address, "3"), "PNRef");
    EXPECT_FALSE(third.empty());
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    // The close settles the day's open charges, from before the restart and after.
    const std::string close = ask(address, "/capture", "TransType=CaptureAll");
    EXPECT_EQ(elementText(close, "Result"), "0") << close;
    auto flags = [](const std::map<std::string, std::string>& list, const std::string& reference) {
        auto it = list.find(reference);
        return it == list.end() ? std::string("not listed") : it->second;
    };
    std::map<std::string, std::string> list = listed(address);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(flags(list, first).starts_with("1 ")) << "voided: " << flags(list, first);
    EXPECT_EQ(flags(list, second), "0 1");
    EXPECT_EQ(flags(list, third), "0 1");

    // Ended as ./run ends it, it still holds the day.
    gateway.stop();
    ASSERT_TRUE(gateway.start());
    EXPECT_EQ(listed(gateway.address()), list);
}

// ---- the printers ----

// The receipt printer's address the terminal of the data folder holds in its store.
std::optional<std::string> receiptPrinterOf(const std::filesystem::path& folder) {
    ObjectContext store(DBHelper::sharedStore());
    const std::optional<std::string> device =
        UserDefaults(folder / UserDefaults::kFileName).stringForKey(IDBroker::kDeviceIdKey);
    std::optional<std::string> url =
        Parameters::terminalText(Parameter::PrinterUrl, DBHelper::getTerminalId(device, &store), &store);
    DBHelper::closeSharedStore();
    return url;
}

// What the printers wrote to the data folder's printed.txt once it holds `text` (or has not
// for ten seconds: a printer writes a job down once its sender has ended it).
std::string printedOnceItHolds(const std::filesystem::path& folder, const std::string& text) {
    std::string printed;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        std::ifstream in(folder / "printed.txt");
        printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (printed.find(text) != std::string::npos) break;
    }
    return printed;
}

// The terminal asks the store server to print a line at its receipt printer, as it does a receipt.
void printAtTheTill(const std::string& storeUrl, const std::string& printerUrl, const std::string& line) {
    Error error;
    EXPECT_TRUE(
        CommHelper::send(storeUrl, std::string("U-MANAGER"), XmlHelper::getXmlPrint({line}, printerUrl), false, &error))
        << error.localizedDescription();
}

// A socket that holds the port on 127.0.0.1, as another program may take it meanwhile.
struct PortTaken {
    explicit PortTaken(int port) {
        // Taken as a program takes it, whatever connections of the printer's last run linger.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        taken =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    }
    ~PortTaken() { ::close(fd); }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    bool taken = false;
};

TEST(DemoRestart, AReceiptAfterARestartReachesThePrinter) {
    test::TempHome home;
    auto demo = std::make_unique<DemoPrograms>(home.path());
    ASSERT_TRUE(demo->start());
    test::CommandRun first = terminal(home.path(), demo->storeUrl());
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string receipt = demo->printer("receipt");
    ASSERT_EQ(receiptPrinterOf(home.path()), receipt);

    // The next day: the printers come back where the terminal prints.
    demo->stop();
    ASSERT_TRUE(demo->start());
    EXPECT_EQ(demo->printer("receipt"), receipt);
    test::CommandRun second = terminal(home.path(), demo->storeUrl());
    ASSERT_EQ(second.status, 0) << second.output;
    ASSERT_EQ(receiptPrinterOf(home.path()), receipt);
    printAtTheTill(demo->storeUrl(), receipt, "The next day's receipt");
    EXPECT_NE(printedOnceItHolds(home.path(), "The next day's receipt").find("==== Receipt, "), std::string::npos);

    // Another program has taken the receipt printer's port: it moves, and the terminal's next
    // store sync brings it the new address.
    demo->stop();
    PortTaken other(std::stoi(receipt.substr(receipt.rfind(':') + 1)));
    ASSERT_TRUE(other.taken);
    ASSERT_TRUE(demo->start());
    const std::string moved = demo->printer("receipt");
    ASSERT_NE(moved, receipt);
    {
        OperationSynchStore sync(demo->storeUrl(), "demo", "demo", false, std::nullopt, 10, false,
                                 DBHelper::sharedStore());
        sync.main();
        EXPECT_TRUE(sync.succeeded());
        DBHelper::closeSharedStore();
    }
    ASSERT_EQ(receiptPrinterOf(home.path()), moved);
    printAtTheTill(demo->storeUrl(), moved, "A receipt on the moved printer");
    EXPECT_NE(printedOnceItHolds(home.path(), "A receipt on the moved printer").find("A receipt on the moved printer"),
              std::string::npos);
}

// ---- the tills ----

// The name of the till the data folder's terminal is in the store it loaded ("Till 2").
std::string tillOf(const std::filesystem::path& folder) {
    const char* before = std::getenv("TAVLO_HOME");
    const std::string restored = before ? before : "";
    setenv("TAVLO_HOME", folder.c_str(), 1);
    std::string name;
    {
        ObjectContext store(DBHelper::sharedStore());
        const std::optional<std::string> device =
            UserDefaults(folder / UserDefaults::kFileName).stringForKey(IDBroker::kDeviceIdKey);
        if (ManagedObjectPtr till = DBHelper::getTerminal(device, &store)) name = till->text("name").value_or("");
    }
    DBHelper::closeSharedStore();
    setenv("TAVLO_HOME", restored.c_str(), 1);
    return name;
}

TEST(DemoRestart, TwoDataFoldersAreTwoTills) {
    test::TempHome home;
    DemoPrograms demo(home.path() / "demo");
    ASSERT_TRUE(demo.start());
    const std::filesystem::path till = home.path() / "till", training = home.path() / "training";
    for (const std::filesystem::path& folder : {till, training}) {
        test::CommandRun run = terminal(folder, demo.storeUrl());
        ASSERT_EQ(run.status, 0) << run.output;
    }
    EXPECT_EQ(tillOf(till), "Till 1");
    EXPECT_EQ(tillOf(training), "Till 2");
}

} // namespace
} // namespace tavlo
