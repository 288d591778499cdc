#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <iterator>
#include <string_view>

namespace tavlo {

// A repeated child, walked where it lies: the first child element so named and the sibling
// elements after it up to the first element of another name (text and comments between them are
// passed over). Readers walk such runs in each of many elements, so nothing is gathered. The
// name must outlive the run.
class XmlRun {
public:
    XmlRun(xmlNodePtr parent, std::string_view name);

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = xmlNodePtr;
        using difference_type = std::ptrdiff_t;
        using pointer = const xmlNodePtr*;
        using reference = const xmlNodePtr&;

        iterator() = default;
        iterator(xmlNodePtr node, std::string_view name) : node_(node), name_(name) {}
        reference operator*() const { return node_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const { return node_ == other.node_; }

    private:
        xmlNodePtr node_ = nullptr;
        std::string_view name_;
    };

    iterator begin() const { return {first_, name_}; }
    iterator end() const { return {}; }
    bool empty() const { return first_ == nullptr; }
    size_t size() const { return static_cast<size_t>(std::distance(begin(), end())); }

private:
    xmlNodePtr first_;
    std::string_view name_;
};

} // namespace tavlo
