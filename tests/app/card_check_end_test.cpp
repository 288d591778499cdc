// The terminal program ended while its start-up check still waits for the card gateway's answer
// about a charge whose answer never came: as a headless start ends once its first screen is
// drawn, and as a person closes the window then. The end waits for the answer, stores it and
// exits cleanly; the next start finds nothing left to ask.
#include "CardGateway.h"
#include "core/session/LastStop.h"
#include "payments/CardAttempts.h"
#include "payments/LarchHandler.h"
#include "support/LiteTill.h"
#include "support/LocalStoreScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace tavlo {
namespace {

const std::filesystem::path kProgram = std::filesystem::path(TAVLO_BINARY_DIR) / "src/app/tavlo";

// Asks again until the answer is true, at most `seconds`.
bool eventually(double seconds, const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(TerminalProgramCardCheck, TheEndWaitsForTheStartUpChecksAnswerAndExitsCleanly) {
    test::LocalStoreScope store;
    // A reply held longer than any machine takes to draw the first screen.
    gatewaysim::CardGateway gateway{gatewaysim::CardGateway::Options{"merchant1", "secret", 120}};
    gateway.start();
    const HostConfig config = {{"HOST_LARCH_CAPTURE_URL", gateway.captureUrl()},
                               {"HOST_LARCH_DETAILS_URL", gateway.detailsUrl()},
                               {"HOST_LARCH_USER", "merchant1"},
                               {"HOST_LARCH_PASSWORD", "secret"},
                               {"HOST_LARCH_RP", "42"},
                               {"HOST_LARCH_SETTLE_TZ_ABBREV", "UTC"},
                               {"HOST_LARCH_READ_TIMEOUT", "120"}};
    test::makeLiteTill(*store.context(), config);
    ManagedObjectPtr day = store->insert("StoreBatch");
    day->setValue("remoteId", std::string("DAY-1"));
    day->setValue("openedOn", Date::now().wholeSecondsDate());
    store.save();

    // A sale the gateway carried out and whose answer was lost: the till stopped there.
    {
        LarchHandler cards(store.context().get());
        Error error;
        ASSERT_GT(cards.openBatch(config, Date::now(), &error), 0) << error.localizedDescription();
        std::shared_ptr<PaymentTransaction> sale = cards.newTransaction(config, &error);
        ASSERT_TRUE(sale) << error.localizedDescription();
        sale->setValue("1250", "SUB_TOTAL");
        sale->setValue("4111111111111111", "NUMBER");
        sale->setValue("2811", "EXP_DATE");
        gateway.script("Sale", gatewaysim::Answer::ApproveUnanswered);
        EXPECT_FALSE(cards.sale(*sale, config, &error));
    }
    ASSERT_EQ(store->fetchAll(CardAttempts::kEntity).size(), 1u);
    store.reopen([&] {
        gateway.script("TrxDetail", gatewaysim::Answer::ApproveWhenReleased);
        const std::filesystem::path firstScreen = store.home().path() / "first-screen.png";
        test::CommandRun run;
        std::thread program([&] { run = test::runTerminalHeadless(kProgram, store.home().path()); });
        // The first screen drawn, the program ends while the check's question is held.
        const bool held =
            eventually(120, [&] { return gateway.heldCount() == 1 && std::filesystem::exists(firstScreen); });
        gateway.release();
        program.join();
        ASSERT_TRUE(held) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(store.home().path() / LastStop::kMarkerName)) << "a clean end";
    });
    EXPECT_TRUE(store->fetchAll(CardAttempts::kEntity).empty()) << "the check's answer was not stored";
    EXPECT_EQ(store->fetchAll("Transaction").size(), 1u);
}

} // namespace
} // namespace tavlo
