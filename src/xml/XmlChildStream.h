#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// Reads a document as a stream of the root's child elements, so that a large reply never stands
// whole in memory: each child comes whole (its subtree parsed, as XmlHelper::parse would give
// it), and the child before it is freed when the next one is read. The document keeps its root
// element (with its attributes) and its DTD, so texts and entity references read as in a whole
// parse. Parse options are XmlHelper::parse's, and short texts are kept inside their nodes
// instead of in blocks of their own: the tree a stream gives is read, copied, never changed. A
// stream is read on the thread that made it.
//
// The parser builds the tree as a whole parse does, a piece of the bytes at a time, and each of
// the root's children leaves the tree as it ends: a child given has no parent and no siblings.
//
// The bytes are read in place (they must outlive the stream), or taken over and let go a large
// block at a time as the parser takes them in, so that they are not held whole beside what is
// made of them.
//
// A fault anywhere in the bytes (cut short, not well formed, no root) shows only once it is
// reached: next() then answers null as at the end, and complete() tells the two apart.
class XmlChildStream {
public:
    explicit XmlChildStream(std::string_view bytes, const char* encoding = nullptr);
    // Takes the bytes over. They are read where they lie, never copied; the pages of a large text
    // the parser has taken in go back to the system in a few large releases (a sixteenth of the
    // text, and no less than kLargeBlock, at a time).
    explicit XmlChildStream(std::string&& bytes, const char* encoding = nullptr);
    ~XmlChildStream();
    XmlChildStream(const XmlChildStream&) = delete;
    XmlChildStream& operator=(const XmlChildStream&) = delete;

    // The root's next child element (the first one at the first call); the one returned before is
    // freed. Null at the end of the root's children, or at a fault. Text, comments and processing
    // instructions between the children are passed over.
    xmlNodePtr next();
    // True once the whole document was read and is well formed: after next() answered null.
    bool complete() const { return state_ == State::Complete; }

    // The document, from the first next() on (null before, or when the bytes hold none).
    xmlDocPtr doc() const { return doc_; }

    // A copy of a child that stays when the stream moves past it (until the stream goes), in the
    // same document, for reading it again later. It has no siblings: a walk from it ends there.
    xmlNodePtr keep(xmlNodePtr child);
    // The same with only the child elements `keepChild` answers true for (text between them left
    // out), for a reader that reads again only some parts of it.
    xmlNodePtr keep(xmlNodePtr child, const std::function<bool(xmlNodePtr)>& keepChild);

    // The element after `node`: for the child a stream on this thread answered last, that
    // stream's next(); for any other node, its next sibling element. Code that walks a run of
    // sibling elements with it reads a streamed document and a whole one alike.
    static xmlNodePtr nextElement(xmlNodePtr node);

private:
    enum class State { Reading, Complete, Failed };

    void start(std::string_view bytes, const char* encoding, bool releaseRead);
    // Gives the parser the next piece of the bytes (the end with the last one).
    void parsePiece();
    // Frees a child read, out of the tree: its elements, texts and attributes go to the parser's
    // lists of nodes to make the next ones from, as far as they have room.
    void reuse(xmlNodePtr node);
    // The end of an element: one of the root's children leaves the tree, and what stood between
    // it and the child before it goes.
    static void endElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri);

    xmlParserCtxtPtr ctxt_ = nullptr;
    std::string_view bytes_;
    size_t fed_ = 0;                   // of the bytes, taken in by the parser
    bool over_ = false;                // the parser has had the end, or stopped at a fault
    bool releaseRead_ = false;         // the bytes are the stream's own, given back as read
    const char* releasedTo_ = nullptr; // the end of the pages of them given back
    size_t releaseBlock_ = 0;          // the bytes taken in that are given back at once
    std::vector<xmlNodePtr> ended_;    // children out of the tree, not answered yet
    size_t nextEnded_ = 0;             // of them, the next to answer
    xmlDocPtr doc_ = nullptr;
    xmlNodePtr current_ = nullptr;
    State state_ = State::Reading;
    std::vector<xmlNodePtr> kept_; // holders of the kept copies, outside the document's tree
    std::string owned_;            // bytes taken over
};

} // namespace tavlo
