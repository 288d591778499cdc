/*
 * Replays an ESC/POS byte stream as calls on a PrinterStream. A small Reader walks the bytes by
 * index. The loop gathers plain bytes into a line and hands it to writeLine at each LF; otherwise
 * it decodes one ESC or GS command. It stops at the first sequence it does not know. Pictures are
 * checked for shape only and replayed as a blank image of the same size.
 */
#include "EscPosDecoder.h"

#include "core/ports/PrinterStream.h"
#include "platform/graphics/PixelImage.h"

namespace tavlo::printersim {

namespace {

constexpr char ESC = 0x1B, GS = 0x1D, LF = 0x0A;

// Holds a reference to the bytes, so they must outlive it. peek() gives -1 past the end, so
// startsWith() just fails there. next() and skip() do not check bounds, so callers test has()
// first.
class Reader {
public:
    explicit Reader(const std::string& bytes) : b_(bytes) {}
    bool done() const { return i_ >= b_.size(); }
    bool has(size_t n) const { return i_ + n <= b_.size(); }
    int peek(size_t ahead = 0) const { return has(ahead + 1) ? static_cast<unsigned char>(b_[i_ + ahead]) : -1; }
    int next() { return static_cast<unsigned char>(b_[i_++]); }
    bool startsWith(std::initializer_list<int> values) const {
        size_t k = 0;
        for (int v : values)
            if (peek(k++) != v) return false;
        return true;
    }
    void skip(size_t n) { i_ += n; }
    size_t at() const { return i_; }

private:
    const std::string& b_;
    size_t i_ = 0;
};

} // namespace

bool decodeEscPos(const std::string& bytes, PrinterStream& s, std::string* why) {
    Reader r(bytes);
    std::string text;
    auto fail = [&](const std::string& what) {
        // The offset given is just past the last byte read: for "A" followed by ESC, it is 2.
        if (why) *why = what + " at byte " + std::to_string(r.at());
        return false;
    };
    while (!r.done()) {
        const int c = r.next();
        if (c == LF) {
            if (text.empty()) s.writeLine();
            else s.writeLine(text);
            text.clear();
            continue;
        }
        if (c != ESC && c != GS) {
            text += static_cast<char>(c);
            continue;
        }
        // A command may only start a line; a command with text pending fails.
        if (!text.empty()) return fail("a command inside a line of text");
        if (!r.has(1)) return fail("a command cut short");
        const int n = r.next();
        if (c == GS) {
            if (n == 'V' && r.startsWith({0, LF})) {
                r.skip(2);
                continue; // a cut without a feed before it: nothing the layout asks for
            }
            if (n == 'V' && r.peek() == 'B') {
                // Feed n lines to the cutter, then cut.
                r.skip(1);
                if (!r.has(2)) return fail("a cut cut short");
                const int lines = r.next();
                if (r.next() != LF) return fail("a cut without its line feed");
                s.feed(lines, true);
                continue;
            }
            return fail("an unknown GS command");
        }
        // A one-argument command at the very end of the bytes passes -1 to the stream instead of
        // failing.
        auto argument = [&]() { return r.has(1) ? r.next() : -1; };
        switch (n) {
        case '@': s.reset(); break;
        case '!': s.setFontAttribute(argument()); break;
        case 'a': s.setJustification(argument()); break;
        case 'M': s.setFont(argument()); break;
        case 'E': s.setEmphasized(argument() != 0); break;
        case '-': s.setUnderline(argument() != 0); break;
        case 'T': s.setReversePrint(argument() != 0); break;
        case 'r': s.setColor(argument()); break;
        case 'R': s.setCharacterSet(argument()); break;
        case 't': s.setCodeTable(argument()); break;
        case 'd': {
            const int lines = argument();
            // A feed followed directly by the plain cut GS V 0 LF becomes one feed-and-cut call.
            const bool cut = r.startsWith({GS, 'V', 0, LF});
            if (cut) r.skip(4);
            s.feed(lines, cut);
            break;
        }
        case 'p': {
            std::string pin;
            while (!r.done() && r.peek() != 0xFF) pin += static_cast<char>(r.next());
            if (!r.startsWith({0xFF, 0xFF})) return fail("a drawer pulse without its times");
            r.skip(2);
            s.openDrawer(std::stoi(pin));
            break;
        }
        case '3': {
            // A picture: line spacing 24, bands of ESC * 33, the text spacing back.
            if (argument() != 24) return fail("a line spacing outside a picture");
            int width = 0, bands = 0;
            while (r.startsWith({ESC, '*', 33})) {
                r.skip(3);
                // The width is little-endian, low byte plus 256 times high: bytes 128 and 1 give
                // 384 dot columns. Each column carries 3 data bytes.
                width = r.next();
                width += 256 * r.next();
                if (!r.has(static_cast<size_t>(3 * width) + 1)) return fail("a picture band cut short");
                r.skip(static_cast<size_t>(3 * width));
                if (r.next() != LF) return fail("a picture band without its line feed");
                ++bands;
            }
            if (!r.startsWith({ESC, '3', 30})) return fail("a picture without its end");
            r.skip(3);
            // Only the shape is kept: two bands 384 wide give PixelImage(384, 48). The width is
            // the last band's, and the dot data is skipped unread.
            s.writeImage(PixelImage(width, 24 * bands));
            break;
        }
        default: return fail("an unknown ESC command");
        }
    }
    // Trailing text without its LF fails, so every line that reaches writeLine is whole.
    if (!text.empty()) return fail("text without its line feed");
    return true;
}

} // namespace tavlo::printersim
