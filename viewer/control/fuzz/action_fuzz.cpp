// Action records as a form holds them inside its objects: the first byte chooses whether the
// archive belongs to a form document (set points then carry their identifiers); the rest is the
// record. Whatever loads must store and load again to the same bytes.
#include "control/action.h"
#include "control/basedoc.h"

#include "archive/file.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<BYTE> Store(CGMAction& action, CDocument* document)
{
    CMemFile file(256);
    {
        CArchive ar(&file, CArchive::store);
        ar.m_pDocument = document;
        action.Serialize(ar);
    }
    return file.CopyData();
}

bool Load(CGMAction& action, const BYTE* data, size_t size, CDocument* document)
{
    CMemFile file(const_cast<BYTE*>(data), UINT(size));
    try {
        CArchive ar(&file, CArchive::load);
        ar.m_pDocument = document;
        action.Serialize(ar);
    } catch (CException&) {
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    CBaseGlimmarDoc doc;
    CDocument* document = (data[0] & 1) ? &doc : nullptr;
    CGMAction action;
    if (!Load(action, data + 1, size - 1, document))
        return 0;
    const std::vector<BYTE> stored = Store(action, document);
    CGMAction again;
    if (!Load(again, stored.data(), stored.size(), document) || Store(again, document) != stored)
        std::abort();
    return 0;
}
