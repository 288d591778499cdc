#pragma once

#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "xml/XmlHelper.h"
#include "xml/XmlStreamWriter.h"

namespace tavlo::storesim {

// The text of the element's first child so named; empty when it has none.
inline std::string childText(xmlDocPtr doc, xmlNodePtr element, const char* name) {
    return XmlHelper::getNodeValue(doc, element, name).value_or("");
}

// The same read as a whole number (cents, counts); 0 when it is missing or not a number.
inline long childNumber(xmlDocPtr doc, xmlNodePtr element, const char* name) {
    return std::strtol(childText(doc, element, name).c_str(), nullptr, 10);
}

// The element (its children and attributes) as XML text.
inline std::string elementXml(xmlDocPtr doc, xmlNodePtr node) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc, node, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return text;
}

// The numbers a server counts with (cents, counts, quantities, pins) have at most this many
// digits, so that no sum or product of them overflows.
inline constexpr size_t kNumberDigits = 9;

// The first element of a request, among those that hold numbers, whose text is not a whole number
// of at most kNumberDigits digits (a minus before it allowed, an empty text counting as 0), as a
// reason to refuse the request; nil when every one is such a number.
inline std::optional<std::string> badNumber(xmlDocPtr doc, xmlNodePtr element) {
    static const std::set<std::string, std::less<>> kNumbers = {
        "subTotal",   "tip",       "gratuity",      "change",        "quantity",     "amount",       "count",
        "total",      "tax",       "price",         "additionPrice", "seats",        "seat",         "course",
        "multiplier", "sideCount", "cashDrawerUrl", "charge",        "cashInAmount", "cashOutAmount"};
    for (xmlNodePtr c = xmlFirstElementChild(element); c; c = xmlNextElementSibling(c)) {
        const std::string_view name = reinterpret_cast<const char*>(c->name);
        if (kNumbers.contains(name) && !xmlFirstElementChild(c)) {
            const std::string text = XmlHelper::getValue(c, doc).value_or("");
            const std::string_view digits = std::string_view(text).substr(text.starts_with('-') ? 1 : 0);
            if ((text.starts_with('-') && digits.empty()) || digits.size() > kNumberDigits ||
                !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
                return "\"" + std::string(name) + "\" is not a whole number of at most " +
                       std::to_string(kNumberDigits) + " digits";
        }
        if (std::optional<std::string> inner = badNumber(doc, c)) return inner;
    }
    return std::nullopt;
}

// An element of the given text, escaped: "<name>text</name>".
inline std::string element(const std::string& name, std::string_view text) {
    return "<" + name + ">" + XmlStreamWriter::escape(text) + "</" + name + ">";
}

// Takes out every child element so named.
inline void removeChildren(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr node : XmlHelper::getChildRun(parent, name)) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
}

// Cents as an amount of money with two decimals: "12.50", "-0.75".
inline std::string amountText(long cents) {
    char out[32];
    std::snprintf(out, sizeof out, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100, std::labs(cents) % 100);
    return out;
}

} // namespace tavlo::storesim
