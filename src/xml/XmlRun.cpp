/*
 * Starts a run at the parent's first child element so named, and each step passes over non-element
 * siblings.
 */
#include "xml/XmlRun.h"

#include "xml/XmlHelper.h"

namespace tavlo {

XmlRun::XmlRun(xmlNodePtr parent, std::string_view name)
    : first_(XmlHelper::getFirstChildNode(parent, name)), name_(name) {}

XmlRun::iterator& XmlRun::iterator::operator++() {
    for (node_ = node_->next; node_; node_ = node_->next) {
        if (node_->type != XML_ELEMENT_NODE) continue;
        // An element of another name ends the run: a null node equals end(), whose iterator holds
        // null.
        if (!XmlHelper::hasName(node_->name, name_)) node_ = nullptr;
        break;
    }
    return *this;
}

} // namespace tavlo
