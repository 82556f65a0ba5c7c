// Editing a MarkupDocument in place: every edit replaces one range of the text and then moves
// the offsets of everything behind it, so that the table always describes the text.
#include "xml.h"

#include "archive/exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxEditMarkupLength = size_t(256) << 20;

// A name must read back as the one token it was written as.
bool IsTokenName(LPCSTR name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p) {
        if (strchr(" \t\r\n<>=\\/?!\"'&", *p))
            return false;
    }
    return true;
}

std::string Escaped(LPCSTR text, bool attribute)
{
    return MarkupDocument::EscapeText(text, attribute).Str();
}

} // namespace

// Clamps both values into the current text, so a request past the end edits at the nearest valid
// place instead of throwing from std::string::replace: with Length() 10, offset 12 and length 5
// become 10 and 0, an append. Only the text changes; the callers keep the position table in step.
void MarkupDocument::ReplaceText(int offset, int length, const std::string& text)
{
    offset = std::clamp(offset, 0, Length());
    length = std::clamp(length, 0, Length() - offset);
    m_text.replace(size_t(offset), size_t(length), text);
}

// Adds the same difference to every offset of root and all its descendants, using an explicit
// stack so that deep trees do not recurse. Links are untouched, and so are root's siblings and
// ancestors.
void MarkupDocument::ShiftSubtree(int root, int difference)
{
    std::vector<int> pending{root};
    while (!pending.empty()) {
        int i = pending.back();
        pending.pop_back();
        ElementPosition& e = m_elements[size_t(i)];
        e.start += difference;
        e.startTagEnd += difference;
        e.endTagStart += difference;
        e.endTagEnd += difference;
        e.next += difference;
        // Visiting order does not matter, since every node moves by the same amount.
        for (int c = e.firstChild; c; c = m_elements[size_t(c)].nextSibling)
            pending.push_back(c);
    }
}

// Moves everything behind an edit of one element: its descendants (unless they were laid out
// at their final offsets), its following siblings with theirs, and the same for each ancestor,
// whose own end tag and next offset move as well.
void MarkupDocument::AdjustPositions(int element, int difference, bool descendants)
{
    // The element's own offsets are never moved here; each caller sets those itself before
    // calling.
    if (difference == 0)
        return;
    // Callers pass false when the descendants already stand at their final offsets: a freshly
    // parsed subtree, content that was just replaced, or a subtree about to be cleared.
    if (descendants) {
        for (int c = m_elements[size_t(element)].firstChild; c; c = m_elements[size_t(c)].nextSibling)
            ShiftSubtree(c, difference);
    }
    // Climbs from the element to the top. At each level the siblings behind the current node move,
    // because they follow the edit in the text.
    for (int e = element; e > 0; e = m_elements[size_t(e)].parent) {
        for (int s = m_elements[size_t(e)].nextSibling; s; s = m_elements[size_t(s)].nextSibling)
            ShiftSubtree(s, difference);
        int parent = m_elements[size_t(e)].parent;
        // An ancestor's start tag lies before the edit, so only its end tag and next offset move.
        // Index 0 has no offsets to move.
        if (parent > 0) {
            ElementPosition& p = m_elements[size_t(parent)];
            p.endTagStart += difference;
            p.endTagEnd += difference;
            p.next += difference;
        }
    }
}

// A removed element's index stays taken; it and its descendants read as empty from now on.
void MarkupDocument::MarkRemoved(int index)
{
    std::vector<int> pending{index};
    while (!pending.empty()) {
        int i = pending.back();
        pending.pop_back();
        // Children are read before the entry is reset below, because the reset clears firstChild
        // and the rest of the subtree would then be lost.
        for (int c = m_elements[size_t(i)].firstChild; c; c = m_elements[size_t(c)].nextSibling)
            pending.push_back(c);
        m_elements[size_t(i)] = ElementPosition();
        m_removed[size_t(i)] = true;
    }
}

// Changes only the tree links, never offsets. When after is nonzero it must already be a child of
// parent, because the new element is spliced in right behind it; otherwise the element becomes
// parent's first child.
void MarkupDocument::Link(int element, int parent, int after)
{
    ElementPosition& e = m_elements[size_t(element)];
    e.parent = parent;
    if (after) {
        e.nextSibling = m_elements[size_t(after)].nextSibling;
        m_elements[size_t(after)].nextSibling = element;
    } else {
        e.nextSibling = m_elements[size_t(parent)].firstChild;
        m_elements[size_t(parent)].firstChild = element;
    }
}

// Where a new element goes: behind `after`, else before the parent's first child, else at the
// parent's end tag; an empty parent (<p/>) has to be opened at its '/'.
int MarkupDocument::PlaceFor(int parent, int after, bool& openParent) const
{
    // Cleared on every call, so a stale true from the caller never opens a parent.
    openParent = false;
    // Behind after means at its next offset, past the line break that follows it.
    if (after)
        return m_elements[size_t(after)].next;
    const ElementPosition& p = m_elements[size_t(parent)];
    if (p.firstChild)
        return m_elements[size_t(p.firstChild)].start;
    if (parent == 0)
        return Length(); // a document whose root was removed: behind whatever is left
    if (IsEmptyElement(p))
        openParent = true;
    return p.endTagStart;
}

int MarkupDocument::InsertElement(int parent, int after, LPCSTR name, LPCSTR value)
{
    // Parent 0 stands for the document level, so only nonzero parents and afters have to be live.
    if (!IsTokenName(name) || (parent && !IsLive(parent)) || (after && !IsLive(after)))
        return 0;
    if (DepthOf(parent) + 1 > kMaxMarkupDepth)
        return 0;
    std::string tag = name;
    std::string escaped = Escaped(value, false);
    // An empty escaped value gives a self-closing tag. Every element written here ends in CRLF,
    // which the next offset below counts.
    std::string elementText =
        escaped.empty() ? "<" + tag + "/>\r\n" : "<" + tag + ">" + escaped + "</" + tag + ">\r\n";

    bool open = false;
    int offset = PlaceFor(parent, after, open);
    std::string parentName = open ? GetElementName(parent).Str() : std::string();
    std::string inserted = open ? ">\r\n" + elementText + "</" + parentName : elementText;
    // In the open case the '/' of "<p/>" is overwritten, so one character of old text goes.
    int replaced = open ? 1 : 0;
    // The size check comes before any change, so a refused insert leaves both the text and the
    // table as they were.
    if (m_text.size() + inserted.size() > kMaxEditMarkupLength)
        return 0;

    ElementPosition e;
    // The offsets are inclusive character indices. For "a" with value "x" written at 100
    // ("<a>x</a>\r\n"), start is 100, startTagEnd 102 ('>'), endTagStart 104 ('<'), endTagEnd 107
    // and next 110. Empty "<a/>\r\n" gives 100, 103, 102 ('/'), 103 and 106.
    e.start = open ? offset + 3 : offset;
    int nameLength = int(tag.size());
    if (!escaped.empty()) {
        // Offsets follow the text as written, escapes included.
        e.startTagEnd = e.start + nameLength + 1;
        e.endTagStart = e.startTagEnd + int(escaped.size()) + 1;
        e.endTagEnd = e.endTagStart + nameLength + 2;
    } else {
        e.startTagEnd = e.start + nameLength + 2;
        e.endTagStart = e.startTagEnd - 1;
        e.endTagEnd = e.endTagStart + 1;
    }
    e.next = e.endTagEnd + 3;

    ReplaceText(offset, replaced, inserted);
    int index = NewElementIndex();
    m_elements[size_t(index)] = e;
    Link(index, parent, after);
    int difference = int(inserted.size()) - replaced;
    if (open) {
        ElementPosition& p = m_elements[size_t(parent)];
        // With parent "p" and empty "a", inserted is ">\r\n<a/>\r\n</p" (12) and difference is 11.
        // endTagStart is set to offset-2, and AdjustPositions adds 11 to reach offset+9, the new
        // '<'. Its endTagEnd moves from offset+1 to offset+12, the old '>'.
        p.startTagEnd = offset;
        // Set so that the adjustment below lands it on the new "</".
        p.endTagStart = offset + int(inserted.size()) - 2 - int(parentName.size()) - difference;
    }
    AdjustPositions(index, difference);
    return index;
}

bool MarkupDocument::AddElement(LPCSTR name, LPCSTR value)
{
    // The new element goes behind the current one as its sibling. With no current element, it goes
    // in at document level before the first element. It then becomes current, with no child
    // selected.
    int parent = m_element ? m_elements[size_t(m_element)].parent : 0;
    int index = InsertElement(parent, m_element, name, value);
    if (!index)
        return false;
    m_element = index;
    m_child = 0;
    return true;
}

bool MarkupDocument::AddChildElement(LPCSTR name, LPCSTR value)
{
    if (!IsLive(m_element))
        return false;
    // The new child goes behind the child cursor, or behind what LastChild gives when there is
    // none, and then becomes the child cursor.
    int after = m_child ? m_child : LastChild(m_element);
    int index = InsertElement(m_element, after, name, value);
    if (!index)
        return false;
    m_child = index;
    return true;
}

bool MarkupDocument::InsertChildElement(LPCSTR name, LPCSTR value)
{
    if (!IsLive(m_element))
        return false;
    // Going in before the child cursor means going behind its previous sibling. When that is 0 (no
    // cursor, or the cursor is first), PlaceFor puts it before the first child.
    int after = m_child ? PreviousSibling(m_child) : 0;
    int index = InsertElement(m_element, after, name, value);
    if (!index)
        return false;
    m_child = index;
    return true;
}

bool MarkupDocument::InsertAttribute(int element, LPCSTR name, const std::string& value)
{
    if (!IsLive(element) || !IsTokenName(name))
        return false;
    std::string text = std::string(" ") + name + "=\"" + Escaped(value.c_str(), true) + "\"";
    if (m_text.size() + text.size() > kMaxEditMarkupLength)
        return false;
    ElementPosition& e = m_elements[size_t(element)];
    // In an empty element the attribute goes before the '/', so "<a/>" becomes "<a x=\"1\"/>".
    // Otherwise it goes before the start tag's '>'. In both cases every offset from startTagEnd on
    // moves, and start stays.
    int offset = IsEmptyElement(e) ? e.endTagStart : e.startTagEnd;
    ReplaceText(offset, 0, text);
    int difference = int(text.size());
    e.startTagEnd += difference;
    e.endTagStart += difference;
    e.endTagEnd += difference;
    e.next += difference;
    AdjustPositions(element, difference);
    return true;
}

bool MarkupDocument::SetAttributeValue(int element, LPCSTR name, const std::string& value)
{
    if (!IsLive(element) || !IsTokenName(name))
        return false;
    MarkupToken token;
    // The attribute search begins just past the element's '<'. When FindAttribute finds nothing,
    // the attribute is added instead.
    token.next = m_elements[size_t(element)].start + 1;
    if (!FindAttribute(token, name, true))
        return InsertAttribute(element, name, value);
    std::string escaped = Escaped(value.c_str(), true);
    // token.start and token.end bound the old value inclusively, so an empty value gives 0. For an
    // old "12" replaced by "345", oldLength is 2 and difference is 1.
    int oldLength = std::max(token.end - token.start + 1, 0);
    if (m_text.size() + escaped.size() > kMaxEditMarkupLength)
        return false;
    ReplaceText(token.start, oldLength, escaped);
    int difference = int(escaped.size()) - oldLength;
    ElementPosition& e = m_elements[size_t(element)];
    e.startTagEnd += difference;
    e.endTagStart += difference;
    e.endTagEnd += difference;
    e.next += difference;
    AdjustPositions(element, difference);
    return true;
}

bool MarkupDocument::AddAttribute(LPCSTR name, LPCSTR value)
{
    // A null value is written as an empty one. With no current element nothing is added.
    return m_element && InsertAttribute(m_element, name, value ? value : "");
}

bool MarkupDocument::AddAttribute(LPCSTR name, int value)
{
    // The number is written in decimal through std::to_string.
    return m_element && InsertAttribute(m_element, name, std::to_string(value));
}

bool MarkupDocument::AddChildAttribute(LPCSTR name, LPCSTR value)
{
    return m_child && InsertAttribute(m_child, name, value ? value : "");
}

bool MarkupDocument::AddChildAttribute(LPCSTR name, int value)
{
    return m_child && InsertAttribute(m_child, name, std::to_string(value));
}

bool MarkupDocument::SetAttribute(LPCSTR name, LPCSTR value)
{
    return m_element && SetAttributeValue(m_element, name, value ? value : "");
}

bool MarkupDocument::SetAttribute(LPCSTR name, int value)
{
    return m_element && SetAttributeValue(m_element, name, std::to_string(value));
}

bool MarkupDocument::SetChildAttribute(LPCSTR name, LPCSTR value)
{
    return m_child && SetAttributeValue(m_child, name, value ? value : "");
}

bool MarkupDocument::SetChildAttribute(LPCSTR name, int value)
{
    return m_child && SetAttributeValue(m_child, name, std::to_string(value));
}

bool MarkupDocument::SetElementData(int index, LPCSTR value, bool cdata)
{
    CheckIndex(index);
    // Only an element without children may take data: replacing its content would drop child
    // elements from the text while the table still held them.
    if (!IsLive(index) || m_elements[size_t(index)].firstChild)
        return false;
    std::string text = value ? value : "";
    // A value holding the CDATA terminator cannot be a CDATA section.
    std::string content = cdata && text.find("]]>") == std::string::npos ? "<![CDATA[" + text + "]]>"
                                                                         : Escaped(text.c_str(), false);
    if (m_text.size() + content.size() > kMaxEditMarkupLength)
        return false;
    ElementPosition& e = m_elements[size_t(index)];
    int difference = 0;
    // "<a/>" at 100 with content "x" turns its '/' into ">x</a" (5 characters, difference 4). This
    // gives startTagEnd 102, endTagStart 104, endTagEnd 107 and next 110, the same as writing
    // "<a>x</a>" directly.
    if (IsEmptyElement(e)) {
        std::string name = GetElementName(index).Str();
        std::string inserted = ">" + content + "</" + name;
        int slash = e.endTagStart;
        ReplaceText(slash, 1, inserted);
        difference = int(inserted.size()) - 1;
        e.startTagEnd = slash;
        e.endTagStart = slash + 1 + int(content.size());
        e.endTagEnd = e.endTagStart + int(name.size()) + 2;
        e.next += difference;
    } else {
        // The content lies strictly between the start tag's '>' and the end tag's '<'. For
        // "<a>xy</a>" at 100 it runs from 103 with length 2.
        int from = e.startTagEnd + 1;
        int length = e.endTagStart - from;
        ReplaceText(from, length, content);
        difference = int(content.size()) - length;
        e.endTagStart += difference;
        e.endTagEnd += difference;
        e.next += difference;
    }
    // The element has no children, so nothing under it moves.
    AdjustPositions(index, difference, false);
    return true;
}

int MarkupDocument::InsertSubDocument(int parent, int after, LPCSTR text)
{
    if (!text || (parent && !IsLive(parent)) || (after && !IsLive(after)))
        return 0;
    std::string_view all(text);
    // Anything before the first '<' is dropped.
    size_t first = all.find('<');
    if (first == std::string_view::npos)
        return 0;
    std::string sub;
    // A leading "<?...?>" declaration is skipped up to the next '<'. A declaration with nothing
    // behind it yields no element.
    if (first + 1 < all.size() && all[first + 1] == '?') {
        size_t close = all.find('>', first);
        if (close != std::string_view::npos && all[close - 1] == '?') {
            size_t next = all.find('<', close);
            if (next == std::string_view::npos)
                return 0;
            sub = all.substr(next);
        } else {
            sub = all;
        }
    } else {
        sub = all.substr(first);
    }
    int depth = DepthOf(parent) + 1;
    if (depth > kMaxMarkupDepth)
        return 0;

    bool open = false;
    int offset = PlaceFor(parent, after, open);
    std::string parentName = open ? GetElementName(parent).Str() : std::string();
    std::string inserted = open ? ">\r\n" + sub + "</" + parentName : sub;
    int replaced = open ? 1 : 0;
    if (m_text.size() + inserted.size() > kMaxEditMarkupLength)
        return 0;
    // The replaced text and m_free are kept so that a failed parse can be undone below.
    std::string old = Slice(offset, offset + replaced);
    int savedFree = m_free;
    ReplaceText(offset, replaced, inserted);

    int subStart = open ? offset + 3 : offset;
    int subEnd = subStart + int(sub.size());
    int cursor = subStart;
    // The parse runs on the text already in place, so the new subtree gets its final offsets
    // directly. This is why the adjustment further down skips descendants.
    int index = ParseElement(cursor, depth, false);
    bool ok = index > 0;
    if (ok) {
        // The element must lie within the text given, and be all of it: otherwise the table
        // would either claim text around it or miss elements inside it.
        int endTagEnd = m_elements[size_t(index)].endTagEnd;
        ok = endTagEnd < subEnd && sub.find('<', size_t(endTagEnd - subStart)) == std::string::npos;
        if (!ok)
            Fail("Sub-document is not one element");
    }
    if (!ok) {
        // Puts back the one '/' or nothing, leaving the text as it was before the call.
        ReplaceText(offset, int(inserted.size()), old);
        m_free = savedFree;
        return 0;
    }
    Link(index, parent, after);
    int difference = int(inserted.size()) - replaced;
    if (open) {
        ElementPosition& p = m_elements[size_t(parent)];
        p.startTagEnd = offset;
        // This uses the same end-tag arithmetic as InsertElement.
        p.endTagStart = offset + int(inserted.size()) - 2 - int(parentName.size()) - difference;
    }
    // The new element and its descendants were parsed where they now stand.
    AdjustPositions(index, difference, false);
    return index;
}

bool MarkupDocument::AddChildSubDocument(LPCSTR text)
{
    if (!IsLive(m_element))
        return false;
    int after = m_child ? m_child : LastChild(m_element);
    int index = InsertSubDocument(m_element, after, text);
    if (!index)
        return false;
    m_child = index;
    return true;
}

bool MarkupDocument::InsertChildSubDocument(LPCSTR text)
{
    if (!IsLive(m_element))
        return false;
    int after = m_child ? PreviousSibling(m_child) : 0;
    int index = InsertSubDocument(m_element, after, text);
    if (!index)
        return false;
    m_child = index;
    return true;
}

int MarkupDocument::UnlinkElement(int element)
{
    ElementPosition& e = m_elements[size_t(element)];
    int previous = PreviousSibling(element);
    if (previous)
        m_elements[size_t(previous)].nextSibling = e.nextSibling;
    else
        m_elements[size_t(e.parent)].firstChild = e.nextSibling;
    // The removed span runs from start to next, so the element's trailing line break goes with it.
    int length = e.next - e.start;
    ReplaceText(e.start, length, std::string());
    // Still linked upwards and onwards, so the adjustment finds what followed it.
    AdjustPositions(element, -length, false);
    MarkRemoved(element);
    // Returns the previous sibling, or 0 when the element was first. The cursors use this value.
    return previous;
}

bool MarkupDocument::RemoveElement()
{
    if (!IsLive(m_element))
        return false;
    // The current element becomes the removed one's previous sibling, or 0, and the child cursor
    // is cleared.
    m_element = UnlinkElement(m_element);
    m_child = 0;
    return true;
}

bool MarkupDocument::RemoveChildElement()
{
    if (!IsLive(m_child))
        return false;
    // The child cursor moves to the removed child's previous sibling, or 0.
    m_child = UnlinkElement(m_child);
    return true;
}
