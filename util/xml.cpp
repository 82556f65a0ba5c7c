/*
 * Parses an XML-like text into a flat table of element positions and answers walking and reading
 * calls from that table. SetDocument checks the size, sizes the table and has ParseElement recurse
 * through the first top-level element, filling in offsets and parent, first-child and next-sibling
 * links. Entry 0 is a sentinel whose firstChild is that root. Walking keeps a current element, a
 * current child and a level, all indices into the table. Reads keep no names or attributes: they
 * re-scan the text from stored offsets with NextToken. Entries at or past m_free, or flagged in
 * m_removed, are not live.
 */
#include "xml.h"

#include "archive/exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Largest document held; offsets are 32-bit and edits must not overflow them.
constexpr size_t kMaxMarkupLength = size_t(256) << 20;

constexpr char kWhiteSpace[] = " \t\n\r";
constexpr char kTokenBreaks[] = "<>=\\/?!";

// strchr also matches the terminating NUL, so '\0' is excluded explicitly; without that a zero
// byte in the text would count as white space here and as a token break below.
bool IsWhiteSpace(char c)
{
    return c != '\0' && strchr(kWhiteSpace, c) != nullptr;
}

bool IsTokenBreak(char c)
{
    return c != '\0' && strchr(kTokenBreaks, c) != nullptr;
}

struct SEntity
{
    char character;
    const char* name; // after the '&'
};

// Tried in order at each '&'. Every name includes its ';', so "&amp" without the semicolon is
// copied literally.
constexpr SEntity kEntities[] = {
    {'<', "lt;"}, {'&', "amp;"}, {'>', "gt;"}, {'\'', "apos;"}, {'"', "quot;"},
};

} // namespace

// Entry 0 is reserved as the sentinel above the top-level element. The two vectors are always
// resized together because m_removed is indexed in parallel with m_elements.
MarkupDocument::MarkupDocument()
{
    m_elements.resize(8);
    m_removed.resize(8);
}

// m_saved is left out of the list, so a copy starts with no saved positions, just as an assigned
// one does.
MarkupDocument::MarkupDocument(const MarkupDocument& other)
    : m_text(other.m_text), m_elements(other.m_elements), m_removed(other.m_removed), m_free(other.m_free),
      m_element(other.m_element), m_child(other.m_child), m_level(other.m_level), m_error(other.m_error)
{
}

MarkupDocument& MarkupDocument::operator=(const MarkupDocument& other)
{
    if (this != &other) {
        m_text = other.m_text;
        m_elements = other.m_elements;
        m_removed = other.m_removed;
        m_free = other.m_free;
        m_element = other.m_element;
        m_child = other.m_child;
        m_level = other.m_level;
        m_error = other.m_error;
        // Saved positions name elements of the old table: keeping them would point into
        // another document.
        m_saved.clear();
    }
    return *this;
}

// Clamps both ends before cutting: on a 4-character text, Slice(-3, 9) answers all 4 characters,
// and any from >= to answers empty.
std::string MarkupDocument::Slice(int from, int to) const
{
    from = std::max(from, 0);
    to = std::min(to, Length());
    return from < to ? m_text.substr(size_t(from), size_t(to - from)) : std::string();
}

// Index 0 is never live: it is the sentinel and not a real element.
bool MarkupDocument::IsLive(int index) const
{
    return index > 0 && index < m_free && !m_removed[size_t(index)];
}

// Accepts 0 and removed indices; those then read as empty through IsLive.
void MarkupDocument::CheckIndex(int index) const
{
    if (index < 0 || index >= m_free)
        AfxThrowInvalidArgException();
}

// Counts the element and each of its ancestors until the sentinel is reached. The depth <= m_free
// bound ends the walk even if the parent links were to loop.
int MarkupDocument::DepthOf(int index) const
{
    int depth = 0;
    for (int i = index; i > 0 && i < m_free && depth <= m_free; i = m_elements[size_t(i)].parent)
        ++depth;
    return depth;
}

int MarkupDocument::LastChild(int parent) const
{
    int last = 0;
    for (int c = m_elements[size_t(parent)].firstChild; c; c = m_elements[size_t(c)].nextSibling)
        last = c;
    return last;
}

// Answers 0 when index is the first child of its parent.
int MarkupDocument::PreviousSibling(int index) const
{
    int parent = m_elements[size_t(index)].parent;
    int previous = 0;
    for (int c = m_elements[size_t(parent)].firstChild; c && c != index;
         c = m_elements[size_t(c)].nextSibling)
        previous = c;
    return previous;
}

// Scanning.

bool MarkupDocument::FindChar(int& position, char c) const
{
    // On a miss the position is left at the text length, so callers can use it as "end of text".
    size_t found = position < 0 ? std::string::npos : m_text.find(c, size_t(position));
    if (found == std::string::npos) {
        position = Length();
        return false;
    }
    position = int(found);
    return true;
}

// Reads the token that begins at token.next (after white space). True when a token was read.
bool MarkupDocument::NextToken(MarkupToken& token) const
{
    // The results: a quoted token spans the characters between the quotes, and one with no closing
    // quote runs to the end. Each break character is a token on its own, and any other token runs
    // until a break or white space. So `a="x">` gives the tokens a, =, the quoted x and >. At the
    // end of the text, end = start - 1 marks no token.
    int pos = std::max(token.next, 0);
    while (pos < Length() && IsWhiteSpace(m_text[size_t(pos)]))
        ++pos;
    token.quoted = false;
    token.start = pos;
    token.end = pos - 1;
    token.next = pos;
    if (pos >= Length())
        return false;
    char c = m_text[size_t(pos)];
    if (c == '"') {
        token.quoted = true;
        token.start = pos + 1;
        size_t close = m_text.find('"', size_t(pos + 1));
        if (close == std::string::npos) {
            token.end = Length() - 1;
            token.next = Length();
        } else {
            token.end = int(close) - 1;
            token.next = int(close) + 1;
        }
        return true;
    }
    if (IsTokenBreak(c)) {
        token.end = pos;
        token.next = pos + 1;
        return true;
    }
    int end = pos;
    while (end < Length() && !IsTokenBreak(m_text[size_t(end)]) && !IsWhiteSpace(m_text[size_t(end)]))
        ++end;
    token.end = end - 1;
    token.next = end;
    return true;
}

std::string MarkupDocument::GetTokenText(const MarkupToken& token) const
{
    return token.end < token.start ? std::string() : Slice(token.start, token.end + 1);
}

bool MarkupDocument::TokenIs(const MarkupToken& token, const char* text) const
{
    // Quoted tokens never match, so a value written as "=" is never taken for an equals sign.
    return !token.quoted && GetTokenText(token) == text;
}

// Finds an attribute within the start tag that token.next lies in. Without a name: the next
// attribute name; with a name: that attribute's quoted value. Values only count in quotes.
bool MarkupDocument::FindAttribute(MarkupToken& token, LPCSTR name, bool skipTagName) const
{
    // The tag's own '>' bounds the search: a stray quote must not carry it into the content.
    int limit = Length();
    {
        int tagEnd = token.next;
        if (FindChar(tagEnd, '>'))
            limit = tagEnd;
    }
    // With no name, each call answers the next unquoted token that is not '=', passing over
    // values. GetAttributeName steps through names by calling again from the same token.
    bool anyName = !name || !*name;
    bool skip = skipTagName;
    // Counts the tokens after a matching name. For `<e a="1">` and the name "a": the token a sets
    // 0, '=' makes it 1, and the quoted 1 makes it 2 and is answered.
    int sinceName = -1;
    while (NextToken(token)) {
        // Any token reaching the tag's '>' ends the search, so attributes are only looked for
        // inside this start tag.
        if (token.start > limit || token.end >= limit)
            return false;
        if (skip) {
            skip = false;
            continue;
        }
        char first = At(token.start);
        if (!token.quoted && (first == '>' || first == '/'))
            return false;
        if (anyName) {
            if (!token.quoted && !TokenIs(token, "="))
                return true;
            continue;
        }
        if (sinceName >= 0) {
            ++sinceName;
            if (sinceName == 1 && TokenIs(token, "="))
                continue;
            if (sinceName == 2 && token.quoted)
                return true;
            // After the reset the same token is still checked below, in case it is itself the
            // wanted name.
            sinceName = -1;
        }
        if (!token.quoted && GetTokenText(token) == name)
            sinceName = 0;
    }
    return false;
}

// Works on an inclusive range. An entity is replaced only when its ';' falls at or before `to`, so
// one cut by the range end is copied as it stands. For example, "a&lt;b" gives "a<b".
std::string MarkupDocument::UnescapeText(int from, int to) const
{
    from = std::max(from, 0);
    to = std::min(to, Length() - 1);
    std::string out;
    if (from > to)
        return out;
    out.reserve(size_t(to - from + 1));
    for (int i = from; i <= to; ++i) {
        char c = m_text[size_t(i)];
        if (c == '&') {
            bool replaced = false;
            for (const SEntity& entity : kEntities) {
                int length = int(strlen(entity.name));
                if (i + length <= to && m_text.compare(size_t(i + 1), size_t(length), entity.name) == 0) {
                    out += entity.character;
                    i += length;
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += c;
    }
    return out;
}

// Quotes are escaped only for attributes, whose values sit in double quotes. A null text escapes
// to empty.
CString MarkupDocument::EscapeText(LPCSTR text, bool attribute)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '<':
            out += "&lt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += attribute ? "&apos;" : "'";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            out += *p;
            break;
        }
    }
    return CString(std::move(out));
}

// Parsing.

int MarkupDocument::NewElementIndex()
{
    // Grows both vectors by half plus one: 8 slots become 13. The slot is reset because failed
    // parses roll m_free back, which leaves old entries behind.
    if (size_t(m_free) >= m_elements.size()) {
        size_t size = m_elements.size() + m_elements.size() / 2 + 1;
        m_elements.resize(size);
        m_removed.resize(size);
    }
    int index = m_free++;
    m_elements[size_t(index)] = ElementPosition();
    m_removed[size_t(index)] = false;
    return index;
}

// Only the first "%s" is replaced. The result is always false, so callers can return it directly.
bool MarkupDocument::Fail(const char* message, const std::string& name)
{
    std::string text = message;
    size_t mark = text.find("%s");
    if (mark != std::string::npos)
        text.replace(mark, 2, name);
    m_error = CString(std::move(text));
    return false;
}

// Parses the element whose start tag is the first one at or after cursor. Answers its index,
// 0 when an end tag came first (cursor then holds its '<'), -1 on an error (m_error set).
// A search for a child that runs out of text answers 0 too: the parent then reports its
// missing end tag, which names what is wrong.
int MarkupDocument::ParseElement(int& cursor, int depth, bool childSearch)
{
    // The index is claimed before any child, so a parent always precedes its descendants in the
    // table. Setting m_free back to index on failure therefore drops every child claimed after it
    // as well.
    int index = NewElementIndex();
    std::string name;
    int position = cursor;
    int start = 0;
    int startTagEnd = 0;
    for (;;) {
        // Processing instructions, comments and declarations are passed over by this loop until a
        // named start tag or an end tag is reached.
        if (!FindChar(position, '<')) {
            m_free = index;
            if (childSearch)
                return 0;
            Fail("Element tag not found");
            return -1;
        }
        start = position;
        // Kept at each '<', so that when an end tag is found the caller learns where it starts.
        cursor = start;
        MarkupToken token;
        token.next = start + 1;
        if (!NextToken(token)) {
            m_free = index;
            Fail("Abrupt end within tag");
            return -1;
        }
        if (token.quoted) {
            m_free = index;
            Fail("Tag starts with quote");
            return -1;
        }
        const char* terminator = ">";
        bool named = false;
        char first = At(token.start);
        if (first == '?') {
            terminator = "?>";
        } else if (first == '!') {
            char after = At(token.start + 1);
            // "<![" ends at "]]>", "<!-" ends at "-->", and any other "<!" ends at ">".
            terminator = after == '[' ? "]]>" : after == '-' ? "-->" : ">";
        } else if (first == '/') {
            m_free = index;
            return 0;
        } else {
            named = true;
            name = GetTokenText(token);
        }
        size_t found = m_text.find(terminator, size_t(token.next));
        if (found == std::string::npos) {
            m_free = index;
            Fail("End of tag not found");
            return -1;
        }
        if (!named) {
            position = int(found + strlen(terminator));
            continue;
        }
        // Checked only after the terminator is found, so the message can carry the name. The root
        // is parsed at depth 1, so kMaxMarkupDepth levels are accepted.
        if (depth > kMaxMarkupDepth) {
            m_free = index;
            Fail("Element %s nested too deeply", name);
            return -1;
        }
        startTagEnd = int(found);
        break;
    }

    m_elements[size_t(index)].start = start;
    m_elements[size_t(index)].startTagEnd = startTagEnd;
    // A '/' just before the '>' means <name/>. endTagStart and endTagEnd then sit one apart, which
    // is exactly what IsEmptyElement tests.
    if (At(startTagEnd - 1) == '/') {
        m_elements[size_t(index)].endTagStart = startTagEnd - 1;
        m_elements[size_t(index)].endTagEnd = startTagEnd;
    } else {
        int childCursor = startTagEnd + 1;
        int last = 0;
        for (;;) {
            int child = ParseElement(childCursor, depth + 1, true);
            if (child < 0) {
                m_free = index;
                return -1;
            }
            if (child == 0)
                break;
            // The table may have grown: index it afresh each time.
            m_elements[size_t(child)].parent = index;
            if (last == 0)
                m_elements[size_t(index)].firstChild = child;
            else
                m_elements[size_t(last)].nextSibling = child;
            last = child;
            // The next child search resumes just past this child's '>'.
            childCursor = m_elements[size_t(child)].endTagEnd + 1;
        }

        // When the child loop stopped at an end tag, childCursor already holds its '<'. When it
        // ran out of text, this search fails and reports the missing end tag.
        int endTag = childCursor;
        if (!FindChar(endTag, '<')) {
            m_free = index;
            Fail("End tag of %s element not found", name);
            return -1;
        }
        m_elements[size_t(index)].endTagStart = endTag;
        MarkupToken token;
        token.next = endTag + 1;
        if (!NextToken(token) || !TokenIs(token, "/")) {
            m_free = index;
            Fail("Expecting end tag of element %s", name);
            return -1;
        }
        if (!NextToken(token) || GetTokenText(token) != name) {
            m_free = index;
            Fail("End tag does not correspond to %s", name);
            return -1;
        }
        bool completed = false;
        // Anything between the name and '>' is skipped, so "</a  >" closes <a>.
        while (NextToken(token)) {
            if (!token.quoted && At(token.start) == '>') {
                completed = true;
                break;
            }
        }
        if (!completed) {
            m_free = index;
            Fail("End tag not completed for element %s", name);
            return -1;
        }
        m_elements[size_t(index)].endTagEnd = token.start;
    }

    int next = m_elements[size_t(index)].endTagEnd;
    FindChar(next, '<');
    m_elements[size_t(index)].next = next;
    return index;
}

// Keeps the table's capacity and only resets the sentinel and the counters.
void MarkupDocument::ClearDocument()
{
    m_text.clear();
    m_elements[0] = ElementPosition();
    m_free = 1;
    ResetPosition();
}

bool MarkupDocument::SetDocument(LPCSTR text)
{
    m_free = 1;
    ResetPosition();
    m_saved.clear();
    m_error.Empty();
    m_text = text ? text : "";
    // The text is stored first and then dropped again by ClearDocument, so a refused document
    // leaves the object empty.
    if (m_text.size() > kMaxMarkupLength) {
        Fail("Document too large");
        ClearDocument();
        return false;
    }
    // About one slot per 64 characters plus 8, to limit regrowth while parsing: a 6400-character
    // text starts with 108 slots.
    size_t wanted = m_text.size() / 64 + 8;
    if (m_elements.size() < wanted) {
        m_elements.resize(wanted);
        m_removed.resize(wanted);
    }
    m_elements[0] = ElementPosition();
    if (!m_text.empty()) {
        int cursor = 0;
        // Only the first top-level element is parsed. Text after its end is never examined.
        int root = ParseElement(cursor, 1, false);
        if (root > 0) {
            m_elements[0].firstChild = root;
            ResetPosition();
            return true;
        }
        // 0 here means the first tag found was an end tag.
        if (root == 0)
            Fail("Element tag not found");
    }
    ClearDocument();
    return false;
}

// Walking.

void MarkupDocument::ResetPosition()
{
    m_element = 0;
    m_child = 0;
    m_level = 0;
}

bool MarkupDocument::FindElement(LPCSTR name)
{
    // Starts after the current element, so repeated calls step through siblings. With no current
    // element it starts at the top-level element.
    int start = m_element ? m_elements[size_t(m_element)].nextSibling : m_elements[0].firstChild;
    bool anyName = !name || !*name;
    for (int i = start; i > 0 && i < m_free; i = m_elements[size_t(i)].nextSibling) {
        if (anyName || GetElementName(i) == name) {
            m_element = i;
            m_child = 0;
            return true;
        }
    }
    return false;
}

bool MarkupDocument::FindChildElement(LPCSTR name)
{
    // With no current element, the top-level one is taken first.
    if (!m_element && !FindElement(nullptr))
        return false;
    const ElementPosition& element = m_elements[size_t(m_element)];
    if (IsEmptyElement(element))
        return false;
    int start = m_child ? m_elements[size_t(m_child)].nextSibling : element.firstChild;
    bool anyName = !name || !*name;
    for (int i = start; i > 0 && i < m_free; i = m_elements[size_t(i)].nextSibling) {
        if (anyName || GetElementName(i) == name) {
            m_child = i;
            return true;
        }
    }
    return false;
}

bool MarkupDocument::EnterElement()
{
    // Without a current child, the first child is entered.
    if (!m_child && !FindChildElement(nullptr))
        return false;
    m_element = m_child;
    m_child = 0;
    ++m_level;
    return true;
}

bool MarkupDocument::LeaveElement()
{
    if (!m_element || m_level <= 0)
        return false;
    // The element being left becomes the current child, so a following FindChildElement continues
    // after it.
    m_child = m_element;
    m_element = m_elements[size_t(m_element)].parent;
    --m_level;
    return true;
}

// Reading.

CString MarkupDocument::GetElementName(int index) const
{
    CheckIndex(index);
    if (!IsLive(index))
        return CString();
    MarkupToken token;
    // Re-tokenizes from just after '<' to read the name.
    token.next = m_elements[size_t(index)].start + 1;
    NextToken(token);
    return CString(GetTokenText(token));
}

CString MarkupDocument::GetElementData(int index) const
{
    CheckIndex(index);
    if (!IsLive(index))
        return CString();
    const ElementPosition& e = m_elements[size_t(index)];
    // An element with children, or one written <name/>, has no data.
    if (e.firstChild || IsEmptyElement(e))
        return CString();
    MarkupToken token;
    token.next = e.startTagEnd + 1;
    if (NextToken(token) && !token.quoted && At(token.start) == '<' &&
        m_text.compare(size_t(token.start + 1), 8, "![CDATA[") == 0 && e.endTagStart - token.start >= 12) {
        size_t close = m_text.find("]]>", size_t(token.start + 9));
        if (close != std::string::npos && int(close) + 3 <= e.endTagStart)
            return CString(Slice(token.start + 9, int(close)));
    }
    return CString(UnescapeText(e.startTagEnd + 1, e.endTagStart - 1));
}

CString MarkupDocument::GetAttributeValue(int index, LPCSTR name) const
{
    CheckIndex(index);
    if (!IsLive(index) || !name || !*name)
        return CString();
    MarkupToken token;
    // Starts just after '<' and skips the tag name, so the name can never be taken for an
    // attribute.
    token.next = m_elements[size_t(index)].start + 1;
    if (!FindAttribute(token, name, true))
        return CString();
    return CString(UnescapeText(token.start, token.end));
}

CString MarkupDocument::GetAttributeName(int n) const
{
    if (!IsLive(m_element) || n < 0)
        return CString();
    MarkupToken token;
    token.next = m_elements[size_t(m_element)].start + 1;
    // Each call continues from the token left by the previous one. For n = 1 the second attribute
    // name is answered.
    for (int k = 0; k <= n; ++k) {
        if (!FindAttribute(token, nullptr, k == 0))
            return CString();
    }
    return CString(GetTokenText(token));
}

bool MarkupDocument::GetOffsets(int& start, int& end) const
{
    if (!IsLive(m_element))
        return false;
    start = m_elements[size_t(m_element)].start;
    // end is the '>' of the end tag, inclusive.
    end = m_elements[size_t(m_element)].endTagEnd;
    return true;
}

CString MarkupDocument::GetChildSubDocument() const
{
    if (!IsLive(m_child))
        return CString();
    const ElementPosition& e = m_elements[size_t(m_child)];
    // Runs up to the next '<', so any text after the child's end tag is included.
    return CString(Slice(e.start, e.next));
}

bool MarkupDocument::SavePosition(LPCSTR name)
{
    if (!m_element || !name || !*name)
        return false;
    // A second save under the same name overwrites the first.
    m_saved[name] = SavedPosition{m_element, m_child, m_level};
    return true;
}

bool MarkupDocument::RestorePosition(LPCSTR name)
{
    if (!name)
        return false;
    auto it = m_saved.find(name);
    // Saved indices are only checked against m_free.
    if (it == m_saved.end() || it->second.element >= m_free || it->second.child >= m_free)
        return false;
    m_element = it->second.element;
    m_child = it->second.child;
    m_level = it->second.level;
    return true;
}
