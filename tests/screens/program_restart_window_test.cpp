// The terminal program in a window on Xvfb, killed while the store server charges a card at a
// card gateway that holds its answer, and started again on the same data: the person signing in
// is told what became of the order, once, and the closed list shows it at once. What the program's
// store holds, what the store server and the gateway got and what the window shows are read.
// Skipped, with the reason, where Xvfb or xdotool is missing or Xvfb cannot start.
#include "CardGateway.h"
#include "DemoRestaurant.h"
#include "DemoStore.h"
#include "ProgramWindow.h"
#include "StoreServer.h"
#include "core/session/LocalStoreModel.h"
#include "core/util/Utils.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "platform/ui/render/FingerprintContext.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/Alerts.h"
#include "screens/common/ScreenKit.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::screens {
namespace {

using namespace programwindow;

// Part of a picture; none when the part is not wholly in it.
render::Bitmap crop(const render::Bitmap& picture, const Rect& rect) {
    const int left = static_cast<int>(rect.minX()), top = static_cast<int>(rect.minY());
    if (left < 0 || top < 0 || rect.width() <= 0 || rect.height() <= 0 || rect.maxX() > picture.width() ||
        rect.maxY() > picture.height())
        return {};
    render::Bitmap part(static_cast<int>(rect.width()), static_cast<int>(rect.height()));
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            for (int channel = 0; channel < 4; ++channel)
                part.rgba()[(y * part.width() + x) * 4 + channel] =
                    picture.rgba()[((top + y) * picture.width() + left + x) * 4 + channel];
    return part;
}

// An alert with one button as the terminal shows it on the pad: what its box holds (its title,
// message and button, without the edges, which show what lies below), where that is in the window
// and where its button is.
struct DrawnAlert {
    render::Bitmap inside;
    Rect rect;
    Point button;
};

DrawnAlert drawnAlert(const std::string& title, const std::string& message, const std::string& button) {
    ui::test::Harness h(DeviceIdiom::Tablet);
    h.show(std::make_shared<ViewController>());
    showAlert(nullptr, title, message, {button});
    render::FingerprintContext context;
    render::Renderer renderer(context);
    renderer.drawScreen(h.app());
    Rect shown;
    for (const render::HitRegion& region : renderer.hitRegions())
        if (region.name == button) shown = region.rect;
    EXPECT_FALSE(shown.isEmpty()) << "the alert's button \"" << button << "\" was not drawn";
    // The box is in the middle of the window; its button is at the foot of what it holds, as far
    // from the box's edge as the title is from its top.
    const Rect inside{shown.minX(), kPad.height - shown.maxY(), shown.width(), 2 * shown.maxY() - kPad.height};
    return {crop(render::snapshot(h.window(), kPad), inside), inside, shown.center()};
}

// How many times the part is in the text.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// True when the picture is white all over: nothing is drawn there.
bool blank(const render::Bitmap& picture) {
    return std::all_of(picture.rgba().begin(), picture.rgba().end(), [](uint8_t channel) { return channel == 255; });
}

// Where the orders list on the pad draws the name and the total of the order in its first row:
// the part of the window from the name to the total.
const Rect kFirstRowText{20, 47, 272, 25};

// That part of the window as the list draws an order's name and total there, on the row's colour.
render::Bitmap drawnFirstRow(const std::string& name, const std::string& total, const Color& background) {
    ui::test::Harness h(DeviceIdiom::Tablet);
    auto screen = std::make_shared<ViewController>();
    h.show(screen);
    auto row = std::make_shared<View>(Rect{0, 44, 320, 50});
    row->setBackgroundColor(background);
    screen->view()->addSubview(row);
    kit::addPlainLabel(*row, Rect(20, 3, 180, 25), {.font = Font::system(18)})->setText(name);
    auto shownTotal = kit::addPlainLabel(*row, Rect(192, 3, 100, 25), {.font = Font::boldSystem(12)});
    shownTotal->setText(total);
    shownTotal->setTextAlignment(TextAlignment::Right);
    shownTotal->setTextColor(Color::blue());
    return crop(render::snapshot(h.window(), kPad), kFirstRowText);
}

// The program's store, read while the program is not running.
std::shared_ptr<ObjectStore> programStore(const std::filesystem::path& data) {
    Error error;
    std::shared_ptr<ObjectStore> store =
        ObjectStore::open(LocalStoreModel::build(), data / "TavloMobile.sqlite", &error);
    EXPECT_TRUE(store) << error.localizedDescription();
    return store;
}

TEST_F(TerminalWindowUnderXvfb, AnOrderPaidWhileTheTerminalWasKilledIsToldAtTheSignInAndListedAtOnce) {
    const SignInPlaces signIn = signInPlaces();
    const OrderPlaces at = orderPlaces();
    const DemoPlaces demoAt;
    // The orders main screen's Logout and its third segment, "Closed".
    const Point logout{48, 22}, closedList{230, 22};

    // The demo restaurant as ./run serves it, its day closed; the card gateway holds its answer
    // to the sale.
    test::DemoRestaurant restaurant;
    gatewaysim::CardGateway& gateway = restaurant.gateway;
    storesim::StoreServer& server = restaurant.server;
    const std::filesystem::path data = home.path() / "terminal";
    const std::filesystem::path log = data / "system.log";
    const std::vector<std::string> program{kProgram.string(), "--demo-gateway", server.url()};

    std::string remoteId;
    {
        ProgramWindow window(display, folder, program, data, {lunchTimeZone()});
        ASSERT_FALSE(window.id.empty()) << window.output();
        Person person(window, log.string());
        ASSERT_TRUE(eventually(Person::kPatience, [&] { return person.logged("*** Ready for Login!"); }))
            << window.output();
        ASSERT_TRUE(person.settled());

        // The manager opens the day and takes a quick sale: a lager, paid by a card typed in.
        window.click(signIn.number);
        window.type(std::to_string(storesim::DemoStore::kManagerNumber));
        ASSERT_TRUE(person.click(signIn.login)) << person.picture("restart_window_signing_in");
        ASSERT_TRUE(eventually(Person::kPatience, [&] { return person.logged("*** User: Sam Rivera"); }))
            << person.log();
        ASSERT_TRUE(person.click(demoAt.openStore)) << person.picture("restart_window_open_store");
        ASSERT_TRUE(person.click(demoAt.confirmYes)) << person.picture("restart_window_opening");
        ASSERT_TRUE(eventually(Person::kPatience, [&] { return server.dayOpen(); }));
        ASSERT_TRUE(person.click(demoAt.openedOk)) << person.picture("restart_window_opened");
        ASSERT_TRUE(person.click(demoAt.orders)) << person.picture("restart_window_orders");
        ASSERT_TRUE(person.click(at.plus)) << person.picture("restart_window_quick_sale");
        ASSERT_TRUE(person.click(demoAt.drinks)) << person.picture("restart_window_drinks");
        ASSERT_TRUE(person.click(demoAt.lager)) << person.picture("restart_window_lager");
        ASSERT_TRUE(person.click(at.pay)) << person.picture("restart_window_pay");
        ASSERT_TRUE(eventually(Person::kPatience, [&] { return server.orderRemoteIds().size() == 1; }))
            << "paying sends the order first; " << person.log();
        remoteId = server.orderRemoteIds().front();
        ASSERT_TRUE(person.click(demoAt.credit)) << person.picture("restart_window_credit");
        window.click(demoAt.cardNumber);
        window.type("4111111111111111");
        window.click(demoAt.cardExpiry);
        window.type("1230");
        ASSERT_TRUE(person.settled());
        person.picture("restart_window_card_typed");

        // Process: the store server charges the card at the gateway, which holds its answer; the
        // terminal is killed 3 s in.
        gateway.script("Sale", gatewaysim::Answer::ApproveWhenReleased);
        const auto processed = std::chrono::steady_clock::now();
        window.click(at.process);
        ASSERT_TRUE(eventually(Person::kPatience, [&] { return gateway.heldCount() == 1; })) << person.log();
        std::this_thread::sleep_until(processed + std::chrono::seconds(3));
        person.picture("restart_window_charging");
        ASSERT_TRUE(window.kill());
    }
    // The killed terminal's store: the hand-over written down, the order open.
    std::string name;
    {
        ObjectContext killed(programStore(data));
        EXPECT_EQ(killed.fetchAll("OrderHandOver").size(), 1u);
        ManagedObjectPtr order = killed.fetchFirst("Order", "remoteId == %@", remoteId);
        ASSERT_TRUE(order);
        name = order->text("name").value_or("");
        EXPECT_FALSE(order->date("closed"));
    }

    // The gateway lets go: the store server has the card charged once and closes the order.
    gateway.release();
    EXPECT_TRUE(eventually(Person::kPatience, [&] { return holds(server.order(remoteId), "<closed>true</closed>"); }))
        << server.order(remoteId).value_or("no order");
    ASSERT_EQ(gateway.kept().size(), 1u);
    EXPECT_EQ(occurrences(server.order(remoteId).value_or(""), "<payment "), 1u) << server.order(remoteId).value_or("");
    const int32_t amount = static_cast<int32_t>(gateway.kept()[0].amountCents);

    // Started again on the same data: the manager signs in and is told what became of the order.
    const DrawnAlert told =
        drawnAlert("Alert",
                   "Order " + name + " was with the store server when the terminal stopped: its payment of " +
                       Utils::formatCurrency(amount) + " was taken and the order is closed",
                   "Ok");
    {
        std::filesystem::create_directory(folder + "/again");
        // What the program logs from the point it has reached now.
        auto loggedSince = [&](size_t from, const std::string& text) {
            const std::string now = ui::test::readFile(log.string());
            return now.find(text, now.size() < from ? 0 : from) != std::string::npos;
        };
        const size_t started = ui::test::readFile(log.string()).size();
        ProgramWindow window(display, folder + "/again", program, data, {lunchTimeZone()});
        ASSERT_FALSE(window.id.empty()) << window.output();
        Person person(window, log.string());
        ASSERT_TRUE(eventually(Person::kPatience, [&] { return loggedSince(started, "*** Ready for Login!"); }))
            << window.output();
        ASSERT_TRUE(person.settled());
        auto signInAgain = [&](const std::string& picture) {
            const size_t from = ui::test::readFile(log.string()).size();
            window.click(signIn.number);
            window.type(std::to_string(storesim::DemoStore::kManagerNumber));
            ASSERT_TRUE(person.click(signIn.login)) << person.picture(picture);
            ASSERT_TRUE(eventually(Person::kPatience, [&] { return loggedSince(from, "*** User: Sam Rivera"); }))
                << person.log();
            ASSERT_TRUE(person.settled());
        };
        ASSERT_NO_FATAL_FAILURE(signInAgain("restart_window_signing_in_again"));
        std::optional<render::Bitmap> shown = window.picture();
        ASSERT_TRUE(shown) << "the window could not be read";
        const std::string picture = ui::test::writeTestPicture(*shown, "restart_window_told");
        EXPECT_TRUE(ui::test::picturesMatch(crop(*shown, told.rect), told.inside, "restart_window_told_alert"))
            << "the window shows " << picture;

        // Answered, nothing more is over the screen (the list is no longer dimmed), and the open
        // list has no order.
        ASSERT_TRUE(person.click(told.button)) << person.picture("restart_window_told_seen");
        shown = window.picture();
        ASSERT_TRUE(shown) << "the window could not be read";
        const std::string open = ui::test::writeTestPicture(*shown, "restart_window_open_list");
        EXPECT_TRUE(blank(crop(*shown, kFirstRowText))) << "the window shows " << open;
        EXPECT_EQ(shown->colorAt(160, 400), Color::white()) << "the window shows " << open;

        // The closed list shows the order at once.
        ASSERT_TRUE(person.click(closedList)) << person.picture("restart_window_closing_list");
        shown = window.picture();
        ASSERT_TRUE(shown) << "the window could not be read";
        const std::string closed = ui::test::writeTestPicture(*shown, "restart_window_closed_list");
        // The row's colour, between the name and the total.
        const render::Bitmap row = drawnFirstRow(name, Utils::formatCurrency(amount), shown->colorAt(150, 50));
        EXPECT_TRUE(ui::test::picturesMatch(crop(*shown, kFirstRowText), row, "restart_window_closed_row"))
            << "the window shows " << closed;

        // Told once: signed out and in again, nothing is said.
        ASSERT_TRUE(person.click(logout)) << person.picture("restart_window_signing_out");
        ASSERT_NO_FATAL_FAILURE(signInAgain("restart_window_signing_in_once_more"));
        shown = window.picture();
        ASSERT_TRUE(shown) << "the window could not be read";
        const std::string again = ui::test::writeTestPicture(*shown, "restart_window_signed_in_once_more");
        EXPECT_EQ(shown->colorAt(160, 400), Color::white()) << "the window shows " << again;
    }
    EXPECT_EQ(gateway.kept().size(), 1u) << "charged once";
    ObjectContext after(programStore(data));
    EXPECT_EQ(after.fetchAll("OrderHandOver").size(), 0u);
    ManagedObjectPtr order = after.fetchFirst("Order", "remoteId == %@", remoteId);
    ASSERT_TRUE(order);
    EXPECT_TRUE(order->date("closed"));
    EXPECT_EQ(after.fetchAll("Payment").size(), 1u);
}

} // namespace
} // namespace tavlo::screens
