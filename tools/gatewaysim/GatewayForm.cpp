/*
 * Turns a request body into a field map, and dollar text into cents. readForm splits the body on
 * '&' and percent-decodes each value. It then reads the ExtData value as flat elements and merges
 * them into the same map. cents accepts only plain decimal amounts.
 */
#include "GatewayForm.h"

#include <httplib.h>

#include <cctype>

namespace tavlo::gatewaysim {

namespace {

std::string unescape(std::string text) {
    // &amp; is undone last so that an escaped entity survives once: "&amp;lt;" becomes "&lt;", not
    // "<". Resuming one past each replacement keeps a produced '&' from being matched again.
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string_view(from).size(), to);
    }
    return text;
}

// The ExtData text "<Name>value</Name>..." into fields; false when it is not that.
bool readExtData(const std::string& text, std::map<std::string, std::string>& fields) {
    size_t at = 0;
    while (at < text.size()) {
        // Elements must follow each other directly. Text between them, a name with '<', '/' or a
        // space, or a missing end tag rejects the whole ExtData. Empty text gives no fields.
        if (text[at] != '<') return false;
        size_t close = text.find('>', at);
        if (close == std::string::npos) return false;
        std::string name = text.substr(at + 1, close - at - 1);
        if (name.empty() || name.find_first_of("</ ") != std::string::npos) return false;
        std::string end = "</" + name + ">";
        size_t endAt = text.find(end, close + 1);
        if (endAt == std::string::npos) return false;
        // The first matching end tag closes the element. A name already in the map, from the form
        // or an earlier element, is overwritten.
        fields[name] = unescape(text.substr(close + 1, endAt - close - 1));
        at = endAt + end.size();
    }
    return true;
}

} // namespace

// The digits are counted before they are added up, so that no length of them overflows.
std::optional<int64_t> cents(const std::string& text) {
    // Twelve digits cap whole at 999999999999, so whole * 100 + 99 stays far below the int64_t
    // limit.
    constexpr size_t kMostDigits = 12;
    int64_t whole = 0, part = 0;
    size_t i = 0, digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (++digits > kMostDigits) return std::nullopt;
        whole = whole * 10 + (text[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size()) {
        if (text[i++] != '.') return std::nullopt;
        size_t decimals = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            if (++decimals > 2) return std::nullopt;
            part = part * 10 + (text[i] - '0');
        }
        if (i != text.size()) return std::nullopt;
        // One decimal means tenths: "12.3" gives part 30 and so 1230 cents. "12." is accepted as
        // 1200, while ".5" and "-1" fail for lacking a leading digit.
        if (decimals == 1) part *= 10;
    }
    return whole * 100 + part;
}

std::optional<std::map<std::string, std::string>> readForm(const std::string& body) {
    std::map<std::string, std::string> fields;
    size_t at = 0;
    // The <= runs the loop once more after a trailing '&', and once for an empty body. The empty
    // pair that results has no '=', so the whole form fails.
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(at, end - at);
        size_t equals = pair.find('=');
        if (equals == std::string::npos || equals == 0) return std::nullopt;
        std::string name = pair.substr(0, equals);
        if (fields.contains(name)) return std::nullopt;
        // Names are taken undecoded. In a value, '+' becomes a space as well as %XX escapes being
        // decoded.
        fields[name] = httplib::detail::decode_url(pair.substr(equals + 1), true);
        at = end + 1;
    }
    auto ext = fields.find("ExtData");
    if (ext != fields.end() && !readExtData(ext->second, fields)) return std::nullopt;
    return fields;
}

} // namespace tavlo::gatewaysim
