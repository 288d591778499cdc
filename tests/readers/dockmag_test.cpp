/*
 * Tests for the DockMag card reader driver, run against fake accessories and a pseudo-terminal
 * serial line. DockMagNotes records every connect, disconnect and data notification the driver
 * posts, from whatever thread posts it. The tests then check which accessory gets the session and
 * how many sessions are opened, how swipes and command replies are split apart, how frames and
 * check bytes are built, and what the log leaves out. DockMagTest and SerialDockMagTest add a wait
 * on the main run loop, because data notifications arrive there asynchronously. EventThreadStarter
 * is tested on its own for repeated start and stop.
 */
#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/SerialAccessories.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "readers/dockmag/DockMag.h"
#include "readers/dockmag/EventThreadStarter.h"
#include "readers/dockmag/SwipePacket.h"
#include "support/FakeAccessories.h"
#include "support/RunMainUntil.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace tavlo::dockmag {
namespace {

using test::FakeAccessories;
using test::runMainUntil;

// The reader's notifications, from whichever thread posts them.
class DockMagNotes {
public:
    // Each observer is registered once, here in the constructor, so nothing posted before the
    // DockMag under test exists can be missed. The mutex is needed because a note can be posted
    // from the event thread while the test thread is reading the list.
    DockMagNotes() {
        for (const std::string& name :
             {kDidConnectNotification, kDidDisconnectNotification, kDidReceiveDataNotification}) {
            observers_.emplace_back(name, nullptr, [this](const Notification& note) {
                std::lock_guard lock(mutex_);
                notes_.push_back(note);
            });
        }
    }
    // Counts notes by name across the whole test, so a second connect or disconnect would show up
    // as 2, not 1.
    size_t count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return std::count_if(notes_.begin(), notes_.end(), [&](const auto& note) { return note.name == name; });
    }
    // Returns the data payloads in the order they were posted. Any other note name is skipped, and
    // each data note's object must hold a std::string or any_cast throws.
    std::vector<std::string> data() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> chunks;
        for (const auto& note : notes_) {
            if (note.name == kDidReceiveDataNotification) chunks.push_back(std::any_cast<std::string>(note.object));
        }
        return chunks;
    }
    // Returns the accessory from the first connect note, or null if none was posted. Later
    // connects, such as after a reopen, are ignored.
    std::shared_ptr<Accessory> connectedTo() const {
        std::lock_guard lock(mutex_);
        for (const auto& note : notes_) {
            if (note.name == kDidConnectNotification) return std::any_cast<std::shared_ptr<Accessory>>(note.object);
        }
        return nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Notification> notes_;
    // Declared last so it is destroyed first. That unregisters the lambdas, which capture this,
    // before notes_ and mutex_ go away.
    std::vector<ScopedObserver> observers_;
};

class DockMagTest : public test::AccessoryTest {
protected:
    // Runs the main loop until at least this many chunks have been posted, so a test can wait for
    // the notification that follows an asynchronous read.
    bool waitForData(size_t chunks) {
        return runMainUntil([&] { return notes.data().size() >= chunks; });
    }

    DockMagNotes notes;
};

TEST_F(DockMagTest, ConnectsToTheFirstAccessoryOfferingTheProtocolOnce) {
    // Only "reader" and "reader2" offer kReaderProtocol. Since "reader" is plugged in first, it is
    // the one expected to get the session.
    fake->plugIn("printer", {"com.example.print"});
    fake->plugIn("bare", {});
    auto reader = fake->plugIn("reader", {"com.example.print", kReaderProtocol});
    auto second = fake->plugIn("reader2", {kReaderProtocol});

    DockMag dockMag;
    EXPECT_TRUE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.connectedTo(), reader);
    EXPECT_EQ(fake->sessionsOpened(*reader), 1);
    {
        // The session count staying at 1 and a single connect note show that another DockMag
        // reuses the open session rather than opening reader2.
        DockMag again; // a second initialisation while connected
        EXPECT_EQ(fake->sessionsOpened(*reader), 1);
        EXPECT_EQ(fake->sessionsOpened(*second), 0);
        EXPECT_EQ(notes.count(kDidConnectNotification), 1u);
    }
    // Destroying any DockMag lets go of the reader for all of them.
    EXPECT_FALSE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.count(kDidDisconnectNotification), 1u);
}

// Connecting is driven by plug-in events as well as by construction. The reader plugged in after
// the DockMag is picked up without calling attemptConnect.
TEST_F(DockMagTest, NothingToConnectToPostsNothingUntilTheReaderIsPluggedIn) {
    DockMag dockMag;
    EXPECT_FALSE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.count(kDidConnectNotification), 0u);
    // With no reader there is no reply, so the command gives back nullopt instead of blocking.
    EXPECT_EQ(dockMag.SendCMDGetVersion(), std::nullopt);

    auto reader = fake->plugIn("reader", {kReaderProtocol});
    EXPECT_TRUE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.connectedTo(), reader);
}

TEST_F(DockMagTest, ChunksArriveAsNotificationsOnTheMainThread) {
    auto reader = fake->plugIn("reader", {kReaderProtocol});
    DockMag dockMag;
    auto peer = fake->peer(*reader);
    std::thread::id postedOn;
    // Records the thread the data note was delivered on. The comparison below expects it to be
    // this test thread, which is the one running the main loop.
    ScopedObserver where(kDidReceiveDataNotification, nullptr,
                         [&](const Notification&) { postedOn = std::this_thread::get_id(); });

    peer->send("%B4111111111111111^CARD/TEST^2512?");
    ASSERT_TRUE(waitForData(1));
    peer->send(";4111111111111111=2512?");
    ASSERT_TRUE(waitForData(2));
    EXPECT_EQ(notes.data(),
              (std::vector<std::string>{"%B4111111111111111^CARD/TEST^2512?", ";4111111111111111=2512?"}));
    EXPECT_EQ(postedOn, std::this_thread::get_id());
}

TEST_F(DockMagTest, ChunkDuringACommandIsItsReply) {
    auto reader = fake->plugIn("reader", {kReaderProtocol});
    DockMag dockMag;
    auto peer = fake->peer(*reader);
    // The reply is the full 10-byte frame, and SendCMDGetSerialNumber hands it back unchanged.
    // Compare transmitPacket further down, which returns only the payload.
    const std::string serialFrame("\x02\x52\x4E\x03\x1D", 5);
    const std::string reply("\x06\x02"
                            "SN0042\x03\x77",
                            10);
    peer->replyTo(serialFrame, reply);

    EXPECT_EQ(dockMag.SendCMDGetSerialNumber(), reply);
    EXPECT_EQ(peer->received(), serialFrame);

    peer->send(";5500=2201?");
    ASSERT_TRUE(waitForData(1));
    // Only the later swipe is posted, so bytes read while a command waits are kept out of the data
    // notifications.
    EXPECT_EQ(notes.data(), std::vector<std::string>{";5500=2201?"}) << "the reply is not card data";
}

TEST_F(DockMagTest, ACardSwipedWhileACommandWaitsNeverReachesTheLog) {
    auto reader = fake->plugIn("reader", {kReaderProtocol});
    DockMag dockMag;
    auto peer = fake->peer(*reader);
    const std::string versionFrame("\x02\x52\x22\x03\x71", 5);
    const std::string serialFrame("\x02\x52\x4E\x03\x1D", 5);
    // The person swipes just as the first command goes out; the second gets its own reply.
    peer->replyTo(versionFrame, ";4111111111111111=2512?");
    peer->replyTo(serialFrame, std::string("\x06\x02"
                                           "SN0042\x03\x77",
                                           10));
    // The swipe's digits must not appear in the log, either as text or as hex, but its length
    // must. ";4111111111111111=2512?" is 1 + 16 + 1 + 4 + 1 = 23 bytes, which matches the expected
    // line.
    DockMag::enableLogging(true);
    ::testing::internal::CaptureStderr();
    dockMag.SendCMDGetVersion();
    dockMag.SendCMDGetSerialNumber();
    const std::string lines = ::testing::internal::GetCapturedStderr();
    DockMag::enableLogging(false);
    EXPECT_EQ(lines.find(hexEncode("1111")), std::string::npos) << lines;
    EXPECT_EQ(lines.find("1111"), std::string::npos) << lines;
    EXPECT_NE(lines.find("--- received card data: 23 bytes"), std::string::npos) << lines;
    EXPECT_NE(lines.find("--- received Data: 10 bytes: [0602534e303034320377]"), std::string::npos) << lines;
}

// The last byte of each frame is the XOR of every byte before it. In the empty-command case, STX
// 0x02 XOR ETX 0x03 gives 0x01.
TEST(DockMagFrame, FramesEveryCommandWithTheXorOfAllBytesBeforeIt) {
    struct Case {
        std::string command;
        std::string frame;
    };
    const Case cases[] = {
        {"RN", std::string("\x02\x52\x4E\x03\x1D", 5)},
        {"R\"", std::string("\x02\x52\x22\x03\x71", 5)},
        {"X", std::string("\x02\x58\x03\x59", 4)}, // a one-byte command too
        {"", std::string("\x02\x03\x01", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(DockMag::preparePacket(c.command), c.frame) << c.command;
}

TEST_F(DockMagTest, StreamErrorReopensOnceThenPostsDisconnect) {
    auto reader = fake->plugIn("reader", {kReaderProtocol});
    DockMag dockMag;
    // After the first hang-up the session is reopened, so two sessions have been opened and no
    // disconnect is posted yet. After the second hang-up the reopen is refused, so a disconnect is
    // posted and the session count stays at 2.
    fake->peer(*reader)->hangUp();
    ASSERT_TRUE(runMainUntil([&] { return fake->sessionsOpened(*reader) == 2 && dockMag.dockMagConnected(); }));
    EXPECT_EQ(notes.count(kDidDisconnectNotification), 0u);

    fake->peer(*reader)->send("%B1?");
    ASSERT_TRUE(waitForData(1)) << "the reopened session reads";

    fake->setRefusesSessions(true);
    fake->peer(*reader)->hangUp();
    ASSERT_TRUE(runMainUntil([&] { return notes.count(kDidDisconnectNotification) == 1; }));
    EXPECT_FALSE(dockMag.dockMagConnected());
    EXPECT_EQ(fake->sessionsOpened(*reader), 2);
}

// Only removing the accessory that holds the session disconnects. Plugging in and pulling out
// another reader with the same protocol leaves the connection as it was.
TEST_F(DockMagTest, OnlyItsOwnAccessoryLeavingDisconnects) {
    auto other = fake->plugIn("other", {kReaderProtocol});
    auto reader = fake->plugIn("reader", {kReaderProtocol});
    fake->pullOut(other); // before the reader is used: the session goes to `reader`
    DockMag dockMag;
    ASSERT_EQ(notes.connectedTo(), reader);

    auto third = fake->plugIn("third", {kReaderProtocol});
    fake->pullOut(third);
    EXPECT_TRUE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.count(kDidDisconnectNotification), 0u);

    fake->pullOut(reader);
    EXPECT_FALSE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.count(kDidDisconnectNotification), 1u);
}

// The first foreground does nothing because the reader was disconnected by hand, not by going to
// the background. That makes three sessions: one at construction, one from attemptConnect, and one
// from the foreground reconnect.
TEST_F(DockMagTest, ForegroundReconnectsOnlyAfterBackgroundWhileConnected) {
    auto reader = fake->plugIn("reader", {kReaderProtocol});
    auto& center = NotificationCenter::defaultCenter();
    DockMag dockMag;
    dockMag.disconnect();
    center.post(kApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(dockMag.dockMagConnected()) << "never went to the background while connected";

    dockMag.attemptConnect();
    center.post(kApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(dockMag.dockMagConnected());
    center.post(kApplicationWillEnterForegroundNotification);
    EXPECT_TRUE(dockMag.dockMagConnected());
    EXPECT_EQ(fake->sessionsOpened(*reader), 3);
}

// A serial reader at 9600 baud on a pseudo-terminal, listed under a link of its own.
class SerialDockMagTest : public DockMagTest {
protected:
    // The serial accessory is listed under the symlink instead of the device's own path. The
    // rescan makes it visible before the test constructs its DockMag.
    void SetUp() override {
        DockMagTest::SetUp();
        std::filesystem::create_symlink(device.devicePath(), link);
        serial = SerialAccessories::create({{link, 9600, "dock reader", {kReaderProtocol}}});
        serial->rescan();
    }

    test::TempHome home;
    test::PseudoTerminalPeer device;
    // Initialised from home, so it must stay declared after home. Members are initialised in
    // declaration order.
    std::filesystem::path link = home.path() / "ttyReader";
    std::shared_ptr<SerialAccessories> serial;
};

TEST_F(SerialDockMagTest, SerialReaderOnAPseudoTerminalConnectsSwipesAndLeaves) {
    DockMag dockMag;
    ASSERT_TRUE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.connectedTo()->name(), "dock reader");
    device.send("%B5454545454545454^SERIAL/TEST^2901?");
    ASSERT_TRUE(waitForData(1));
    EXPECT_EQ(notes.data()[0], "%B5454545454545454^SERIAL/TEST^2901?");

    // Removing the link and rescanning is how a serial reader is unplugged. It must post exactly
    // one disconnect.
    std::filesystem::remove(link);
    serial->rescan();
    EXPECT_FALSE(dockMag.dockMagConnected());
    EXPECT_EQ(notes.count(kDidDisconnectNotification), 1u);
}

// A reader at 9600 baud: the swipe reaches the line in pieces a few milliseconds apart.
void sendInPieces(test::PseudoTerminalPeer& device, const std::string& bytes, size_t pieceSize = 9) {
    // Sends pieces of at most pieceSize bytes, 20 ms apart. A 23-byte swipe with the default size
    // of 9 goes out as 9 + 9 + 5 bytes.
    for (size_t at = 0; at < bytes.size(); at += pieceSize) {
        device.send(bytes.substr(at, pieceSize));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_F(SerialDockMagTest, SerialSwipeSentInPiecesIsOneNotificationOfItsCardData) {
    DockMag dockMag;
    ASSERT_TRUE(dockMag.dockMagConnected());

    const std::string tracks = "%B5454545454545454^SERIAL/TEST^2901?;5454545454545454=2901?";
    std::string corrupted = framedSwipePacket(tracks);
    corrupted[10] ^= 0x10; // a bit flipped on the line: the check no longer matches
    struct Case {
        std::string sent;
        std::string posted;
    } cases[] = {
        {framedSwipePacket(tracks), tracks},
        {"\x7f" + framedSwipePacket(tracks), tracks}, // noise before the packet
        {tracks + "\r", tracks},                      // a plain swipe ends at its CR
        {corrupted, SwipePacketAssembler::kErrorMark},
        {framedSwipePacket(tracks).substr(0, 30), SwipePacketAssembler::kErrorMark}, // stops halfway
        // a reader that sends no check byte: the frame ends with ETX and nothing follows it
        {"\x02" + tracks + "\x03", tracks},
        {"\x7f\r" + std::string("\x02") + tracks + "\x03", tracks},            // noise before it
        {"\x02" + tracks + "\x03" + "\x7f", SwipePacketAssembler::kErrorMark}, // a byte after ETX is checked
    };
    // Notes accumulate across cases, so each case must add exactly one chunk. It is either the
    // track data or kErrorMark for a packet with a bad check byte, a truncated packet, or a byte
    // after ETX.
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sent));
        sendInPieces(device, c.sent);
        ASSERT_TRUE(waitForData(++expected));
        // The time-out of an unfinished packet has passed: no second notification follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(notes.data().size(), expected);
        EXPECT_EQ(notes.data().back(), c.posted);
    }
}

TEST_F(DockMagTest, SynchronousCommandReadsItsReplyAndPostsASwipeThatCameFirst) {
    auto reader = fake->plugIn("reader", {kReaderProtocol});
    DockMag dockMag;
    auto peer = fake->peer(*reader);
    const std::string serialFrame("\x02\x52\x4E\x03\x1D", 5);
    peer->replyTo(serialFrame, std::string(";4111=2512?\r") + "\x06\x02"
                                                              "SN0042\x03\x77");

    // transmitPacket returns the reply's payload without the ACK, STX, ETX and check byte. A swipe
    // that reaches the reader before the reply is posted as card data, without its trailing CR.
    EXPECT_EQ(dockMag.transmitPacket(serialFrame), "SN0042");
    EXPECT_TRUE(waitForData(1));
    EXPECT_EQ(notes.data(), std::vector<std::string>{";4111=2512?"});

    peer->replyTo(std::string("\x02\x58\x03\x59", 4), "\x15");
    EXPECT_EQ(dockMag.transmitPacket(DockMag::preparePacket("X")), "\x15") << "a refusal is a lone NAK";

    // The event thread has the input stream again: a swipe after the command is posted.
    peer->send(framedSwipePacket(";5500=2201?"));
    ASSERT_TRUE(waitForData(2));
    EXPECT_EQ(notes.data().back(), ";5500=2201?");
}

// Calling start or stop a second time changes nothing. The run loop stays the same after a
// repeated start, and is null once stopped.
TEST(EventThreadStarterTest, StartAndStopTwiceOnlyWarn) {
    EventThreadStarter starter;
    starter.start();
    RunLoop* loop = starter.runloop();
    ASSERT_NE(loop, nullptr);
    starter.start();
    EXPECT_EQ(starter.runloop(), loop);
    std::thread::id ranOn;
    // The block runs on the starter's own thread, not on the test thread.
    loop->perform([&] { ranOn = std::this_thread::get_id(); }, true);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    starter.stop();
    EXPECT_FALSE(starter.isRunning());
    EXPECT_EQ(starter.runloop(), nullptr);
    starter.stop();
}

} // namespace
} // namespace tavlo::dockmag
