// XML documents as form files and unit pages bring them: any text is parsed or refused with a
// reason, and a parsed document can be walked element by element, attribute by attribute,
// with every offset inside the text.
#include "xml.h"

#include <cstdlib>
#include <string>

namespace {

void Walk(MarkupDocument& doc, int depth)
{
    if (depth > 64)
        return;
    while (doc.FindElement()) {
        int index = doc.GetElementIndex();
        doc.GetElementName(index);
        doc.GetElementData(index);
        for (int n = 0; n < 8; ++n) {
            CString name = doc.GetAttributeName(n);
            if (name.IsEmpty())
                break;
            doc.GetAttributeValue(index, name);
        }
        int start = 0;
        int end = 0;
        if (doc.GetOffsets(start, end) && (start < 0 || end < start || end > doc.GetDocument().GetLength()))
            abort();
        if (doc.EnterElement()) {
            Walk(doc, depth + 1);
            doc.LeaveElement();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    MarkupDocument doc;
    if (!doc.SetDocument(text.c_str())) {
        if (!text.empty() && doc.GetError().IsEmpty())
            abort(); // a refusal of a text must say why (an empty one is simply no document)
        return 0;
    }
    Walk(doc, 0);
    // A document survives being written out and read again.
    MarkupDocument copy;
    if (!copy.SetDocument(doc.GetDocument()))
        abort();
    return 0;
}
