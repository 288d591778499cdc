#include "xml/XmlChildStream.h"

#include "platform/foundation/HeapMemory.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <new>

namespace tavlo {

namespace {

// XmlHelper::parse's options (no network access, no external entities, no messages), with short
// texts in their nodes: a load reads millions of them.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// What the parser takes in at a time: the children it ends meanwhile wait for next().
constexpr size_t kPiece = 4 * 1024;

// A large text taken over goes back to the system in about this many releases.
constexpr size_t kReleasesOfText = 16;

// Nodes kept in the parser's lists for reuse, of each kind: more than a piece makes.
constexpr int kReused = 1024;

// The streams being read on this thread, for nextElement().
thread_local std::vector<XmlChildStream*> streamsOfThisThread;

bool readable(size_t size) { return size > 0 && size <= static_cast<size_t>(INT_MAX); }

// A node freed, into the parser's list of nodes of its kind to make new ones from while it has room.
template <class Node> void keepForReuse(Node* node, Node*& list, int& count) {
    if (count >= kReused) {
        xmlFree(node);
        return;
    }
    node->next = list;
    list = node;
    ++count;
}

// A string of a node, unless the document's names hold it.
void freeString(xmlDictPtr dict, const xmlChar* text) {
    if (text && !(dict && xmlDictOwns(dict, text) == 1)) xmlFree(const_cast<xmlChar*>(text));
}

} // namespace

XmlChildStream::XmlChildStream(std::string_view bytes, const char* encoding) { start(bytes, encoding, false); }

XmlChildStream::XmlChildStream(std::string&& bytes, const char* encoding) : owned_(std::move(bytes)) {
    start(owned_, encoding, true);
}

void XmlChildStream::start(std::string_view bytes, const char* encoding, bool releaseRead) {
    xmlInitParser(); // once per process; libxml2 guards it
    streamsOfThisThread.push_back(this);
    bytes_ = bytes;
    releaseRead_ = releaseRead;
    releasedTo_ = bytes.data();
    releaseBlock_ = std::max(kLargeBlock, bytes.size() / kReleasesOfText);
    if (!readable(bytes.size())) {
        state_ = State::Failed;
        return;
    }
    // The first bytes tell the parser the encoding, unless it is given.
    const size_t first = std::min<size_t>(bytes.size(), 4);
    ctxt_ = xmlCreatePushParserCtxt(nullptr, nullptr, bytes.data(), static_cast<int>(first), nullptr);
    if (!ctxt_) {
        state_ = State::Failed;
        return;
    }
    fed_ = first;
    xmlCtxtUseOptions(ctxt_, kOptions);
    if (encoding)
        if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding))
            xmlSwitchToEncoding(ctxt_, handler);
    // The parser's own handlers build the tree; the end of an element is watched as well.
    ctxt_->_private = this;
    ctxt_->sax->endElementNs = &XmlChildStream::endElement;
}

XmlChildStream::~XmlChildStream() {
    std::erase(streamsOfThisThread, this);
    // The children out of the tree and the kept copies go before their document.
    if (current_) xmlFreeNode(current_);
    for (size_t i = nextEnded_; i < ended_.size(); ++i) xmlFreeNode(ended_[i]);
    for (xmlNodePtr holder : kept_) xmlFreeNode(holder);
    if (!ctxt_) return;
    if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
    xmlFreeParserCtxt(ctxt_);
}

void XmlChildStream::endElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    xmlSAX2EndElementNs(ctx, localName, prefix, uri);
    // The text of an entity is parsed with the same handlers, under a root of its own.
    auto* self = static_cast<XmlChildStream*>(ctxt->_private);
    if (!self || ctxt != self->ctxt_ || ctxt->nodeNr != 1 || !ctxt->node) return;
    xmlNodePtr root = ctxt->node;
    xmlNodePtr child = root->last;
    while (xmlNodePtr n = root->children) {
        xmlUnlinkNode(n);
        if (n == child) self->ended_.push_back(n);
        else xmlFreeNode(n);
    }
}

void XmlChildStream::reuse(xmlNodePtr node) {
    xmlDictPtr dict = ctxt_->dict;
    switch (node->type) {
    case XML_ELEMENT_NODE:
        // Depth stays within the parser's bound on nesting.
        for (xmlNodePtr c = node->children, after; c; c = after) {
            after = c->next;
            reuse(c);
        }
        for (xmlAttrPtr a = node->properties, after; a; a = after) {
            after = a->next;
            if (a->doc && a->atype == XML_ATTRIBUTE_ID) xmlRemoveID(a->doc, a);
            for (xmlNodePtr c = a->children, next; c; c = next) {
                next = c->next;
                reuse(c);
            }
            freeString(dict, a->name);
            keepForReuse(a, ctxt_->freeAttrs, ctxt_->freeAttrsNr);
        }
        if (node->nsDef) xmlFreeNsList(node->nsDef);
        freeString(dict, node->name);
        break;
    case XML_TEXT_NODE:
        // Its text, unless kept inside the node itself; its name is the library's.
        if (node->content != reinterpret_cast<xmlChar*>(&node->properties)) freeString(dict, node->content);
        break;
    default:
        xmlFreeNode(node); // comments, instructions, character data, entity references: seldom
        return;
    }
    keepForReuse(node, ctxt_->freeElems, ctxt_->freeElemsNr);
}

void XmlChildStream::parsePiece() {
    const size_t piece = std::min(kPiece, bytes_.size() - fed_);
    const bool last = fed_ + piece == bytes_.size();
    xmlParseChunk(ctxt_, bytes_.data() + fed_, static_cast<int>(piece), last);
    fed_ += piece;
    // The pages taken in go back a large block at a time: each release is a system call that
    // stops every thread's view of the memory, and one per piece would cost more than the parse.
    // A large text's go a sixteenth of it at a time: for a reply of 55 MB, 15 releases take 5 ms
    // in all where 55 of a megabyte each took 13 ms, and the sixteenth held longer weighs little
    // beside what the load makes of the reply.
    const char* read = bytes_.data() + fed_;
    if (releaseRead_ && static_cast<size_t>(read - releasedTo_) >= releaseBlock_)
        releasedTo_ = releasePages(releasedTo_, read);
    // A fault stops the parser where it is: nothing after it comes.
    over_ = last || ctxt_->disableSAX;
}

xmlNodePtr XmlChildStream::next() {
    if (current_) reuse(current_);
    current_ = nullptr;
    if (state_ != State::Reading) return nullptr;
    while (nextEnded_ == ended_.size()) {
        ended_.clear();
        nextEnded_ = 0;
        if (over_) {
            // What follows the root was read too: a document cut or spoiled there is no document.
            doc_ = ctxt_->myDoc;
            state_ = ctxt_->wellFormed && doc_ && xmlDocGetRootElement(doc_) ? State::Complete : State::Failed;
            return nullptr;
        }
        parsePiece();
    }
    current_ = ended_[nextEnded_++];
    doc_ = current_->doc;
    return current_;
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
    // Outside the document's tree, where the stream never frees anything.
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
