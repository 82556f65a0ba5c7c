// The tables a form file carries before its pages, over arbitrary bytes, in the order a form
// holds them: stations, tags, logged tags, used addresses, used databases, the station extras and
// the tag extras. A load may throw the archive's exceptions, nothing else; what loads must store
// and load again to the same bytes, and the look-ups a control makes must hold on what loaded.
#include "comm/loggedtag.h"
#include "comm/station.h"
#include "comm/tag.h"
#include "comm/useddata.h"

#include "archive/archive.h"
#include "archive/file.h"

#include <cstdlib>
#include <vector>

namespace {

struct STables
{
    CStationList stations;
    CTagList tags;
    CLoggedTagList logged;
    CUsedAddressesList addresses;
    CUsedDatabasesList databases;

    STables() { logged.SetTagList(&tags); }
    void Serialize(CArchive& ar)
    {
        stations.Serialize(ar);
        tags.Serialize(ar, stations);
        logged.Serialize(ar, stations);
        addresses.Serialize(ar);
        databases.Serialize(ar);
        stations.SerializeStationExtras(ar);
        tags.SerializeTagExtras(ar);
    }
};

bool Load(std::vector<BYTE> bytes, STables& tables)
{
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        tables.Serialize(ar);
    } catch (CArchiveException&) {
        return false;
    }
    return true;
}

std::vector<BYTE> Store(STables& tables)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        tables.Serialize(ar);
        ar.Close();
    }
    return file.CopyData();
}

void Exercise(STables& tables)
{
    for (CTag* tag : tables.tags.Entries()) {
        if (tag->GetStation() == nullptr || tag->GetTable() != &tables.tags)
            std::abort();
        CTag* numeric = tag->GetNumericCompanion();
        if (numeric != nullptr && numeric->m_kind != kNumericTag)
            std::abort();
    }
    for (CLoggedTag* logged : tables.logged.Entries()) {
        if (logged->GetStation() == nullptr)
            std::abort();
        CTag* tag = logged->GetTag();
        const CString name = tag != nullptr ? "|" + tag->m_name : CString("7");
        tables.logged.FindLoggedTag(logged->GetStationId(), name, logged->GetKindIndex());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    STables tables;
    if (!Load(std::vector<BYTE>(data, data + size), tables))
        return 0;
    Exercise(tables);
    const std::vector<BYTE> stored = Store(tables);
    STables again;
    if (!Load(stored, again))
        std::abort();
    if (Store(again) != stored)
        std::abort();
    return 0;
}
