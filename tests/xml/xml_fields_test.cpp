/*
 * Tests XmlFields, which reads one element's attributes and child texts as text, integers, flags,
 * times, runs and lists. One reply holds a record element with a child for each kind of value.
 * Each test parses it afresh through Reply and compares the typed readings with the expected
 * values. A null element, or a child that is not there, must read as nil, zero, false or empty.
 * The last test reads the record through XmlChildStream and checks that it gives the same values
 * as the parsed one.
 */
#include "xml/XmlFields.h"

#include "xml/XmlChildStream.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace tavlo;

namespace {

// One element with a child for each kind of value a reply carries.
const std::string kReply = R"(<?xml version="1.0"?>
<!DOCTYPE tavloReply [<!ENTITY co "&amp; Co">]>
<tavloReply status="success">
<record id="7" blank="">
  <number>42</number>
  <padded>  42</padded>
  <lineOfItsOwn>
    42
  </lineOfItsOwn>
  <trailing>42 cents</trailing>
  <negative>-7</negative>
  <huge>99999999999</huge>
  <hugeNegative>-99999999999</hugeNegative>
  <word>abc</word>
  <blank> </blank>
  <selfClosed/>
  <emptyPair></emptyPair>
  <parentOnly><inner>1</inner></parentOnly>
  <cdata><![CDATA[a<b]]></cdata>
  <entity>Casa &co;</entity>
  <yes>true</yes>
  <no>false</no>
  <one>1</one>
  <zero>0</zero>
  <letterY> y</letterY>
  <millis>1500</millis>
  <millisOnALine>
    1700000000000
  </millisOnALine>
  <before1970>-157766400000</before1970>
  <short>999</short>
  <shortNegative>-500</shortNegative>
  <hugeMillis>99999999999999999999999</hugeMillis>
  <minusZero>-0</minusZero>
  <id>a</id>
  <id/>
  <!-- a comment does not end a run -->
  <id>b</id>
  <other/>
  <id>c</id>
</record>
</tavloReply>)";

// doc is declared before record, so it is parsed first. record holds the root's first record child
// and a pointer into doc, so it cannot be used once the Reply is gone.
struct Reply {
    XmlDocPtr doc = XmlHelper::parse(kReply);
    XmlFields record{XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "record"), doc.get()};
};

// An empty optional used as the expected value wherever a text is absent.
const std::optional<std::string> kNone;

} // namespace

TEST(XmlFields, TextsComeAsWrittenAndNothingIsNil) {
    Reply r;
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool has;
    };
    // has is true for a child with no text, while text is nil there. Presence and text are
    // separate questions.
    const Case cases[] = {
        {"number", "42", true},      {"padded", "  42", true},      // nothing trimmed
        {"blank", " ", true},                                       // a blank is text
        {"selfClosed", kNone, true},                                // present, without text: nil
        {"emptyPair", kNone, true},  {"parentOnly", kNone, true},   // a child element is no text of its own
        {"cdata", "a<b", true},      {"entity", "Casa & Co", true}, // entities expanded
        {"Number", kNone, false},                                   // names compare case by case
        {"missing", kNone, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.record.text(c.name), c.text) << c.name;
        EXPECT_EQ(r.record.has(c.name), c.has) << c.name;
    }
    EXPECT_EQ(r.record.attribute("id"), "7");
    // An attribute written as "" reads as an empty string, whereas an empty child element reads as
    // nil.
    EXPECT_EQ(r.record.attribute("blank"), "") << "an attribute written empty is there, unlike a child";
    EXPECT_EQ(r.record.attribute("missing"), kNone);
}

TEST(XmlFields, IntegersAndFlags) {
    Reply r;
    const std::optional<int32_t> absent;
    struct Case {
        const char* name;
        int32_t integer;
        std::optional<int32_t> ifPresent;
        bool flag;
    };
    // flag is true for "true", "1", " y" and nonzero numbers, and false for "false", "0",
    // unreadable text and missing children. integer gives 0 for words, blanks and missing children
    // alike. integerIfPresent tells these apart only when there is no text.
    const Case cases[] = {
        {"number", 42, 42, true},
        {"padded", 42, 42, true}, // leading blanks skipped
        {"lineOfItsOwn", 42, 42, true},
        {"trailing", 42, 42, true},           // digits up to the first other character
        {"negative", -7, -7, true},           // a sign, then a digit 1-9: YES
        {"huge", INT32_MAX, INT32_MAX, true}, // out of range saturates
        {"hugeNegative", INT32_MIN, INT32_MIN, true},
        {"word", 0, 0, false}, // text, but nothing readable
        {"blank", 0, 0, false},
        {"selfClosed", 0, absent, false}, // no text: 0 and nil
        {"emptyPair", 0, absent, false},
        {"missing", 0, absent, false},
        {"yes", 0, 0, true},
        {"no", 0, 0, false},
        {"one", 1, 1, true},
        {"zero", 0, 0, false},
        {"letterY", 0, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.record.integer(c.name), c.integer) << c.name;
        EXPECT_EQ(r.record.integerIfPresent(c.name), c.ifPresent) << c.name;
        EXPECT_EQ(r.record.flag(c.name), c.flag) << c.name;
    }
}

TEST(XmlFields, WireTimesAreSignedWholeSeconds) {
    Reply r;
    const std::optional<Date> none;
    struct Case {
        const char* name;
        std::optional<Date> time;
        std::optional<Date> positive;
    };
    // Texts are milliseconds and come back as whole seconds. For example, "1500" gives Date(1),
    // "999" gives Date(0) and "-157766400000" gives Date(-157766400). positiveTime drops every
    // result that is not above zero, except a plain 0 read from "999".
    const Case cases[] = {
        {"millis", Date(1), Date(1)},                                // milliseconds cut, not rounded
        {"millisOnALine", Date(1'700'000'000), Date(1'700'000'000)}, // the blanks are not cut for digits
        {"before1970", Date(-157'766'400), none},                    // signed: 1965
        {"short", Date(0), Date(0)},                                 // three characters: the start of 1970
        {"shortNegative", Date(0), none},
        {"zero", Date(0), none},
        {"minusZero", Date(0), none},
        {"hugeMillis", Date(static_cast<double>(INT64_MAX)), Date(static_cast<double>(INT64_MAX))},
        {"word", Date(0), none},
        {"selfClosed", none, none},
        {"missing", none, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.record.time(c.name), c.time) << c.name;
        EXPECT_EQ(r.record.positiveTime(c.name), c.positive) << c.name;
    }
    // Writing -86400 seconds with wireDate and reading it back with wireTime gives the same Date.
    EXPECT_EQ(XmlFields::wireTime(XmlHelper::wireDate(Date(-86'400))), Date(-86'400)) << "reads what is written";
}

TEST(XmlFields, RunsAndListsOfTexts) {
    Reply r;
    using Texts = std::vector<std::string>;
    // Three ids: "a", the empty <id/>, then "b" after the comment. The other element ends the run.
    EXPECT_EQ(r.record.run("id").size(), 3u) << "a comment passes, another element ends the run";
    // runTexts skips the textless <id/>, so three elements give two texts.
    EXPECT_EQ(r.record.runTexts("id"), (Texts{"a", "b"})) << "an element without text gives nothing";
    EXPECT_EQ(r.record.texts("id"), (Texts{"a", "b", "c"})) << "every child so named, whatever stands between";
    // The overload taking a list clears it first, so a list reused across records never carries
    // over earlier texts.
    Texts kept{"left over"};
    r.record.texts("id", kept);
    EXPECT_EQ(kept, (Texts{"a", "b", "c"})) << "a list kept for many elements holds only this one's";
    EXPECT_TRUE(r.record.run("missing").empty());
    EXPECT_TRUE(r.record.texts("missing").empty());
    // child returns an XmlFields over the named child, so readings can chain one level down.
    EXPECT_EQ(r.record.child("parentOnly").integer("inner"), 1);
}

TEST(XmlFields, NoElementReadsAsNothing) {
    Reply r;
    // Both values are built on a null element: one directly, one from a child that does not exist.
    for (const XmlFields& none : {XmlFields(nullptr, nullptr), r.record.child("missing")}) {
        EXPECT_EQ(none.attribute("id"), kNone);
        EXPECT_EQ(none.text("number"), kNone);
        EXPECT_FALSE(none.has("number"));
        EXPECT_EQ(none.integer("number"), 0);
        EXPECT_EQ(none.integerIfPresent("number"), std::nullopt);
        EXPECT_FALSE(none.flag("yes"));
        EXPECT_EQ(none.time("millis"), std::nullopt);
        EXPECT_EQ(none.positiveTime("millis"), std::nullopt);
        EXPECT_TRUE(none.run("id").empty());
        EXPECT_TRUE(none.runTexts("id").empty());
        EXPECT_TRUE(none.texts("id").empty());
        EXPECT_EQ(none.child("parentOnly").element(), nullptr);
    }
}

TEST(XmlFields, AStreamedElementReadsAsAParsedOne) {
    Reply parsed;
    XmlChildStream stream(kReply);
    // The stream's first element is the record, the only child of the reply's root.
    xmlNodePtr element = stream.next();
    ASSERT_NE(element, nullptr);
    // Reading a streamed element needs the stream's document, in the same way as the parsed one
    // needs its document.
    XmlFields streamed(element, stream.doc());
    for (const char* name : {"number", "entity", "cdata", "selfClosed", "before1970", "huge"}) {
        EXPECT_EQ(streamed.text(name), parsed.record.text(name)) << name;
        EXPECT_EQ(streamed.integer(name), parsed.record.integer(name)) << name;
        EXPECT_EQ(streamed.time(name), parsed.record.time(name)) << name;
    }
    EXPECT_EQ(streamed.runTexts("id"), parsed.record.runTexts("id"));
    EXPECT_EQ(streamed.texts("id"), parsed.record.texts("id"));
}
