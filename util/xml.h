// A small XML document held as one text with a flat table of element positions. Callers walk
// it with a current element and a current child, read names, data and attributes, and edit it
// in place; every edit keeps the text and the table in step.
//
// Only what the library needs of XML: elements, attributes in double quotes, the five
// entities &lt; &amp; &gt; &apos; &quot;, CDATA sections; processing instructions, comments and
// declarations are skipped. Text is UTF-8 (any 8-bit text passes through unchanged).
#ifndef QX_UTIL_XML_H
#define QX_UTIL_XML_H

#include "archive/cstring.h"

#include <string>
#include <unordered_map>
#include <vector>

// Where one element lies in the text (character offsets) and how it is linked.
struct ElementPosition
{
    int start = 0;       // the '<' of the start tag
    int startTagEnd = 0; // the '>' of the start tag
    int endTagStart = 0; // the '<' of the end tag; for <name/> the '/'
    int endTagEnd = 0;   // the '>' of the end tag; for <name/> the '>' of "/>"
    int next = 0;        // the first '<' after the element, or the text length
    int parent = 0;      // 0 for a top-level element
    int firstChild = 0;  // 0 when none
    int nextSibling = 0; // 0 when none
};

// One token of a tag while scanning; end below start means no token.
struct MarkupToken
{
    int start = 0;
    int end = -1;
    int next = 0;
    bool quoted = false;
};

struct SavedPosition
{
    int element = 0;
    int child = 0;
    int level = 0;
};

// Deepest nesting of elements that is parsed or written; deeper documents are refused rather
// than recursed into.
constexpr int kMaxMarkupDepth = 256;

class MarkupDocument
{
public:
    MarkupDocument();
    MarkupDocument(const MarkupDocument& other);
    // Copies text, table and position; saved positions are not copied (the target's are dropped).
    MarkupDocument& operator=(const MarkupDocument& other);

    // Reading.
    // Replaces the document and parses its first top-level element. False, with an empty
    // document and the error text set, when it does not parse.
    bool SetDocument(LPCSTR text);
    CString GetDocument() const { return CString(m_text); }
    // The message of the last parse error.
    const CString& GetError() const { return m_error; }
    void ResetPosition();
    bool FindElement(LPCSTR name = nullptr);
    bool FindChildElement(LPCSTR name = nullptr);
    bool EnterElement();
    bool LeaveElement();
    int GetElementIndex() const { return m_element; }
    int GetChildIndex() const { return m_child; }
    int GetLevel() const { return m_level; }
    // Index-based reads: an index outside the table throws CInvalidArgException; a removed
    // element reads as empty.
    CString GetElementName(int index) const;
    CString GetElementData(int index) const;
    CString GetAttributeValue(int index, LPCSTR name) const;
    // Name of attribute n (from 0) of the current element; empty when there are fewer.
    CString GetAttributeName(int n) const;
    bool GetOffsets(int& start, int& end) const;
    CString GetChildSubDocument() const;
    bool SavePosition(LPCSTR name);
    bool RestorePosition(LPCSTR name);

    // Writing. Element and attribute names must be one token (no blanks, quotes or markup
    // characters); others are refused so that what is written parses again.
    bool AddElement(LPCSTR name, LPCSTR value = nullptr);
    bool AddChildElement(LPCSTR name, LPCSTR value = nullptr);
    bool InsertChildElement(LPCSTR name, LPCSTR value = nullptr);
    bool AddAttribute(LPCSTR name, LPCSTR value);
    bool AddAttribute(LPCSTR name, int value);
    bool AddChildAttribute(LPCSTR name, LPCSTR value);
    bool AddChildAttribute(LPCSTR name, int value);
    bool SetAttribute(LPCSTR name, LPCSTR value);
    bool SetAttribute(LPCSTR name, int value);
    bool SetChildAttribute(LPCSTR name, LPCSTR value);
    bool SetChildAttribute(LPCSTR name, int value);
    bool SetElementData(int index, LPCSTR value, bool cdata = false);
    bool AddChildSubDocument(LPCSTR text);
    bool InsertChildSubDocument(LPCSTR text);
    bool RemoveElement();
    bool RemoveChildElement();

    static CString EscapeText(LPCSTR text, bool attribute);

private:
    int Length() const { return int(m_text.size()); }
    char At(int offset) const { return offset >= 0 && offset < Length() ? m_text[size_t(offset)] : '\0'; }
    std::string Slice(int from, int to) const; // [from, to), clamped
    bool IsLive(int index) const;
    void CheckIndex(int index) const;
    bool IsEmptyElement(const ElementPosition& e) const { return e.startTagEnd == e.endTagStart + 1; }
    int DepthOf(int index) const;
    int LastChild(int parent) const;
    int PreviousSibling(int index) const;

    bool FindChar(int& position, char c) const;
    bool NextToken(MarkupToken& token) const;
    std::string GetTokenText(const MarkupToken& token) const;
    bool TokenIs(const MarkupToken& token, const char* text) const;
    bool FindAttribute(MarkupToken& token, LPCSTR name, bool skipTagName) const;
    std::string UnescapeText(int from, int to) const; // inclusive range

    int NewElementIndex();
    int ParseElement(int& cursor, int depth, bool childSearch);
    bool Fail(const char* message, const std::string& name = std::string());
    void ClearDocument();

    void ReplaceText(int offset, int length, const std::string& text);
    void ShiftSubtree(int root, int difference);
    void AdjustPositions(int element, int difference, bool descendants = true);
    void MarkRemoved(int index);
    void Link(int element, int parent, int after);
    int PlaceFor(int parent, int after, bool& openParent) const;
    int InsertElement(int parent, int after, LPCSTR name, LPCSTR value);
    bool InsertAttribute(int element, LPCSTR name, const std::string& value);
    bool SetAttributeValue(int element, LPCSTR name, const std::string& value);
    int InsertSubDocument(int parent, int after, LPCSTR text);
    int UnlinkElement(int element);

    std::string m_text;
    std::vector<ElementPosition> m_elements;
    std::vector<bool> m_removed;
    int m_free = 1;
    int m_element = 0;
    int m_child = 0;
    int m_level = 0;
    CString m_error;
    std::unordered_map<std::string, SavedPosition> m_saved;
};

#endif
