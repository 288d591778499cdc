/*
 * Tests how the card-reader mediator turns each reader's events into the card-reader notifications
 * a registered screen receives. The fixture supplies `screen` (what was posted to this test as
 * observer), `jackCalls` (cancel and request calls made on the audio-jack reader), a fake
 * accessory manager and `registerScreen`. The helper `jack` posts raw audio-jack notifications
 * through the default center. Accessory readers deliver their data on the main run loop, so those
 * tests pump it with `runMainUntil`. Every test that registers a screen unregisters it before its
 * mediator is destroyed.
 */
#include "devices/MediatorFixture.h"
#include "platform/foundation/AlertSink.h"
#include "platform/foundation/NotificationCenter.h"
#include "readers/dockmag/DockMag.h"
#include "readers/dockmag/SwipePacket.h"
#include "readers/jackmag/Notifications.h"

namespace tavlo {
namespace {

using test::CardReaderNote;
using test::runMainUntil;
using Reader = MSRMediator::Reader;

class MSRMediatorReaders : public test::MediatorFixture {
protected:
    // Posts one of the audio-jack reader's notifications, its data as the reader's bytes.
    void jack(const std::string& name, std::optional<std::string> data = std::nullopt) {
        // Left empty when there is no data, so the notification carries no object at all rather
        // than an empty byte vector.
        std::any object;
        // The audio-jack reader's notifications carry their payload as raw bytes, so the text is
        // copied into a byte vector.
        if (data) object = std::vector<uint8_t>(data->begin(), data->end());
        NotificationCenter::defaultCenter().post(name, object);
    }
};

TEST(MSRMediatorTypes, TheFirstMatchingPrefixPicksTheReader) {
    // Matching is case-sensitive and works by prefix, so "dockmag-usb" is still a DockMag while
    // "DockMag" and "jackMag" are None. Types that match no reader, the empty string and a missing
    // type all give None.
    const std::pair<std::optional<std::string>, Reader> cases[] = {
        {"dockmag", Reader::DockMag}, {"dockmag-usb", Reader::DockMag},
        {"DockMag", Reader::None},    {"iaps", Reader::Iaps},
        {"jackmag", Reader::JackMag}, {"jackMag", Reader::None},
        {"varda", Reader::Varda},     {"sled", Reader::Sled},
        {"orvan", Reader::Orvan},     {"escpos", Reader::None},
        {"", Reader::None},           {std::nullopt, Reader::None},
    };
    // A missing type is printed as "nil" so that a failing row can be told apart from the
    // empty-string row.
    for (const auto& [type, reader] : cases) EXPECT_EQ(MSRMediator::readerFor(type), reader) << type.value_or("nil");
}

TEST_F(MSRMediatorReaders, EachReaderEventBecomesItsCardReaderNotification) {
    struct Case {
        std::string event;
        std::string object;
        std::vector<CardReaderNote> posted;
        std::vector<std::string> jackCalls;
    };
    // Each row gives an event name, its object text, the notifications the screen should get, and
    // the calls the jack reader should get. An unnamed event becomes the generic "Swipe error".
    // DockMag events are translated even though this mediator is a jackmag one. Jack timeouts
    // re-arm the reader silently with cancel then request. A jack disconnect only cancels. Unknown
    // and informational events post nothing.
    const Case cases[] = {
        {"", "", {{kMsrErrorNotification, "Swipe error"}}, {}},
        {dockmag::kDidConnectNotification, "reader", {{kMsrDidConnectNotification, "reader"}}, {}},
        {dockmag::kDidDisconnectNotification, "", {{kMsrDidDisconnectNotification, ""}}, {}},
        {dockmag::kDidReceiveDataNotification, "%B1?", {{kMsrReceivedDataNotification, "%B1?"}}, {}},
        {jackmag::notes::kDidConnect, "", {{kMsrDidConnectNotification, ""}}, {"request"}},
        {jackmag::notes::kInvalidSwipe, "", {{kMsrErrorNotification, "Invalid Swipe"}}, {"cancel", "request"}},
        {jackmag::notes::kTimeout, "", {}, {"cancel", "request"}},
        {jackmag::notes::kTimeoutSwipe, "", {}, {"cancel", "request"}},
        {jackmag::notes::kDidDisconnect, "", {{kMsrDidDisconnectNotification, ""}}, {"cancel"}},
        {jackmag::notes::kPowering, "", {}, {}},
        {jackmag::notes::kSwipe, "", {}, {}},
        {jackmag::notes::kAttachment, "", {}, {}},
        {"somethingElse", "", {}, {}},
    };
    // Built as a jackmag mediator so that the cancel and request calls made on the jack reader are
    // recorded in `jackCalls`.
    MSRMediator mediator(std::string("jackmag"));
    mediator.setLogEvents(true);
    registerScreen(mediator);
    for (const Case& c : cases) {
        // Both recorders are cleared for every row, so each row's expectations cover only its own
        // event.
        screen.clear();
        jackCalls.clear();
        Notification event;
        event.name = c.event;
        // An empty object text leaves the object unset, which is why the disconnect rows expect an
        // empty text.
        if (!c.object.empty()) event.object = c.object;
        mediator.handleMSRNotification(event);
        EXPECT_EQ(screen, c.posted) << "event " << c.event;
        EXPECT_EQ(jackCalls, c.jackCalls) << "event " << c.event;
    }
    mediator.unregisterObserver(this);
}

TEST_F(MSRMediatorReaders, AudioJackSwipesReachTheScreenAndKeepTheReaderArmed) {
    MSRMediator mediator(std::string("jackmag"));
    registerScreen(mediator);
    ASSERT_TRUE(jackCalls.empty());

    // Sent before any connect notification, so the mediator has not yet armed the reader and
    // neither posts nor re-arms.
    jack(jackmag::notes::kDidReceiveData, "%B4111111111111111^EARLY/SWIPE^2512?");
    EXPECT_TRUE(screen.empty()) << "data before the reader connected is dropped";
    EXPECT_TRUE(jackCalls.empty());

    jack(jackmag::notes::kDidConnect);
    // Connecting arms the reader with a single request and posts a connect notification, which is
    // cleared next.
    EXPECT_EQ(jackCalls, std::vector<std::string>{"request"});
    screen.clear();
    jackCalls.clear();

    // The identification alone is ignored; the third notification without a track re-arms.
    jack(jackmag::notes::kDidReceiveData, "CLDMSR100");
    // This is the second notification without a track, counting the identification as the first,
    // so the reader is not re-armed yet.
    jack(jackmag::notes::kDidReceiveData, "");
    EXPECT_TRUE(jackCalls.empty());
    // The third track-less notification in a row is the one that triggers cancel then request.
    jack(jackmag::notes::kDidReceiveData, "");
    EXPECT_EQ(jackCalls, (std::vector<std::string>{"cancel", "request"}));
    EXPECT_TRUE(screen.empty());

    // The identification in front of a track is stripped; the track re-arms at once.
    jackCalls.clear();
    jack(jackmag::notes::kDidReceiveData, "CLDMSR1000701%B4111111111111111^JACK/TEST^2512?");
    EXPECT_EQ(screen,
              (std::vector<CardReaderNote>{{kMsrReceivedDataNotification, "%B4111111111111111^JACK/TEST^2512?"}}));
    EXPECT_EQ(jackCalls, (std::vector<std::string>{"cancel", "request"}));

    jackCalls.clear();
    // A "Timeout" payload re-arms the reader just as a track does, but posts nothing: the screen
    // still holds only the one track from above.
    jack(jackmag::notes::kDidReceiveData, "Timeout");
    EXPECT_EQ(jackCalls, (std::vector<std::string>{"cancel", "request"}));
    EXPECT_EQ(screen.size(), 1u);

    screen.clear();
    // An invalid swipe reaches the screen as an error carrying the reader's own text, "Invalid
    // Swipe".
    jack(jackmag::notes::kInvalidSwipe);
    EXPECT_EQ(screen, (std::vector<CardReaderNote>{{kMsrErrorNotification, "Invalid Swipe"}}));
    mediator.unregisterObserver(this);
}

TEST_F(MSRMediatorReaders, AccessoryReaderConnectsAndItsChunksReachTheScreen) {
    // The accessory is plugged in before the mediator exists, so constructing the mediator must
    // find it and connect at once.
    auto reader = fake->plugIn("reader", {dockmag::kReaderProtocol});
    std::vector<std::any> connectObjects;
    // A null sender means every connect notification is caught, whoever posts it, so the accessory
    // object can be checked.
    ScopedObserver connects(kMsrDidConnectNotification, nullptr,
                            [&](const Notification& note) { connectObjects.push_back(note.object); });
    MSRMediator mediator(std::string("dockmag"));
    registerScreen(mediator);
    EXPECT_TRUE(mediator.isConnected());
    ASSERT_EQ(connectObjects.size(), 1u);
    // The connect notification's object is the very accessory that was plugged in.
    EXPECT_EQ(std::any_cast<std::shared_ptr<Accessory>>(connectObjects[0]), reader);

    fake->peer(*reader)->send(";4111111111111111=2512?");
    // Data from the peer arrives asynchronously, so the main loop is pumped until the screen has
    // received something.
    ASSERT_TRUE(runMainUntil([&] { return !screen.empty(); }));
    EXPECT_EQ(screen, (std::vector<CardReaderNote>{{kMsrReceivedDataNotification, ";4111111111111111=2512?"}}));

    fake->pullOut(reader);
    // Pulling the accessory out is handled right away: the mediator reports disconnected and posts
    // a disconnect, with no loop pumping needed.
    EXPECT_FALSE(mediator.isConnected());
    EXPECT_EQ(screen.back().name, kMsrDidDisconnectNotification);
    mediator.unregisterObserver(this);
}

// Records each alert as "title|message|button", so one string comparison checks all three parts.
class RecordingAlertSink : public AlertSink {
public:
    void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
        alerts.push_back(title + "|" + message + "|" + button);
    }
    std::vector<std::string> alerts;
};

TEST_F(MSRMediatorReaders, VardaSwipeIsTheTextUpToTheFirstZeroAndAStreamErrorAlerts) {
    auto sink = std::make_shared<RecordingAlertSink>();
    // Installed so the stream error's alert is recorded. It is removed at the end so later tests
    // do not write into this sink.
    AlertSink::install(sink);
    auto vdock = fake->plugIn("vDock", {"com.varda.vdock"});
    MSRMediator mediator(std::string("varda"));
    registerScreen(mediator);
    // Constructing the mediator already opened a session to the vDock, so a second connect attempt
    // returns false and opens nothing.
    EXPECT_FALSE(mediator.connectVarda()) << "already connected";
    EXPECT_EQ(fake->sessionsOpened(*vdock), 1);

    // The explicit length keeps the zero byte and the bytes after it. The swipe posted must be
    // only the text before the first zero.
    fake->peer(*vdock)->send(std::string("%B4111111111111111^VARDA/TEST^2512?\0\x7f\x01", 39));
    ASSERT_TRUE(runMainUntil([&] { return !screen.empty(); }));
    EXPECT_EQ(screen,
              (std::vector<CardReaderNote>{{kMsrReceivedDataNotification, "%B4111111111111111^VARDA/TEST^2512?"}}));

    // Hanging up ends the stream with an error. That raises the reader-error alert and drops the
    // session, so the next `connectVarda` succeeds and opens a second one.
    fake->peer(*vdock)->hangUp();
    ASSERT_TRUE(runMainUntil([&] { return !sink->alerts.empty(); }));
    EXPECT_EQ(sink->alerts[0], "Alert|Unexpected reader error, please disconnect it and connect it back|Cancel");
    EXPECT_TRUE(mediator.connectVarda()) << "the session was dropped; a new one opens";
    EXPECT_EQ(fake->sessionsOpened(*vdock), 2);

    // Plugging in another accessory is told to the screen, and re-tries the vDock (already open).
    screen.clear();
    // Any newly plugged accessory produces one connect notification and a retry of the vDock.
    // Because the vDock session is already open, no third session is opened.
    fake->plugIn("printer", {"com.example.print"});
    EXPECT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0].name, kMsrDidConnectNotification);
    EXPECT_EQ(fake->sessionsOpened(*vdock), 2);
    mediator.unregisterObserver(this);
    AlertSink::install(nullptr);
}

TEST_F(MSRMediatorReaders, VardaSwipeInPiecesReachesTheScreenOnce) {
    auto vdock = fake->plugIn("vDock", {"com.varda.vdock"});
    MSRMediator mediator(std::string("varda"));
    registerScreen(mediator);
    // Both tracks together. The cases wrap them as a CR-terminated line, a framed packet, and
    // STX/ETX with no check byte, and one case sends only a cut-off prefix. Every case expects a
    // single posted swipe.
    const std::string tracks = "%B4111111111111111^VARDA/TEST^2512?;4111111111111111=2512?";
    struct Case {
        std::string sent;
        std::string posted;
    } cases[] = {
        {tracks + "\r", tracks},
        {dockmag::framedSwipePacket(tracks), tracks},
        {"\x02" + tracks + "\x03", tracks},           // no check byte after ETX
        {tracks.substr(0, 20), tracks.substr(0, 20)}, // stops: the parser judges what came
    };
    for (const Case& c : cases) {
        screen.clear();
        // Sends 7 bytes at a time, with a pause and a run-loop pass after each, so the mediator
        // sees many separate reads and must join them. For example, a 57-byte message arrives as 9
        // pieces.
        for (size_t at = 0; at < c.sent.size(); at += 7) {
            fake->peer(*vdock)->send(c.sent.substr(at, 7));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            RunLoop::main().runUntilIdle();
        }
        ASSERT_TRUE(runMainUntil([&] { return !screen.empty(); }));
        // Keeps running a while longer after the first post, so that any second, duplicate post
        // would show up in `screen`.
        RunLoop::main().runFor(0.4);
        EXPECT_EQ(screen, (std::vector<CardReaderNote>{{kMsrReceivedDataNotification, c.posted}}));
    }
    mediator.unregisterObserver(this);
}

TEST_F(MSRMediatorReaders, AudioJackReaderRefusalsAreShownToThePerson) {
    auto sink = std::make_shared<RecordingAlertSink>();
    AlertSink::install(sink);
    MSRMediator mediator(std::string("jackmag"));
    // No screen is registered here: these refusals are shown as alerts with an OK button, not as
    // screen notifications.
    jack(jackmag::notes::kLowVolume);
    jack(jackmag::notes::kMonoAudioError);
    EXPECT_EQ(sink->alerts, (std::vector<std::string>{"Alert|Turn the volume up to use the card reader|OK",
                                                      "Alert|Turn Mono Audio off to use the card reader|OK"}));
    AlertSink::install(nullptr);
}

TEST_F(MSRMediatorReaders, VardaIsKnownByItsNameOrItsFirstProtocolIgnoringCase) {
    struct Case {
        std::string name;
        std::vector<std::string> protocols;
        bool taken;
    };
    // A vDock is recognized by its name, or by its first protocol being either the Varda or the
    // Tillware protocol, ignoring case in both. A matching protocol in second place is not enough.
    // An accessory with no protocols is not taken even when its name is "vdock".
    const Case cases[] = {
        {"VDOCK", {"com.example.other"}, true},
        {"till", {"COM.TILLWARE.TILLREADER"}, true},
        {"dock", {"Com.Varda.VDock"}, true},
        {"dock", {"com.example.other", "com.varda.vdock"}, false},
        {"vdock", {}, false},
    };
    for (const Case& c : cases) {
        // Cleared for each row so only this row's accessory is connected and its session count
        // starts at zero.
        AccessoryManager::shared().reset();
        auto accessory = fake->plugIn(c.name, c.protocols);
        MSRMediator mediator(std::string("varda"));
        EXPECT_EQ(fake->sessionsOpened(*accessory), c.taken ? 1 : 0) << c.name;
    }
}

TEST_F(MSRMediatorReaders, PrinterReaderReadsWhileAScreenIsRegistered) {
    MSRMediator without(std::string("orvan"));
    // With no printer-reader maker installed there is nothing to start, so registering leaves the
    // mediator disconnected.
    registerScreen(without); // no printer reader installed: nothing to start
    without.unregisterObserver(this);
    EXPECT_FALSE(without.isConnected());

    auto printer = std::make_shared<test::RecordingPrinterReader>();
    // The mediator gets its printer reader from this maker, so the recording reader sees every
    // start and cancel.
    PrinterCardReader::setMaker([printer] { return printer; });
    MSRMediator mediator(std::string("orvan"));
    int payScreen = 0;
    registerScreen(mediator);
    mediator.registerObserver(&payScreen, [](const Notification&) {});
    mediator.unregisterObserver(this);
    // Here each of the two registrations calls start, and removing the first screen while another
    // observer remains calls cancel.
    EXPECT_EQ(printer->calls, (std::vector<std::string>{"start", "start", "cancel"}));
    mediator.unregisterObserver(&payScreen);
}

TEST_F(MSRMediatorReaders, SledEntryPointsPostWithoutAnyReaderAttached) {
    MSRMediator mediator(std::string("sled"));
    EXPECT_FALSE(mediator.isConnected());
    registerScreen(mediator);
    // Sled entry points are called directly as the sled's delegate would call them, with no reader
    // attached.
    mediator.deviceDidConnect();
    mediator.magneticCardReadDidFinish("%B1^A/B^25?");
    // Present tracks are joined in order and the missing second track is skipped, giving
    // "%B1^A/B^25?;1=25?".
    mediator.magneticCardData(std::string("%B1^A/B^25?"), std::nullopt, std::string(";1=25?"));
    mediator.magneticCardRawData(";2=26?");
    // A read starting posts nothing, so the expected list has no entry for it.
    mediator.magneticCardReadStart();
    mediator.deviceDidDisconnect();
    EXPECT_EQ(screen, (std::vector<CardReaderNote>{
                          {kMsrDidConnectNotification, ""},
                          {kMsrReceivedDataNotification, "%B1^A/B^25?"},
                          {kMsrReceivedDataNotification, "%B1^A/B^25?;1=25?"},
                          {kMsrReceivedDataNotification, ";2=26?"},
                          {kMsrDidDisconnectNotification, ""},
                      }));
    mediator.unregisterObserver(this);
}

} // namespace
} // namespace tavlo
