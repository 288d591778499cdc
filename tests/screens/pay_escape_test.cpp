// The Escape key on the pay screen, a sheet over the order on the pad and over the whole screen on
// the phone, in both ways of working: it is the sheet's Cancel, taken through the same path, and a
// click beside the sheet on the pad is too. While a card is charged, Cancel says why it cannot,
// and so do they.
#include "PayTerminal.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/render/Snapshot.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tavlo::screens {
namespace {

using namespace ui;
using gatewaysim::Answer;

class PayEscape : public ::testing::TestWithParam<std::tuple<bool, DeviceIdiom>> {
protected:
    bool lite() const { return std::get<0>(GetParam()); }
    DeviceIdiom idiom() const { return std::get<1>(GetParam()); }
};

TEST_P(PayEscape, EscapeAndAClickBesideTheSheetAreItsCancel) {
    enum class Way { Escape, Beside };
    for (Way way : {Way::Escape, Way::Beside}) {
        if (way == Way::Beside && idiom() == DeviceIdiom::Phone) continue; // the phone's sheet covers all
        SCOPED_TRACE(way == Way::Escape ? "Escape" : "a click beside the sheet");
        test::PayTerminal t(lite(), idiom());
        t.open();
        t.h.type(t.field("tendered"), "5");
        if (way == Way::Escape) t.h.pressEscape();
        else t.h.clickInWindow({20, 300}); // left of the sheet, above the bar over the keys
        EXPECT_FALSE(t.h.hasAlert()) << t.frontAlert();
        EXPECT_EQ(t.finished, 1) << "the sheet answered as by its Cancel";
        EXPECT_EQ(t.host->presentedViewController(), nullptr);
        EXPECT_TRUE(t.order->payments().empty()) << "nothing was paid";
        EXPECT_TRUE(t.sender->orders.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndDevices, PayEscape,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(DeviceIdiom::Tablet, DeviceIdiom::Phone)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, DeviceIdiom>>& each) {
                             return std::string(std::get<0>(each.param) ? "Lite" : "Gateway") +
                                    (std::get<1>(each.param) == DeviceIdiom::Tablet ? "Pad" : "Phone");
                         });

// A card on its way to the host: Escape and a click beside the sheet ask what Cancel asks, and the
// charge goes on to its answer.
TEST(PayEscapeWhileCharging, EscapeAndAClickBesideSayWhyTheChargeCannotBeCancelled) {
    test::PayTerminal t(true, DeviceIdiom::Tablet);
    t.open();
    t.pickTender("Credit");
    for (auto [name, text] : {std::pair{"amount", "$12.34"}, std::pair{"tendered", "$12.34"},
                              std::pair{"number", "4111111111111111"}, std::pair{"expDate", "1228"}})
        t.field(name).setText(text);
    t.gateway.script("Sale", Answer::ApproveWhenReleased);
    t.h.tap("Process");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1; }));
    ASSERT_TRUE(t.screen->isCharging());

    t.h.pressEscape();
    EXPECT_EQ(t.frontAlert(),
              "Alert / The card is being charged and this cannot be cancelled, please wait for the answer");
    t.h.clickAlert(0);
    t.h.clickInWindow({20, 300});
    EXPECT_EQ(t.frontAlert(),
              "Alert / The card is being charged and this cannot be cancelled, please wait for the answer");
    t.h.clickAlert(0);
    EXPECT_EQ(t.finished, 0) << "the sheet stays for the answer";

    t.gateway.release();
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Approved");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.finished, 1);
}

// Escape during the charge, its alert left standing: the answer takes it down, and the person is
// left with the answer alone, not the alert that is true no longer stacked under it.
TEST(PayEscapeWhileCharging, WhatCancelSaidGoesWhenTheChargeIsAnswered) {
    for (DeviceIdiom idiom : {DeviceIdiom::Tablet, DeviceIdiom::Phone}) {
        const bool pad = idiom == DeviceIdiom::Tablet;
        SCOPED_TRACE(pad ? "pad" : "phone");
        test::PayTerminal t(true, idiom);
        t.open();
        t.pickTender("Credit");
        for (auto [name, text] : {std::pair{"amount", "$12.34"}, std::pair{"tendered", "$12.34"},
                                  std::pair{"number", "4111111111111111"}, std::pair{"expDate", "1228"}})
            t.field(name).setText(text);
        t.gateway.script("Sale", Answer::ApproveWhenReleased);
        t.h.tap("Process");
        ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1; }));
        t.h.pressEscape();
        ASSERT_EQ(t.frontAlert(),
                  "Alert / The card is being charged and this cannot be cancelled, please wait for the answer");

        t.gateway.release();
        t.waitForCharge();
        t.h.runUntilIdle();
        ui::test::writeTestPicture(render::snapshot(t.h.window(), pad ? Size{1024, 768} : Size{320, 480}),
                                   pad ? "pay_escape_answered_pad" : "pay_escape_answered_phone");
        t.acknowledgeAlerts();
        EXPECT_EQ(t.alertTexts, std::vector<std::string>{"Alert / Approved"});
        EXPECT_EQ(t.order->payments().size(), 1u);
        EXPECT_EQ(t.finished, 1);
    }
}

} // namespace
} // namespace tavlo::screens
