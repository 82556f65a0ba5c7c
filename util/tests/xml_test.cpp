/*
 * Unit tests for MarkupDocument that check how it reads text, how it walks elements and how it
 * writes edits. Reading covers entities, CDATA, attributes, exact error messages and the nesting
 * limit. Walking covers the current element, its current child, levels and named saved positions.
 * Writing covers adding, inserting, replacing and removing elements, attributes and sub-documents.
 * Most write tests end by requiring DumpReparsed to equal Dump, so each edit must leave text that
 * agrees with the in-memory tree. SetDocument alone gives no position: FindElement or EnterElement
 * must come first, or edits fail.
 */
#include "xml.h"
#include "xml_dump.h"

#include "archive/exceptions.h"

#include <gtest/gtest.h>

#include <string>

using xmltest::Dump;
using xmltest::DumpReparsed;

namespace {

// Builds depth opening d tags followed by as many closing ones, so Nested(2) gives
// "<d><d></d></d>" and Nested(0) gives an empty string.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<d>";
    for (int i = 0; i < depth; ++i)
        text += "</d>";
    return text;
}

} // namespace

// FindElement selects the top element a, FindChildElement passes over b to c, and c's data is read
// through the child index with the entity already decoded.
TEST(XmlRead, FindsChildDataThroughEntities)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<a><b/><c>x &amp; y</c></a>"));
    ASSERT_TRUE(doc.FindElement("a"));
    ASSERT_TRUE(doc.FindChildElement("c"));
    EXPECT_EQ(doc.GetElementData(doc.GetChildIndex()), "x & y");
    EXPECT_EQ(doc.GetElementName(doc.GetChildIndex()), "c");
}

TEST(XmlRead, SkipsPrologCommentsDeclarationsCdataAndText)
{
    MarkupDocument doc;
    ASSERT_TRUE(
        doc.SetDocument("<?xml version=\"1.0\"?>\r\n<!-- head -->\r\n<!DOCTYPE a>\r\n"
                        "<a>text<![CDATA[<z>]]><b>1</b>junk<!-- <q/> --><?pi x?><c/></a><!-- tail -->"));
    // Only elements reach the dump: the prolog, comments (even one holding a tag), the DOCTYPE,
    // CDATA, processing instructions and loose text all vanish, and a shows no data of its own.
    EXPECT_EQ(Dump(doc, false), "a {}\n  b {1}\n  c {}\n");
}

TEST(XmlRead, EntitiesAndCdata)
{
    struct Case
    {
        const char* document;
        const char* data;
    };
    // Each case pairs a one-element document with its decoded data. Whitespace before a CDATA
    // section is dropped, an empty CDATA gives an empty string, and UTF-8 bytes pass through
    // unchanged.
    const Case cases[] = {
        {"<a>&lt;&amp;&gt;&apos;&quot;</a>", "<&>'\""},
        {"<a>&amp;amp; &unknown; &lt</a>", "&amp; &unknown; &lt"}, // one pass; unknown or cut ones stay
        {"<a>tail &amp</a>", "tail &amp"},                         // the ';' must lie inside the data
        {"<a><![CDATA[<b>&amp;</b>]]></a>", "<b>&amp;</b>"},       // CDATA as it stands
        {"<a>  <![CDATA[x]]></a>", "x"},
        {"<a><![CDATA[]]></a>", ""},
        {"<a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
        {"<a/>", ""},
        {"<a></a>", ""},
    };
    for (const Case& c : cases) {
        MarkupDocument doc;
        ASSERT_TRUE(doc.SetDocument(c.document)) << c.document;
        // FindElement with no name selects the first top-level element.
        ASSERT_TRUE(doc.FindElement());
        EXPECT_EQ(doc.GetElementData(doc.GetElementIndex()), c.data) << c.document;
    }
}

TEST(XmlRead, ParseErrorsLeaveTheDocumentEmpty)
{
    struct Case
    {
        std::string document;
        const char* error;
    };
    // The messages must match word for word. In "<a>< b/>" a space after '<' makes no tag, so
    // reading runs on looking for a's end tag. The last case exceeds kMaxMarkupDepth by exactly
    // one level.
    const Case cases[] = {
        {"<a></b>", "End tag does not correspond to a"},
        {"<a><b></a>", "End tag does not correspond to b"},
        {"<a>", "End tag of a element not found"},
        {"<a><b>", "End tag of b element not found"},
        {"<\"a\">", "Tag starts with quote"},
        {"<a><\"b\"/></a>", "Tag starts with quote"},
        {"<", "Abrupt end within tag"},
        {"<a>< ", "Abrupt end within tag"},
        {"<a", "End of tag not found"},
        {"<a><!-- open", "End of tag not found"},
        {"no markup", "Element tag not found"},
        {"</a>", "Element tag not found"},
        {"<a></a", "End tag not completed for element a"},
        {"<a><b/>x</ ", "End tag does not correspond to a"},
        {"<a><b/>x</a ", "End tag not completed for element a"},
        {"<a>< b/>", "End tag of a element not found"},
        {Nested(kMaxMarkupDepth + 1), "Element d nested too deeply"},
    };
    for (const Case& c : cases) {
        MarkupDocument doc;
        // A valid document is loaded first, so the checks below show that a failed SetDocument
        // also clears what was there, not just that a fresh object stays empty.
        ASSERT_TRUE(doc.SetDocument("<ok/>"));
        EXPECT_FALSE(doc.SetDocument(c.document.c_str())) << c.document;
        EXPECT_EQ(doc.GetError(), c.error) << c.document;
        EXPECT_EQ(doc.GetDocument(), "") << c.document;
        EXPECT_FALSE(doc.FindElement()) << c.document;
    }
}

TEST(XmlRead, NestingUpToTheLimitParses)
{
    MarkupDocument doc;
    // Exactly kMaxMarkupDepth levels must still parse, and the error is shown if they don't.
    ASSERT_TRUE(doc.SetDocument(Nested(kMaxMarkupDepth).c_str())) << doc.GetError();
    int levels = 0;
    ASSERT_TRUE(doc.FindElement());
    // FindElement selects the outer d and each EnterElement goes one level down, so reaching the
    // innermost d takes kMaxMarkupDepth - 1 steps.
    while (doc.EnterElement())
        ++levels;
    EXPECT_EQ(levels, kMaxMarkupDepth - 1);
    // Written elements keep to the same limit, so what is written parses again.
    EXPECT_FALSE(doc.AddChildElement("e"));
    // A sub-document child is refused at the deepest level just as a named child is.
    EXPECT_FALSE(doc.AddChildSubDocument("<e/>"));
    // A sibling stays at the current depth, so it is allowed.
    EXPECT_TRUE(doc.AddElement("e"));
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
}

TEST(XmlRead, NamesCompareCaseSensitively)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<a><B/><b/></a>"));
    EXPECT_FALSE(doc.FindElement("A"));
    ASSERT_TRUE(doc.FindElement("a"));
    // FindChildElement skips the uppercase B and stops on b, which GetChildSubDocument confirms by
    // returning "<b/>".
    ASSERT_TRUE(doc.FindChildElement("b"));
    EXPECT_EQ(doc.GetChildSubDocument(), "<b/>");
}

TEST(XmlRead, Attributes)
{
    MarkupDocument doc;
    ASSERT_TRUE(
        doc.SetDocument("<a x=1 y=\"2\" z = \"a &quot;q&quot; &amp; &lt;\" w=\"\" y=\"dup\">body</a>"));
    ASSERT_TRUE(doc.FindElement());
    int a = doc.GetElementIndex();
    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"x", ""}, // without quotes a value is not found
        {"y", "2"},   {"z", "a \"q\" & <"},
        {"w", ""},    {"a", ""}, // the tag name is not an attribute
        {"body", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc.GetAttributeValue(a, c.name), c.value) << c.name;
}

TEST(XmlRead, AttributeNames)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<a y=\"2\" z = \"v\" w=\"\" y=\"dup\"/>"));
    EXPECT_EQ(doc.GetAttributeName(0), ""); // no current element
    ASSERT_TRUE(doc.FindElement());
    // Names come back in written order, duplicates included, and index 4 lies past the last
    // attribute, so it gives an empty string.
    const char* names[] = {"y", "z", "w", "y", ""};
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(doc.GetAttributeName(n), names[n]) << n;
    EXPECT_EQ(doc.GetAttributeName(-1), "");
}

TEST(XmlRead, AttributeSearchStaysInsideTheStartTag)
{
    MarkupDocument doc;
    // A stray quote in the start tag must not pull the content in as a value.
    ASSERT_TRUE(doc.SetDocument("<a x=\"open><b y=\"1\"/></a>"));
    ASSERT_TRUE(doc.FindElement());
    // x's quote never closes inside the start tag, so x reads empty, and y belongs to b, not a.
    EXPECT_EQ(doc.GetAttributeValue(doc.GetElementIndex(), "x"), "");
    EXPECT_EQ(doc.GetAttributeValue(doc.GetElementIndex(), "y"), "");
}

TEST(XmlRead, WalkingAndSavedPositions)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<r><a><a1/><a2/></a><b/></r>"));
    // With no position yet there is nothing to leave.
    EXPECT_FALSE(doc.LeaveElement());
    EXPECT_FALSE(doc.SavePosition("x")); // no current element
    ASSERT_TRUE(doc.EnterElement());     // finds r, then its first child
    EXPECT_EQ(doc.GetElementName(doc.GetElementIndex()), "a");
    // The level is that of the current element, with the top element at 0.
    EXPECT_EQ(doc.GetLevel(), 1);
    ASSERT_TRUE(doc.FindChildElement("a2"));
    // The saved position holds both the current element a and its child a2.
    ASSERT_TRUE(doc.SavePosition("here"));
    EXPECT_FALSE(doc.SavePosition(""));
    // Leaving makes r current, and the element left, a, becomes r's current child.
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.GetElementName(doc.GetElementIndex()), "r");
    EXPECT_EQ(doc.GetElementName(doc.GetChildIndex()), "a");
    // Without a name, FindChildElement moves to the next sibling child. After b there is none, so
    // the next call fails.
    ASSERT_TRUE(doc.FindChildElement());
    EXPECT_EQ(doc.GetElementName(doc.GetChildIndex()), "b");
    EXPECT_FALSE(doc.FindChildElement());
    EXPECT_FALSE(doc.FindElement()); // r has no sibling

    // Restoring brings back the element, the child and the level together.
    ASSERT_TRUE(doc.RestorePosition("here"));
    EXPECT_EQ(doc.GetElementName(doc.GetElementIndex()), "a");
    EXPECT_EQ(doc.GetElementName(doc.GetChildIndex()), "a2");
    EXPECT_EQ(doc.GetLevel(), 1);
    EXPECT_FALSE(doc.RestorePosition("nowhere"));
    EXPECT_FALSE(doc.RestorePosition(nullptr));

    int start = -1, end = -1;
    ASSERT_TRUE(doc.GetOffsets(start, end));
    // The offsets are inclusive at both ends, which is why the length is end - start + 1.
    EXPECT_EQ(doc.GetDocument().Mid(start, end - start + 1), "<a><a1/><a2/></a>");

    // Saved positions belong to one document: neither a copy nor a new text keeps them.
    MarkupDocument copy;
    // Assignment keeps the current index, but the saved names are not carried over.
    copy = doc;
    EXPECT_FALSE(copy.RestorePosition("here"));
    EXPECT_EQ(copy.GetElementIndex(), doc.GetElementIndex());
    ASSERT_TRUE(doc.SetDocument("<r/>"));
    // Loading new text drops every saved name.
    EXPECT_FALSE(doc.RestorePosition("here"));
}

TEST(XmlRead, IndexOutsideTheTableThrows)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<a><b/></a>"));
    // Index 0 raises no exception: it reads as an empty name, and SetElementData on it just
    // returns false. Negative indices, and those beyond the two elements, throw.
    EXPECT_EQ(doc.GetElementName(0), "");
    EXPECT_THROW(doc.GetElementName(-1), CInvalidArgException);
    EXPECT_THROW(doc.GetElementData(3), CInvalidArgException);
    EXPECT_THROW(doc.GetAttributeValue(1000, "x"), CInvalidArgException);
    EXPECT_THROW(doc.SetElementData(3, "x"), CInvalidArgException);
    EXPECT_FALSE(doc.SetElementData(0, "x"));
}

TEST(XmlWrite, AddChildOpensAnEmptyElement)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<a/>"));
    ASSERT_TRUE(doc.FindElement());
    // The self-closed a is opened into start and end tags with CRLF line breaks, and an empty
    // value writes b self-closed.
    ASSERT_TRUE(doc.AddChildElement("b", ""));
    EXPECT_EQ(doc.GetDocument(), "<a>\r\n<b/>\r\n</a>");
    ASSERT_TRUE(doc.AddChildElement("c", "1"));
    EXPECT_EQ(doc.GetDocument(), "<a>\r\n<b/>\r\n<c>1</c>\r\n</a>");
    // Insert places d before the current child c rather than at the end.
    ASSERT_TRUE(doc.InsertChildElement("d"));
    EXPECT_EQ(doc.GetDocument(), "<a>\r\n<b/>\r\n<d/>\r\n<c>1</c>\r\n</a>");
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
}

TEST(XmlWrite, OffsetsFollowEscapedValues)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<r></r>"));
    ASSERT_TRUE(doc.FindElement());
    // Escaping makes each of these longer than its value: later offsets must count the escapes.
    ASSERT_TRUE(doc.AddChildElement("a", "x < y & z > w"));
    ASSERT_TRUE(doc.AddChildElement("b", "plain"));
    ASSERT_TRUE(doc.AddChildAttribute("q", "\"'<&>"));
    ASSERT_TRUE(doc.AddChildElement("c", "&&&"));
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
    // Dump shows the decoded values, so the escapes written for them must not shift the offsets of
    // later elements.
    EXPECT_EQ(Dump(doc, false), "r {}\n  a {x < y & z > w}\n  b q=[\"'<&>] {plain}\n  c {&&&}\n");
    ASSERT_EQ(doc.GetElementName(doc.GetChildIndex()), "c");
    // The child's text includes the CRLF written after it and shows the escaped form.
    EXPECT_EQ(doc.GetChildSubDocument(), "<c>&amp;&amp;&amp;</c>\r\n");
}

TEST(XmlWrite, AttributesAreEscapedAndReplaced)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<a><b/></a>"));
    ASSERT_TRUE(doc.FindElement());
    // SetAttribute escapes quotes when it writes, and reading the value decodes them again.
    ASSERT_TRUE(doc.SetAttribute("x", "say \"hi\""));
    EXPECT_EQ(doc.GetDocument(), "<a x=\"say &quot;hi&quot;\"><b/></a>");
    EXPECT_EQ(doc.GetAttributeValue(doc.GetElementIndex(), "x"), "say \"hi\"");
    // A second SetAttribute replaces the existing x value rather than adding another x.
    ASSERT_TRUE(doc.SetAttribute("x", 42));
    EXPECT_EQ(doc.GetDocument(), "<a x=\"42\"><b/></a>");
    ASSERT_TRUE(doc.AddAttribute("x", -7)); // not looked for: a second x
    EXPECT_EQ(doc.GetDocument(), "<a x=\"42\" x=\"-7\"><b/></a>");
    ASSERT_TRUE(doc.FindChildElement("b"));
    // SetChildAttribute writes to the current child b and leaves a untouched.
    ASSERT_TRUE(doc.SetChildAttribute("y", "1"));
    EXPECT_EQ(doc.GetDocument(), "<a x=\"42\" x=\"-7\"><b y=\"1\"/></a>");
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
    // A name that would not read back as one token is refused.
    for (const char* bad : {"", "a b", "x=y", "<x", "q\"", "a/b"})
        EXPECT_FALSE(doc.AddAttribute(bad, "v")) << bad;
    // Element names follow the same one-token rule.
    EXPECT_FALSE(doc.AddChildElement("two words"));
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
}

TEST(XmlWrite, SetElementData)
{
    struct Case
    {
        const char* document;
        const char* value;
        bool cdata;
        const char* result;
    };
    // A self-closed a is opened in place, keeping any space before '>'. With the cdata flag the
    // value is wrapped in CDATA, and whatever form is written, GetElementData must return the
    // original value.
    const Case cases[] = {
        {"<r><a/></r>", "v", false, "<r><a>v</a></r>"},
        {"<r><a x=\"1\" /></r>", "v", false, "<r><a x=\"1\" >v</a></r>"},
        {"<r><a>old</a></r>", "a<b", false, "<r><a>a&lt;b</a></r>"},
        {"<r><a>old</a></r>", "a<b", true, "<r><a><![CDATA[a<b]]></a></r>"},
        // A value holding the CDATA terminator is written as text.
        {"<r><a>old</a></r>", "x]]>y", true, "<r><a>x]]&gt;y</a></r>"},
        {"<r><a>old</a></r>", "", false, "<r><a></a></r>"},
    };
    for (const Case& c : cases) {
        MarkupDocument doc;
        ASSERT_TRUE(doc.SetDocument(c.document));
        ASSERT_TRUE(doc.FindChildElement("a"));
        int a = doc.GetChildIndex();
        ASSERT_TRUE(doc.SetElementData(a, c.value, c.cdata)) << c.document;
        EXPECT_EQ(doc.GetDocument(), c.result);
        EXPECT_EQ(doc.GetElementData(a), c.value);
        EXPECT_EQ(DumpReparsed(doc), Dump(doc)) << c.result;
    }
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<r><a/></r>"));
    ASSERT_TRUE(doc.FindElement());
    EXPECT_FALSE(doc.SetElementData(doc.GetElementIndex(), "x")); // r has children
}

TEST(XmlWrite, RemoveTakesTheTextUpToTheNextMarkup)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<r><a/>  tail <b>2</b><c/></r>"));
    ASSERT_TRUE(doc.FindChildElement("a"));
    int a = doc.GetChildIndex();
    // Removal also takes the text after a ("  tail ") up to the next markup.
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(doc.GetDocument(), "<r><b>2</b><c/></r>");
    EXPECT_EQ(doc.GetChildIndex(), 0);    // a was the first child
    EXPECT_EQ(doc.GetElementName(a), ""); // a removed element reads as empty
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));

    ASSERT_TRUE(doc.FindChildElement("c"));
    // EnterElement makes c the current element, so RemoveElement acts on c itself.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.RemoveElement());
    EXPECT_EQ(doc.GetDocument(), "<r><b>2</b></r>");
    EXPECT_EQ(doc.GetElementName(doc.GetElementIndex()), "b"); // the previous sibling
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
    // b, now current, has no child element, so there is nothing to remove.
    EXPECT_FALSE(doc.RemoveChildElement());
}

TEST(XmlWrite, AddElementPlacesSiblings)
{
    MarkupDocument doc;
    // AddElement makes root the current element, so the following AddChildElement goes inside it.
    ASSERT_TRUE(doc.AddElement("root", "")); // an empty document gets its first element
    EXPECT_EQ(doc.GetDocument(), "<root/>\r\n");
    ASSERT_TRUE(doc.AddChildElement("a", "1"));
    // Entering a makes it current, so AddElement places b after a as its sibling inside root.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement("b", "2"));
    EXPECT_EQ(doc.GetDocument(), "<root>\r\n<a>1</a>\r\n<b>2</b>\r\n</root>\r\n");
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
}

TEST(XmlWrite, SubDocuments)
{
    MarkupDocument doc;
    ASSERT_TRUE(doc.SetDocument("<r><a/></r>"));
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.AddChildSubDocument("<?xml version=\"1.0\"?>\r\n<s k=\"v\"><t>&lt;</t><u/></s>"));
    // The XML declaration and line break before s are dropped, and only the element is written.
    EXPECT_EQ(doc.GetDocument(), "<r><a/><s k=\"v\"><t>&lt;</t><u/></s></r>");
    EXPECT_EQ(doc.GetChildSubDocument(), "<s k=\"v\"><t>&lt;</t><u/></s>");
    ASSERT_TRUE(doc.InsertChildSubDocument("  <first/>  "));
    // The leading spaces of the inserted text are dropped, its trailing spaces stay, and it goes
    // before the current child s.
    EXPECT_EQ(doc.GetDocument(), "<r><a/><first/>  <s k=\"v\"><t>&lt;</t><u/></s></r>");
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
    // ResetPosition clears the position, so FindElement starts again from the top element r.
    doc.ResetPosition();
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.FindChildElement("a"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddChildSubDocument("<in>1</in>")); // opens the empty a
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
    EXPECT_EQ(Dump(doc, false), "r {}\n  a {}\n    in {1}\n  first {}\n  s k=[v] {}\n    t {<}\n    u {}\n");

    // What does not parse as one element leaves the document as it was.
    std::string before = doc.GetDocument().Str();
    // Each text fails for a different reason: no element, an unclosed element, mismatched tags, a
    // lone end tag, two elements, or a comment only.
    const char* bad[] = {
        "no markup",
        "<x>",
        "<x></y>",
        "</a>",
        "<x/><y/>",
        "<a>", // would close with the parent's own end tag
        "<!-- only a comment -->",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(doc.AddChildSubDocument(text)) << text;
        EXPECT_FALSE(doc.InsertChildSubDocument(text)) << text;
        EXPECT_EQ(doc.GetDocument().Str(), before) << text;
        EXPECT_EQ(DumpReparsed(doc), Dump(doc)) << text;
    }
    // After every refusal the document still accepts a valid child.
    EXPECT_TRUE(doc.AddChildSubDocument("<ok/>"));
    EXPECT_EQ(DumpReparsed(doc), Dump(doc));
}

TEST(XmlWrite, NothingWithoutAPosition)
{
    MarkupDocument doc;
    // The document is loaded but no element is selected, so every edit below must fail and the
    // text must stay as it was.
    ASSERT_TRUE(doc.SetDocument("<r/>"));
    EXPECT_FALSE(doc.AddChildElement("a"));
    EXPECT_FALSE(doc.InsertChildElement("a"));
    EXPECT_FALSE(doc.AddAttribute("a", "1"));
    EXPECT_FALSE(doc.AddChildAttribute("a", "1"));
    EXPECT_FALSE(doc.SetAttribute("a", 1));
    EXPECT_FALSE(doc.SetChildAttribute("a", 1));
    EXPECT_FALSE(doc.AddChildSubDocument("<a/>"));
    EXPECT_FALSE(doc.RemoveElement());
    EXPECT_FALSE(doc.RemoveChildElement());
    EXPECT_EQ(doc.GetDocument(), "<r/>");
}

TEST(XmlWrite, EscapeText)
{
    // '<', '&' and '>' are always escaped, apostrophes and quotes only when the flag is true, and
    // a null input gives an empty string.
    EXPECT_EQ(MarkupDocument::EscapeText("<a&b>'\"", false), "&lt;a&amp;b&gt;'\"");
    EXPECT_EQ(MarkupDocument::EscapeText("<a&b>'\"", true), "&lt;a&amp;b&gt;&apos;&quot;");
    EXPECT_EQ(MarkupDocument::EscapeText(nullptr, true), "");
}
