/*
 * Reads typed values out of one element's children and attributes, all through XmlHelper. Each
 * child reader finds the first child element so named, then tries that child's text in place (when
 * its whole content is one text or CDATA node) and otherwise joins its child list with entities
 * expanded. Both paths read empty text as absent, and text past XmlHelper's size or entity-depth
 * limits also reads as absent. Times are built on text() and cut off the last three characters
 * before reading whole seconds.
 */
#include "xml/XmlFields.h"

#include "platform/foundation/Text.h"
#include "xml/XmlHelper.h"

#include <cctype>

namespace tavlo {

std::optional<std::string> XmlFields::attribute(std::string_view name) const {
    return element_ ? XmlHelper::getAttributeValue(element_, name) : std::nullopt;
}

std::optional<std::string> XmlFields::text(std::string_view name) const {
    const xmlNodePtr child = XmlHelper::getFirstChildNode(element_, name);
    // The in-place view points into the child's own text node; an empty one means `<a/>`,
    // `<a></a>` or a null-content node, all read as nil. Only a non-empty one is copied.
    if (const std::optional<std::string_view> value = XmlHelper::valueInPlace(child))
        return value->empty() ? std::nullopt : std::optional<std::string>(*value);
    // A mixed list (entities, several text nodes) is joined by getValue, which also gives nil for
    // no child, no text, or text over the limits.
    return XmlHelper::getValue(child, doc_);
}

bool XmlFields::has(std::string_view name) const { return XmlHelper::getFirstChildNode(element_, name) != nullptr; }

// Numbers and flags are read where their text lies, without a copy of it, when they can be.
int32_t XmlFields::integer(std::string_view name) const {
    const xmlNodePtr child = XmlHelper::getFirstChildNode(element_, name);
    // Read straight from the node's text without making a string; a missing child falls to the
    // getValue path below.
    if (const std::optional<std::string_view> value = XmlHelper::valueInPlace(child)) return intValue(*value);
    return intValue(XmlHelper::getValue(child, doc_));
}

std::optional<int32_t> XmlFields::integerIfPresent(std::string_view name) const {
    const xmlNodePtr child = XmlHelper::getFirstChildNode(element_, name);
    if (const std::optional<std::string_view> value = XmlHelper::valueInPlace(child))
        return value->empty() ? std::nullopt : std::optional<int32_t>(intValue(*value));
    std::optional<std::string> t = XmlHelper::getValue(child, doc_);
    return t ? std::optional<int32_t>(intValue(*t)) : std::nullopt;
}

bool XmlFields::flag(std::string_view name) const {
    const xmlNodePtr child = XmlHelper::getFirstChildNode(element_, name);
    if (const std::optional<std::string_view> value = XmlHelper::valueInPlace(child)) return boolValue(*value);
    return boolValue(XmlHelper::getValue(child, doc_));
}

std::optional<Date> XmlFields::time(std::string_view name) const {
    std::optional<std::string> t = text(name);
    return t ? std::optional<Date>(wireTime(*t)) : std::nullopt;
}

std::optional<Date> XmlFields::positiveTime(std::string_view name) const {
    std::optional<std::string> t = text(name);
    // The whole text is tested, milliseconds included: "0" or "-5000" gives nil, but "999" passes
    // the test and still reads as Date(0) in wireTime, since it has only three characters.
    if (!t || longLongValue(*t) < 1) return std::nullopt;
    return wireTime(*t);
}

std::vector<std::string> XmlFields::runTexts(std::string_view name) const {
    std::vector<std::string> texts;
    // Unlike texts(), this stops at the first child element of another name.
    for (xmlNodePtr node : run(name))
        if (std::optional<std::string> t = XmlHelper::getValue(node, doc_)) texts.push_back(std::move(*t));
    return texts;
}

std::vector<std::string> XmlFields::texts(std::string_view name) const {
    std::vector<std::string> all;
    texts(name, all);
    return all;
}

void XmlFields::texts(std::string_view name, std::vector<std::string>& into) const {
    // `into` is emptied even when no child matches. The walk starts at the first match and tests
    // every later sibling's name, so other elements in between are skipped, not ended on.
    into.clear();
    for (xmlNodePtr node = XmlHelper::getFirstChildNode(element_, name); node; node = node->next)
        if (XmlHelper::isElementNamed(node, name))
            if (std::optional<std::string> t = XmlHelper::getValue(node, doc_)) into.push_back(std::move(*t));
}

XmlFields XmlFields::child(std::string_view name) const {
    // A missing child gives a reader over a null element, whose readers all answer nil, 0 or
    // false.
    return XmlFields(XmlHelper::getFirstChildNode(element_, name), doc_);
}

Date XmlFields::wireTime(std::string_view text) {
    // Blanks after the digits (a value on a line of its own) are no milliseconds to cut.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // E.g. "1700000000123" keeps "1700000000" as seconds; "123" or "" reads as Date(0). A leading
    // blank counts toward the length, so " 123" keeps " " and reads as 0.
    if (text.size() <= 3) return Date(0);
    return Date(static_cast<double>(longLongValue(text.substr(0, text.size() - 3))));
}

} // namespace tavlo
