// The record readers of the form model over arbitrary bytes. The first byte picks the record;
// the rest is the stream. A reader may throw the archive's exceptions, nothing else, and what
// loads must store and load again to the same bytes. Objects loaded from the bytes are then
// turned, hit and repainted, as a view would do with them.
#include "model/basicrun.h"
#include "model/ctrl/genericocx.h"
#include "model/extlf.h"
#include "model/frameob.h"
#include "model/layers.h"
#include "model/locallists.h"
#include "model/object/anchors.h"
#include "model/object/drawob.h"
#include "model/object/groupinfo.h"
#include "model/viewob.h"

#include "archive/archive.h"
#include "archive/file.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A bordered object or a line: anchors and ties of its own in its share of the record.
class CTiedOb : public CHyperDrawOb
{
public:
    CTiedOb() : m_ownAnchors(this), m_ties(this) {}
    BOOL CanRotate() const override { return TRUE; }
    CAnchorAsst* GetAnchorAsst(BOOL own) override
    {
        return own ? &m_ownAnchors : CHyperOb::GetAnchorAsst(own);
    }
    CSnapTiesAsst* GetSnapTies() override { return &m_ties; }

    CAnchorAsst m_ownAnchors;
    CSnapTiesAsst m_ties;
};

// The snap ties are no framework object of their own.
class CTiesRecord : public CObject
{
public:
    void Serialize(CArchive& ar) override { m_ties.Serialize(ar); }
    CSnapTiesAsst m_ties;
};

std::unique_ptr<CObject> MakeRecord(BYTE kind)
{
    switch (kind % 14) {
    case 0:
        return std::make_unique<CBasicRun>();
    case 1:
        return std::make_unique<CExtLF>();
    case 2:
        return std::make_unique<CLayerFmt>();
    case 3:
        return std::make_unique<CLocalFmt>();
    case 4:
        return std::make_unique<CChoiceFmt>();
    case 5:
        return std::make_unique<CHyperOb>();
    case 6:
        return std::make_unique<CTiedOb>();
    case 7:
        return std::make_unique<CGroupInfo>();
    case 8:
        return std::make_unique<CAnchorFmt>();
    case 9:
        return std::make_unique<CTiesRecord>();
    case 10:
        return std::make_unique<CHyperViewOb>();
    case 11:
        return std::make_unique<CHyperFrameOb>();
    case 12:
        return std::make_unique<CExtOcx>();
    default:
        return std::make_unique<CGenericOcx>();
    }
}

// What a view does with a loaded object: its turned outline, hits, bounds and a repaint.
void Exercise(CHyperOb& object)
{
    object.InitObject(nullptr, nullptr, TRUE);
    object.UpdateRotatedBounds();
    const CRect rect = object.GetTransform()->m_rect;
    object.HitTestPoint(rect.left, rect.top);
    object.HitTestPoint(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
    CRect bounds;
    object.GetBoundsRect(bounds, nullptr);
    object.SetRect(rect);
    object.Invalidate(1, nullptr);
    // Its anchors where it lies, turned as the file turned it (the group's when it offers them).
    if (CAnchorAsst* anchors = object.GetAnchorAsst(FALSE)) {
        for (int i = 0; i < anchors->GetCount(); ++i) {
            CPoint point;
            LONG key = i;
            anchors->GetAnchorPoint(point, key, nullptr, TRUE);
        }
        anchors->GetMargins();
    }
    // A line's ends by the orientation it read, put back the other way round.
    if (CSnapTiesAsst* ties = object.GetSnapTies()) {
        ties->Normalize(TRUE);
        CPoint first, second;
        int codes[2] = {-1, -1};
        ties->GetEndPoints(first, second, ties->m_reversed, &codes[0], &codes[1]);
        ties->SetEndPoints(second, first, codes[0], codes[1]);
    }
}

// Every anchor of a list placed on a turned object, whatever codes and offsets the file gave.
void PlaceAnchors(const CAnchorFmt& anchors, double angle)
{
    CHyperOb owner;
    owner.SetRect(CRect(-7, 3, 1000, 20000));
    owner.SetAngle(angle);
    CAnchorAsst placed(&owner);
    placed.m_list.CopyFrom(anchors);
    for (int i = 0; i < placed.GetCount(); ++i) {
        CPoint point;
        LONG key = i;
        placed.GetAnchorPoint(point, key, nullptr, TRUE);
    }
    placed.GetMargins();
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
    if (auto* object = dynamic_cast<CHyperOb*>(record.get()))
        Exercise(*object);
    if (auto* anchors = dynamic_cast<CAnchorFmt*>(record.get()))
        PlaceAnchors(*anchors, data[0]);
    if (auto* group = dynamic_cast<CGroupInfo*>(record.get()); group && group->GetAnchorList())
        PlaceAnchors(*group->GetAnchorList(), data[0]);
    // Layer queries over whatever index the file gave.
    if (auto* layers = dynamic_cast<CLayerFmt*>(record.get())) {
        layers->GetCurrentLayerId();
        layers->IsLayerLocked(-1);
        layers->IsLayerVisible(0);
    }
    return 0;
}
