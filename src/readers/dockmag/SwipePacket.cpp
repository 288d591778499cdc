/*
 * Gathers a card reader's byte stream, which arrives in arbitrary pieces, into whole packets
 * handed to a callback. State keeps the parse (packet kind, buffer, whether a framed packet awaits
 * its check byte), the callback and the pending timer, all behind one mutex. add parses under the
 * lock, delivers after releasing it, then rearms a time-out on the current run loop; when that
 * fires, State::expire ends the partial packet. reset and the destructor clear the parse and
 * invalidate the timer, which holds State only weakly.
 */
#include "readers/dockmag/SwipePacket.h"

#include "platform/foundation/RunLoop.h"
#include "readers/dockmag/DockMag.h"

#include <optional>
#include <utility>
#include <vector>

namespace tavlo::dockmag {

namespace {

constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;

bool startsTrack(char byte) { return byte == '%' || byte == ';'; }
bool endsTrack(char byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

} // namespace

struct SwipePacketAssembler::State {
    enum class Kind { None, Framed, Plain };

    mutable std::mutex mutex;
    Deliver deliver;
    Kind kind = Kind::None;
    std::string buffer;         // the packet so far, its first byte included
    bool awaitingCheck = false; // a framed packet's ETX came; its check byte is next
    std::shared_ptr<Timer> timer;

    // Feeds the bytes; the packets they complete land in `done`.
    void add(std::string_view bytes, std::vector<std::string>& done) {
        for (char byte : bytes) {
            switch (kind) {
            // Bytes that arrive before a packet starts are dropped here.
            case Kind::None:
                if (byte == kSTX) {
                    kind = Kind::Framed;
                    buffer.assign(1, byte);
                } else if (startsTrack(byte)) {
                    kind = Kind::Plain;
                    buffer.assign(1, byte);
                }
                break;
            case Kind::Framed:
                // Every byte is kept, ETX included; the byte after the first ETX ends the packet
                // whatever its value.
                buffer += byte;
                if (awaitingCheck) {
                    done.push_back(framedCardData());
                    clear();
                } else if (byte == kETX) {
                    awaitingCheck = true;
                }
                break;
            case Kind::Plain:
                // The end byte is not kept; any other byte, STX included, is track data.
                if (endsTrack(byte)) {
                    done.push_back(buffer);
                    clear();
                } else {
                    buffer += byte;
                }
                break;
            }
        }
    }

    // The card data of a complete framed packet, or the error mark when its check fails.
    std::string framedCardData() const {
        // The check covers STX through ETX, and the card data drops those two: STX, "AB", ETX and
        // a matching check byte give "AB".
        const std::string checked = buffer.substr(0, buffer.size() - 1);
        if (DockMag::computeLRC(checked) != static_cast<uint8_t>(buffer.back())) return kErrorMark;
        return checked.substr(1, checked.size() - 2);
    }

    // Ends the packet in progress and hands it over (outside the lock).
    void expire() {
        std::optional<std::string> packet;
        Deliver handOver;
        {
            std::lock_guard lock(mutex);
            if (kind == Kind::Plain) packet = buffer;
            // If ETX came but no check byte, the buffer ends in ETX, so size-2 takes the data
            // between STX and ETX. If the packet was cut off before ETX, the result is the error
            // mark.
            if (kind == Kind::Framed) packet = awaitingCheck ? buffer.substr(1, buffer.size() - 2) : kErrorMark;
            clear();
            // The callback is copied under the lock and run after it, so it may call back into the
            // assembler without deadlocking on the non-recursive mutex.
            handOver = deliver;
        }
        if (packet) handOver(*packet);
    }

    void clear() {
        kind = Kind::None;
        buffer.clear();
        awaitingCheck = false;
    }
};

SwipePacketAssembler::SwipePacketAssembler(Deliver deliver, double timeout)
    : state_(std::make_shared<State>()), timeout_(timeout) {
    state_->deliver = std::move(deliver);
}

// Any pending timer is invalidated as the assembler goes.
SwipePacketAssembler::~SwipePacketAssembler() { reset(); }

void SwipePacketAssembler::add(std::string_view bytes) {
    std::vector<std::string> done;
    Deliver deliver;
    {
        std::lock_guard lock(state_->mutex);
        state_->add(bytes, done);
        deliver = state_->deliver;
    }
    // Packets are handed over before the time-out is rearmed. Each add restarts it, and once
    // nothing is pending the previous timer is only invalidated.
    for (const std::string& packet : done) deliver(packet);
    armTimeout();
}

void SwipePacketAssembler::expire() { state_->expire(); }

void SwipePacketAssembler::reset() {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(state_->mutex);
        state_->clear();
        timer = std::move(state_->timer);
    }
    if (timer) timer->invalidate();
}

bool SwipePacketAssembler::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->kind != State::Kind::None;
}

void SwipePacketAssembler::armTimeout() {
    std::shared_ptr<Timer> previous;
    std::shared_ptr<Timer> next;
    if (pending()) {
        // The timer holds the state weakly: an assembler gone before it fires leaves it idle.
        std::weak_ptr<State> weak = state_;
        next = RunLoop::current().performAfterDelay(timeout_, [weak] {
            if (auto state = weak.lock()) state->expire();
        });
    }
    {
        std::lock_guard lock(state_->mutex);
        // The new timer is scheduled before the swap, and the old one is invalidated outside the
        // lock.
        previous = std::exchange(state_->timer, next);
    }
    if (previous) previous->invalidate();
}

std::string framedSwipePacket(const std::string& cardData) { return DockMag::preparePacket(cardData); }

} // namespace tavlo::dockmag
