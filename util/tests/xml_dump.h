// Test helper: a MarkupDocument's tree as text, read only through the public interface, so
// that two documents (an edited one and a fresh parse of its text) can be compared.
#ifndef QX_UTIL_TESTS_XML_DUMP_H
#define QX_UTIL_TESTS_XML_DUMP_H

#include "xml.h"

#include <string>

namespace xmltest {

inline void DumpCurrent(MarkupDocument& doc, bool offsets, int depth, std::string& out)
{
    int index = doc.GetElementIndex();
    out += std::string(size_t(depth) * 2, ' ') + doc.GetElementName(index).Str();
    if (offsets) {
        int start = 0, end = 0;
        doc.GetOffsets(start, end);
        out += " @" + std::to_string(start) + "-" + std::to_string(end);
    }
    for (int n = 0;; ++n) {
        CString name = doc.GetAttributeName(n);
        if (name.IsEmpty())
            break;
        out += " " + name.Str() + "=[" + doc.GetAttributeValue(index, name).Str() + "]";
    }
    out += " {" + doc.GetElementData(index).Str() + "}\n";
    while (doc.FindChildElement()) {
        doc.EnterElement();
        DumpCurrent(doc, offsets, depth + 1, out);
        doc.LeaveElement();
    }
}

// The tree from the root, on a copy so that the caller's position stays.
inline std::string Dump(const MarkupDocument& source, bool offsets = true)
{
    MarkupDocument doc = source;
    doc.ResetPosition();
    std::string out;
    if (doc.FindElement())
        DumpCurrent(doc, offsets, 0, out);
    return out;
}

// The dump of a fresh parse of the document's text.
inline std::string DumpReparsed(const MarkupDocument& source, bool offsets = true)
{
    MarkupDocument fresh;
    if (!fresh.SetDocument(source.GetDocument()))
        return "parse error: " + fresh.GetError().Str();
    return Dump(fresh, offsets);
}

} // namespace xmltest

#endif
