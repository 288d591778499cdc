#pragma once

#include "RunUntil.h"
#include "StoreServer.h"
#include "core/util/Utils.h"
#include "platform/ui/Label.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "support/StoreFixture.h"
#include "support/ui/Golden.h"
#include "support/ui/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tavlo::screens::test {

// The store lists the gateway at the server's address as its terminal "Back office".
inline void nameTheGateway(tavlo::test::StoreFixture& store, const std::string& url) {
    ManagedObjectPtr office = store.addTerminal("T9", std::string("9"));
    office->setValue("name", "Back office");
    office->setValue("networkName", Utils::unformatURL(url).value_or(""));
    office->setValue("disabled", false);
    store.save();
}

// The seconds the wait overlay says it has waited for `asked`; -1 when no overlay says so.
inline int waitedFor(const std::string& asked) {
    std::shared_ptr<ui::View> overlay = ActivityIndicator::overlay();
    auto* label = overlay ? dynamic_cast<ui::Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
    const std::string text = label ? label->text().value_or("") : "";
    const std::string head = "Waiting for " + asked + " to answer (";
    int seconds = -1;
    if (text.rfind(head, 0) != 0 || std::sscanf(text.c_str() + head.size(), "%d s) ...", &seconds) != 1) return -1;
    return seconds;
}

// A screen that asks the store gateway when a person presses something, in a test that holds the
// gateway's answer.
class GatewayScene {
public:
    virtual ~GatewayScene() = default;
    virtual ui::test::Harness& h() = 0;
    virtual storesim::StoreServer& server() = 0;
    // The press that asks the gateway.
    virtual void press() = 0;
    // The same press again while the gateway is asked, as far as the screen lets a person.
    virtual void pressAgain() {}
    // The gateway's answer is on the screen.
    virtual bool landed() = 0;
    // What the answer left behind is there once (the kept record, the confirmation).
    virtual void expectKeptOnce() {}
};

// What a screen asks of the store server beside the window's loop, seen while the server holds
// its answer: `ask` comes back at once, the wait names `asked` and counts two seconds as the loop
// runs, and `askAgain` (the same tap again) is made meanwhile (the caller sees that it asked
// nothing more). The answer then goes and the loop runs until the screen has taken it. `picture`
// names the snapshot of the wait.
struct HeldAnswer {
    std::string kind; // the request the server holds
    std::string asked;
    std::function<void()> ask, askAgain;
    std::string picture;
};

inline void expectWaitCountedWhileHeld(ui::test::Harness& h, storesim::StoreServer& server, const HeldAnswer& held) {
    const size_t before = server.requestCount(held.kind);
    server.setFault(held.kind, storesim::Fault::HoldUntilReleased, 1);
    held.ask();
    ASSERT_GE(waitedFor(held.asked), 0) << "the wait names who is asked and counts";
    ASSERT_TRUE(runUntil(h, [&] { return server.heldCount() == 1; })) << "the server holds the answer";
    const int waited = waitedFor(held.asked);
    h.advance(2);
    EXPECT_EQ(waitedFor(held.asked), waited + 2) << "the loop runs while the answer is held";
    if (!held.picture.empty())
        ui::test::writeTestPicture(ui::render::snapshot(h.window(), h.window().bounds().size), held.picture);
    if (held.askAgain) held.askAgain();
    server.release();
    ASSERT_TRUE(runUntilAnswered(h));
    EXPECT_EQ(server.heldCount(), 0u);
    EXPECT_GT(server.requestCount(held.kind), before);
}

} // namespace tavlo::screens::test
