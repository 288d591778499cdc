#pragma once

#include "ElementText.h"

#include <libxml/tree.h>

#include <string>

namespace tavlo::storesim {

// A reply body: the declaration and the `tavloReply` root (with the given attributes) around the
// given children.
inline std::string reply(const std::string& children, const std::string& attributes = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavloReply" + attributes + ">" + children + "</tavloReply>";
}

// An order's summary: its element renamed, without the children that hold elements of their own.
std::string summaryOf(const std::string& orderXml);

} // namespace tavlo::storesim
