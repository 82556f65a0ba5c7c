// The form file's header and tables as a viewer document reads them. Whatever loads must store,
// and what is stored must load again: a load that keeps something the writer cannot write back
// would lose the form on its next save.
#include "control/basedoc.h"

#include "archive/file.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr const char* kPath = "/forms/site/plant.dfn";

void Load(CBaseGlimmarDoc& doc, std::vector<BYTE>& bytes)
{
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), UINT(bytes.size()));
    file.SetFilePath(kPath);
    CArchive ar(&file, CArchive::load);
    ar.m_strFileName = kPath;
    doc.Serialize(ar);
}

std::vector<BYTE> Store(CBaseGlimmarDoc& doc)
{
    CMemFile file;
    file.SetFilePath(kPath);
    {
        CArchive ar(&file, CArchive::store);
        doc.Serialize(ar);
        ar.Close();
    }
    return file.CopyData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> bytes(data, data + size);
    CBaseGlimmarDoc doc;
    try {
        Load(doc, bytes);
    } catch (CException&) {
        return 0;
    }
    if (doc.m_linkFile)
        return 0;
    try {
        std::vector<BYTE> stored = Store(doc);
        CBaseGlimmarDoc again;
        Load(again, stored);
        if (again.m_stations.GetCount() != doc.m_stations.GetCount() ||
            again.m_tags.GetCount() != doc.m_tags.GetCount() ||
            again.m_loggedTags.GetCount() != doc.m_loggedTags.GetCount())
            std::abort();
    } catch (CException&) {
        std::abort();
    }
    return 0;
}
