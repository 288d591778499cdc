#pragma once

// The terminal program in a window on Xvfb, as a person uses it through xdotool: the program's
// window, a person who waits for what each click does, and where that person clicks on the pad's
// screens (found by laying the same screens out here).
#include "core/order/Order.h"
#include "core/order/Selection.h"
#include "core/session/Session.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/Bitmap.h"
#include "screens/pay/PayViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/StartupScreens.h"
#include "support/LocalStoreScope.h"
#include "support/StoreFixture.h"
#include "support/TempHome.h"
#include "support/ui/Golden.h"
#include "support/ui/Harness.h"
#include "support/ui/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::screens::programwindow {

using namespace ui;
using ui::test::Child;
using ui::test::XvfbDisplay;

inline const std::filesystem::path kProgram = std::filesystem::path(TAVLO_BINARY_DIR) / "src/app/tavlo";
inline const Size kPad{1024, 768};

inline Point centreInWindow(View& view) { return view.convertRect(view.bounds(), nullptr).center(); }

// Asks again and again, at most `seconds`, until the answer is true.
inline bool eventually(double seconds, const std::function<bool()>& check) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Why a person's use of the program cannot be played here; empty when it can.
inline std::string whyNoWindow(const XvfbDisplay& display) {
    if (!display.unavailable().empty()) return display.unavailable();
    if (ui::test::findProgram("xdotool").empty())
        return "xdotool is not installed (scripts/setup installs the package xdotool)";
    return "";
}

// The tests of the program in a window of a display of their own: the start-up screens
// registered, a home of its own and Xvfb in it; skipped, saying why, without a display or xdotool.
class TerminalWindowUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        registerStartupScreens();
        if (std::string why = whyNoWindow(display); !why.empty()) GTEST_SKIP() << why;
    }

    tavlo::test::TempHome home;
    const std::string folder = home.path().string();
    XvfbDisplay display{folder + "/xvfb.log"};
};

// The terminal program in a window of the display (its data in `data`), found by its title and
// given the keyboard (no window manager does); a person's clicks and typing go to it through
// xdotool.
class ProgramWindow {
public:
    ProgramWindow(const XvfbDisplay& display, const std::string& folder, std::vector<std::string> args,
                  const std::filesystem::path& data, std::vector<std::string> environment = {})
        : display_(display), folder_(folder),
          program_(std::move(args), withData(display, data, std::move(environment)), false, folder + "/tavlo.log") {
        if (!program_.started()) return;
        std::string found = xdo({"search", "--sync", "--onlyvisible", "--name", "^Tavlo$"});
        id = found.substr(0, found.find('\n'));
        if (!id.empty()) xdo({"windowfocus", "--sync", id});
    }
    // Why the window did not come: the program's output.
    std::string output() const { return ui::test::readFile(folder_ + "/tavlo.log"); }
    void click(Point at) {
        xdo({"mousemove", "--sync", "--window", id, std::to_string(int(at.x)), std::to_string(int(at.y)), "click",
             "1"});
    }
    void type(const std::string& text) { xdo({"type", "--delay", "40", text}); }
    std::optional<render::Bitmap> picture() const { return ui::test::windowPicture(display_, std::stoul(id)); }
    // Ends the program at once, as a crash or a power cut does: nothing of it runs on. False when
    // it had not ended after a while.
    bool kill() {
        program_.signal(SIGKILL);
        return program_.wait(30) >= 0;
    }

    std::string id; // empty when the window did not come

private:
    static std::vector<std::string> withData(const XvfbDisplay& display, const std::filesystem::path& data,
                                             std::vector<std::string> environment) {
        environment.push_back(display.environment());
        environment.push_back("TAVLO_HOME=" + data.string());
        // As on a machine with X11 alone: no runtime folder for a Wayland library to complain of.
        environment.push_back("XDG_RUNTIME_DIR=");
        return environment;
    }
    std::string xdo(std::vector<std::string> args) {
        return ui::test::xdotool(display_, std::move(args), folder_ + "/xdotool.log");
    }

    const XvfbDisplay& display_;
    std::string folder_;
    Child program_;
};

// Where a person clicks on the sign-in screen in the pad's window: the number field and Login.
struct SignInPlaces {
    Point number, login;
};

inline SignInPlaces signInPlaces() {
    tavlo::test::LocalStoreScope store;
    store.addStoreParam("HH_IGNORE_BROADCASTS", std::string("YES"));
    store.addThisTerminal("T0");
    store.save();
    ui::test::Harness h(DeviceIdiom::Tablet);
    auto login = InterfaceRegistry::shared().instantiate(kLoginInterface);
    h.show(std::make_shared<NavigationController>(login));
    auto& screen = dynamic_cast<LoginViewController&>(*login);
    return {centreInWindow(*screen.textNumber()), centreInWindow(*screen.btnLogin())};
}

// Where a person clicks in the pad's window once signed in. The orders main screen and the order
// screen sit in the split view's root pane (320 points wide), the menu beside the order in the
// detail pane (from x 321); both panes are laid out in code with fixed sizes, so these points
// follow from that layout. The pay screen's come from the pay screen laid out here (below).
struct OrderPlaces {
    Point plus{290, 22};       // the orders main screen's "+" (a quick sale)
    Point areas{160, 22};      // its middle segment, "Areas": the tables by area
    Point firstOrder{140, 68}; // the first row of its open orders
    Point table1{140, 141};    // "Table 1", the second table under the first area's header
    // The menu's first row: Combo 0, Item 0, Combo 1, Item 1, Combo 2, Item 2.
    Point item0{472, 137}, item1{668, 137}, item2{864, 137};
    Point send{45, 746};                  // the order screen's toolbar
    Point pay{198, 695}, close{277, 695}; // under its totals
    Point twenty, hundred, process;       // the pay screen's "$20", "$100" and "Process"
    Point alertOk{512, 437};              // "Ok" of a one-button alert in the middle of the window
};

// The pay screen's places, from the pay screen of a gateway terminal as the order screen presents
// it on the pad (a form sheet in the middle of the window), laid out here. Without a card host of
// its own it needs no card gateway handler, so nothing process-wide is left behind.
inline OrderPlaces orderPlaces() {
    OrderPlaces places;
    tavlo::test::StoreFixture store;
    store.buildSmallStore();
    registerPayScreens();
    Session session(store.context().get());
    session.setUserId(std::string("U-ANN"));
    session.setTerminalId(std::string("T1"));
    auto order = std::make_shared<Order>(store.context().get());
    auto line = std::make_shared<Selection>();
    line->setName(std::string("Item 0"));
    line->setPrice(455);
    order->addSelection(line, nullptr);
    std::shared_ptr<ViewController> pay = InterfaceRegistry::shared().instantiate(PayViewController::kInterfaceName);
    auto& screen = dynamic_cast<PayViewController&>(*pay);
    screen.setSession(&session);
    screen.setOrder(order);
    ui::test::Harness h(DeviceIdiom::Tablet);
    auto host = std::make_shared<ViewController>();
    h.show(host);
    auto sheet = std::make_shared<NavigationController>(pay);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    host->present(sheet, false);
    h.runUntilIdle();
    places.twenty = centreInWindow(h.viewWithText("$20"));
    places.hundred = centreInWindow(h.viewWithText("$100"));
    places.process = centreInWindow(h.viewWithText("Process"));
    return places;
}

// The program's window, used by a person who waits for what each click does: the window's
// picture changes and then holds still. What the click led to (an order at the store server, a
// line in the program's log) is waited for after each step.
class Person {
public:
    Person(ProgramWindow& window, std::string log) : window_(window), log_(std::move(log)) {}

    // Clicks and waits until the window shows the outcome; false when it never changed or never
    // held still.
    bool click(Point at) {
        std::optional<render::Bitmap> before = window_.picture();
        window_.click(at);
        return eventually(kPatience,
                          [&] {
                              std::optional<render::Bitmap> now = window_.picture();
                              return now && (!before || !(*now == *before));
                          }) &&
               settled();
    }
    // Waits until the window holds still: the same picture over half a second (a screen waiting
    // for the server shows its overlay until the answer comes, then what the answer led to).
    bool settled() {
        return eventually(kPatience, [&] {
            std::optional<render::Bitmap> first = window_.picture();
            for (int look = 0; first && look < 3; ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                std::optional<render::Bitmap> again = window_.picture();
                if (!again || !(*again == *first)) return false;
            }
            return first.has_value();
        });
    }
    bool logged(const std::string& text) const { return ui::test::readFile(log_).find(text) != std::string::npos; }
    std::string log() const { return ui::test::readFile(log_); }
    // Writes what the window shows under test-output; its path.
    std::string picture(const std::string& name) {
        std::optional<render::Bitmap> shown = window_.picture();
        return shown ? ui::test::writeTestPicture(*shown, name) : "(the window could not be read)";
    }

    static constexpr double kPatience = 30; // seconds at most for any one step; the sanitizers' build is slow

private:
    ProgramWindow& window_;
    std::string log_;
};

inline bool holds(const std::optional<std::string>& xml, const std::string& part) {
    return xml && xml->find(part) != std::string::npos;
}

// Where a person clicks in the demo restaurant (storesim --demo), on the pad: the administration
// screen's Open Store and its two alerts, its Orders button; the lunch menu's Harbour burger, its
// doneness and its side (fries) in the prompts over the menu, the Drinks menu and its Draught
// lager.
struct DemoPlaces {
    Point openStore{160, 110}, confirmYes{584, 427}, openedOk{512, 418}, orders{52, 746};
    Point tableAreas{160, 22}, table1{120, 90};
    Point burger{570, 137}, mediumRare{400, 228}, moreFries{738, 184};
    Point drinks{450, 74}, lager{373, 137};
    Point credit{664, 96}, cardNumber{580, 467}, cardExpiry{472, 513}; // on the pay screen
};

// The program's environment in a time zone where it is about noon now: the demo offers its lunch
// menu (before four in the afternoon) beside the drinks, whatever the time of the test.
inline std::string lunchTimeZone() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    int east = 12 - utc.tm_hour; // hours ahead of UTC
    if (east > 14) east -= 24;
    if (east < -12) east += 24;
    return "TZ=LUNCH" + std::to_string(-east); // POSIX counts the hours behind UTC
}

} // namespace tavlo::screens::programwindow
