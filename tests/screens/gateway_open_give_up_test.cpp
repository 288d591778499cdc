// Opening an order on a terminal that is not its own till reads the order from the store gateway
// (the loopback store server, listed as "Back office"), which here holds its answer. The read
// changes nothing, so after a few seconds the wait offers Cancel: pressed, the person is back on the
// screen the order was opened from, the window's loop having run all along, and the answer that
// comes later opens nothing and says nothing. Phone and pad.
#include "NamedGateway.h"
#include "OrderScreenTerminal.h"
#include "RunUntil.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/WaitedCall.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;

TEST(GatewayOpenGiveUp, OpeningAnOrderCanBeGivenUpAndTheLateAnswerOpensNothing) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        const bool phone = idiom == DeviceIdiom::Phone;
        SCOPED_TRACE(phone ? "phone" : "pad");
        test::OrderScreenTerminal t(false, idiom);
        // The terminal would wait the store's 30 seconds for the order.
        test::NamedGateway gateway(t.store, "30000");
        std::shared_ptr<Order> stored = t.storedOrder({t.line("Fries", 300)});
        Error error;
        ASSERT_TRUE(
            OrderHandler::getInstance()->sendOrder(*stored, std::string("U-ANN"), t.store.context().get(), &error))
            << error.localizedDescription();

        gateway.server.setFault("getOrder", Fault::HoldUntilReleased, 1);
        OrderViewController& waiting = t.open(std::string("O-1"), std::string("L1"));
        // Waited for without running the window's loop, which moves the test's clock on.
        for (int tries = 0; tries < 2000 && gateway.server.heldCount() == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(gateway.server.heldCount(), 1u) << "the order is asked";
        const int before = gateway.waited();
        ASSERT_GE(before, 0) << "the wait names the gateway and counts";
        t.h.advance(WaitedCall::kGiveUpOfferedAfter - 1);
        EXPECT_THROW(t.h.tap("Cancel"), ui::test::HarnessError) << "not offered at once";
        t.h.advance(1);
        EXPECT_EQ(gateway.waited(), before + static_cast<int>(WaitedCall::kGiveUpOfferedAfter))
            << "the window's loop kept running";
        const render::Bitmap offered = t.picture();
        if (phone) EXPECT_TRUE(ui::test::matchesGolden(offered, "order_open_give_up_phone"));
        else ui::test::writeTestPicture(offered, "order_open_give_up_pad");

        t.h.tap("Cancel");
        EXPECT_FALSE(ActivityIndicator::overlay());
        EXPECT_FALSE(t.onScreen()) << "no order screen without its order";
        EXPECT_EQ(t.navigation->topViewController(), t.host.get()) << "back where the order was opened";
        EXPECT_EQ(waiting.order(), nullptr);

        // The answer comes after all: it opens nothing and says nothing.
        gateway.server.release();
        ASSERT_TRUE(test::runUntil(t.h, [&] { return gateway.server.heldCount() == 0; }));
        t.h.advance(1);
        t.h.runUntilIdle();
        EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
        EXPECT_EQ(waiting.order(), nullptr);
        EXPECT_EQ(t.navigation->topViewController(), t.host.get());

        // Asked again, the order opens.
        OrderViewController& screen = t.open(std::string("O-1"), std::string("L1"));
        ASSERT_TRUE(test::runUntil(t.h, [&] { return screen.order() != nullptr || t.h.hasAlert(); }));
        EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
        EXPECT_EQ(screen.order()->selections().size(), 1u);
    }
}

} // namespace
} // namespace tavlo::screens
