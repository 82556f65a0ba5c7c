// The record readers of the form model over arbitrary bytes. The first byte picks
// the record; the rest is the stream. A reader may throw the archive's exceptions, nothing else,
// and what loads must store and load again to the same bytes.
#include "model/basicrun.h"
#include "model/extlf.h"
#include "model/frameob.h"
#include "model/layers.h"
#include "model/locallists.h"
#include "model/object/anchors.h"
#include "model/object/groupinfo.h"
#include "model/object/hyperob.h"
#include "model/viewob.h"

#include "archive/archive.h"
#include "archive/file.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A line's ties live inside its record; here they stand alone.
class CTiesRecord : public CObject
{
public:
    void Serialize(CArchive& ar) override { m_ties.Serialize(ar); }
    CSnapTiesAsst m_ties;
};

std::unique_ptr<CObject> MakeRecord(BYTE kind)
{
    switch (kind % 10) {
    case 5:
        return std::make_unique<CGroupInfo>();
    case 6:
        return std::make_unique<CAnchorFmt>();
    case 7:
        return std::make_unique<CTiesRecord>();
    case 8:
        return std::make_unique<CHyperViewOb>();
    case 9:
        return std::make_unique<CHyperFrameOb>();
    case 0:
        return std::make_unique<CBasicRun>();
    case 1:
        return std::make_unique<CExtLF>();
    case 2:
        return std::make_unique<CLayerFmt>();
    case 3:
        return std::make_unique<CLocalFmt>();
    default:
        return std::make_unique<CChoiceFmt>();
    }
}

std::vector<BYTE> Store(CObject& object)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    object.Serialize(ar);
    ar.Close();
    return file.CopyData();
}

void Load(CObject& object, std::vector<BYTE> bytes)
{
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    object.Serialize(ar);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::unique_ptr<CObject> record = MakeRecord(data[0]);
    try {
        Load(*record, std::vector<BYTE>(data + 1, data + size));
    } catch (CArchiveException&) {
        return 0;
    }
    // Whatever loaded is written in the current version, which reads back to the same bytes.
    const std::vector<BYTE> stored = Store(*record);
    std::unique_ptr<CObject> again = MakeRecord(data[0]);
    Load(*again, stored);
    if (Store(*again) != stored)
        std::abort();
    // Layer queries over whatever index the file gave.
    if (auto* layers = dynamic_cast<CLayerFmt*>(record.get())) {
        layers->GetCurrentLayerId();
        layers->IsLayerLocked(-1);
        layers->IsLayerVisible(0);
    }
    // Every anchor placed on a turned object, whatever codes and offsets the file gave.
    CAnchorFmt* anchors = dynamic_cast<CAnchorFmt*>(record.get());
    if (auto* group = dynamic_cast<CGroupInfo*>(record.get()))
        anchors = group->GetAnchorList();
    if (anchors != nullptr) {
        CHyperOb owner;
        owner.SetRect(CRect(-7, 3, 1000, 20000));
        owner.SetAngle(data[0]);
        CAnchorAsst placed(&owner);
        placed.m_list.CopyFrom(*anchors);
        for (int i = 0; i < placed.GetCount(); ++i) {
            CPoint point;
            LONG key = i;
            placed.GetAnchorPoint(point, key, nullptr, TRUE);
        }
        placed.GetMargins();
    }
    return 0;
}
