#pragma once

#include "ElementText.h"

#include <libxml/tree.h>

#include <optional>
#include <string>

namespace tavlo::storesim {

// A reply body: the declaration and the `tavloReply` root (with the given attributes) around the
// given children.
inline std::string reply(const std::string& children, const std::string& attributes = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavloReply" + attributes + ">" + children + "</tavloReply>";
}

// What a record is kept under: the id its terminal made it with (remoteId), else its own id (a
// cash record has only that); nil for a request without either.
inline std::optional<std::string> recordId(xmlNodePtr record) {
    std::optional<std::string> remoteId = XmlHelper::getAttributeValue(record, "remoteId");
    if (remoteId) return remoteId;
    std::optional<std::string> id = XmlHelper::getAttributeValue(record, "id");
    if (id && !id->empty() && *id != "-1") return id;
    return std::nullopt;
}

// An order's summary: its element renamed, without the children that hold elements of their own.
std::string summaryOf(const std::string& orderXml);

} // namespace tavlo::storesim
