#include "xml/XmlChildStream.h"

#include "platform/foundation/HeapMemory.h"

#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace tavlo {

namespace {

// XmlHelper::parse's options (no network access, no external entities, no messages), with short
// texts in their nodes: a load reads millions of them.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// The streams being read on this thread, for nextElement().
thread_local std::vector<XmlChildStream*> streamsOfThisThread;

bool readable(size_t size) { return size > 0 && size <= static_cast<size_t>(INT_MAX); }

} // namespace

XmlChildStream::XmlChildStream(std::string_view bytes, const char* encoding) {
    xmlInitParser(); // once per process; libxml2 guards it
    if (readable(bytes.size()))
        reader_ = xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, kOptions);
    track();
}

XmlChildStream::XmlChildStream(std::string&& bytes, const char* encoding) : owned_(std::move(bytes)) {
    xmlInitParser();
    releasedTo_ = owned_.data();
    if (readable(owned_.size())) reader_ = xmlReaderForIO(&readOwned, nullptr, this, nullptr, encoding, kOptions);
    track();
}

void XmlChildStream::track() {
    if (!reader_) state_ = State::Failed;
    streamsOfThisThread.push_back(this);
}

XmlChildStream::~XmlChildStream() {
    std::erase(streamsOfThisThread, this);
    for (xmlNodePtr holder : kept_) xmlFreeNode(holder);
    if (reader_) xmlFreeTextReader(reader_); // and the document with it
}

xmlNodePtr XmlChildStream::next() {
    current_ = nullptr;
    if (state_ != State::Reading) return nullptr;
    int result = 0;
    if (!started_) {
        started_ = true;
        // Up to the root element: a declaration, a DTD, comments may come first.
        do result = xmlTextReaderRead(reader_);
        while (result == 1 && xmlTextReaderNodeType(reader_) != XML_READER_TYPE_ELEMENT);
        if (result != 1) {
            state_ = State::Failed; // no root element
            return nullptr;
        }
        doc_ = xmlTextReaderCurrentNode(reader_)->doc;
        result = xmlTextReaderIsEmptyElement(reader_) ? 1 : xmlTextReaderRead(reader_);
    } else {
        // Past the child answered last; the reader frees it as it leaves it.
        result = xmlTextReaderNext(reader_);
    }
    for (; result == 1 && xmlTextReaderDepth(reader_) == 1; result = xmlTextReaderNext(reader_)) {
        if (xmlTextReaderNodeType(reader_) != XML_READER_TYPE_ELEMENT) continue;
        current_ = xmlTextReaderExpand(reader_);
        if (!current_) state_ = State::Failed;
        return current_;
    }
    finish(result);
    return nullptr;
}

void XmlChildStream::finish(int readResult) {
    // What follows the root must be read too: a document cut or spoiled there is no document.
    while (readResult == 1) readResult = xmlTextReaderRead(reader_);
    state_ = readResult == 0 && xmlTextReaderReadState(reader_) != XML_TEXTREADER_MODE_ERROR ? State::Complete
                                                                                             : State::Failed;
}

int XmlChildStream::readOwned(void* stream, char* buffer, int size) {
    auto& self = *static_cast<XmlChildStream*>(stream);
    const size_t n = std::min(self.owned_.size() - self.ownedRead_, static_cast<size_t>(size));
    std::memcpy(buffer, self.owned_.data() + self.ownedRead_, n);
    self.ownedRead_ += n;
    // The pages taken in go back a large block at a time: each release is a system call that
    // stops every thread's view of the memory, and one per read would cost more than the parse.
    const char* read = self.owned_.data() + self.ownedRead_;
    if (static_cast<size_t>(read - self.releasedTo_) >= kLargeBlock)
        self.releasedTo_ = releasePages(self.releasedTo_, read);
    return static_cast<int>(n);
}

xmlNodePtr XmlChildStream::keep(xmlNodePtr child) { return keep(child, nullptr); }

xmlNodePtr XmlChildStream::keep(xmlNodePtr child, const std::function<bool(xmlNodePtr)>& keepChild) {
    // The element with its attributes, and of its children those asked for (all when none ask).
    xmlNodePtr copy = xmlDocCopyNode(child, doc_, keepChild ? 2 : 1);
    if (!copy) throw std::bad_alloc();
    for (xmlNodePtr c = keepChild ? xmlFirstElementChild(child) : nullptr; c; c = xmlNextElementSibling(c)) {
        if (!keepChild(c)) continue;
        xmlNodePtr part = xmlDocCopyNode(c, doc_, 1);
        if (!part) {
            xmlFreeNode(copy);
            throw std::bad_alloc();
        }
        xmlAddChild(copy, part);
    }
    // Outside the document's tree, where the reader never frees anything.
    xmlNodePtr holder = xmlNewDocNode(doc_, nullptr, BAD_CAST "kept", nullptr);
    if (!holder) {
        xmlFreeNode(copy);
        throw std::bad_alloc();
    }
    kept_.push_back(holder);
    return xmlAddChild(holder, copy);
}

xmlNodePtr XmlChildStream::nextElement(xmlNodePtr node) {
    if (!node) return nullptr;
    for (XmlChildStream* stream : streamsOfThisThread)
        if (stream->current_ == node) return stream->next();
    return xmlNextElementSibling(node);
}

} // namespace tavlo
