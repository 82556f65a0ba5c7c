/*
 * Stores, loads and copies anchors, their lists and the snap ties of lines, and brings a line's
 * orientation in line with its dragged rectangle. Anchor and list records share 16-bit helpers
 * that read signed values. Each versioned record writes its tag first; on loading, it reads tagged
 * and versioned fields only when the record has them. A list creates its anchors through
 * NewElement, which resets every field except the id and the label.
 */
#include "model/object/anchors.h"

#include "model/object/hyperob.h"
#include "model/versioninfo.h"

#include <cstdlib>

namespace {

// The record keeps these as WORDs; 0xFFFF reads back as -1.
LONG ReadShort(CArchive& ar)
{
    short value = 0;
    ar >> value;
    return value;
}

void WriteShort(CArchive& ar, LONG value)
{
    // Keeps the low 16 bits: 70000 is stored as 4464, and -1 as 0xFFFF.
    ar << static_cast<WORD>(value);
}

} // namespace

IMPLEMENT_DYNAMIC(CAnchorOb, CObject)

CAnchorOb::CAnchorOb() = default;
CAnchorOb::~CAnchorOb() = default;

void CAnchorOb::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, 2);
    if (ar.IsStoring()) {
        version.WriteTag();
        WriteShort(ar, m_code);
        ar << m_offsetX << m_offsetY << DWORD(m_absolute);
        WriteShort(ar, m_id);
        for (LONG value : {m_startTies, m_startLimit, m_endTies, m_endLimit, m_kept})
            WriteShort(ar, value);
        ar << DWORD(m_color) << DWORD(m_colorFlag) << BYTE(m_label.IsEmpty() ? 0 : 1);
        if (!m_label.IsEmpty())
            ar << m_label;
        return;
    }
    const BOOL tagged = version.ReadTag();
    m_code = ReadShort(ar);
    DWORD absolute = 0;
    ar >> m_offsetX >> m_offsetY >> absolute;
    m_absolute = LONG(absolute);
    m_id = ReadShort(ar);
    // An untagged record leaves the tie counts, limits and kept value as they were, which for a
    // new anchor are its defaults.
    if (tagged) {
        m_startTies = ReadShort(ar);
        m_startLimit = ReadShort(ar);
        m_endTies = ReadShort(ar);
        m_endLimit = ReadShort(ar);
        m_kept = ReadShort(ar);
    }
    if (version.GetVersion() >= 1) {
        DWORD color = 0, colorFlag = 0;
        ar >> color >> colorFlag;
        m_color = color;
        m_colorFlag = LONG(colorFlag);
    }
    // Emptied first, so a record older than version 2 does not keep a label from before.
    m_label.Empty();
    if (version.GetVersion() >= 2) {
        BYTE hasLabel = 0;
        ar >> hasLabel;
        if (hasLabel)
            ar >> m_label;
    }
}

void CAnchorOb::CopyFrom(const CAnchorOb& other)
{
    m_id = other.m_id;
    m_code = other.m_code;
    m_offsetX = other.m_offsetX;
    m_offsetY = other.m_offsetY;
    m_absolute = other.m_absolute;
    m_startTies = other.m_startTies;
    m_endTies = other.m_endTies;
    m_startLimit = other.m_startLimit;
    m_endLimit = other.m_endLimit;
    m_kept = other.m_kept;
    m_color = other.m_color;
    m_colorFlag = other.m_colorFlag;
    m_label = other.m_label;
}

BOOL CAnchorOb::IsEqual(const CAnchorOb& other) const
{
    return m_id == other.m_id && m_code == other.m_code && m_offsetX == other.m_offsetX &&
           m_offsetY == other.m_offsetY && m_absolute == other.m_absolute &&
           m_startTies == other.m_startTies && m_endTies == other.m_endTies &&
           m_startLimit == other.m_startLimit && m_endLimit == other.m_endLimit && m_kept == other.m_kept &&
           m_color == other.m_color && m_colorFlag == other.m_colorFlag && m_label == other.m_label;
}

IMPLEMENT_DYNCREATE(CAnchorFmt, CHyperListFmt)

CAnchorFmt::CAnchorFmt() = default;
CAnchorFmt::~CAnchorFmt() = default;

void CAnchorFmt::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, 0);
    if (ar.IsStoring()) {
        version.WriteTag();
        WriteShort(ar, m_nextId);
        WriteShort(ar, m_usedCount);
        CHyperListOf<CAnchorOb>::Serialize(ar);
        return;
    }
    const BOOL tagged = version.ReadTag();
    m_nextId = ReadShort(ar);
    // An untagged list gets -1, so GetCount counts the whole list.
    m_usedCount = tagged ? ReadShort(ar) : -1;
    CHyperListOf<CAnchorOb>::Serialize(ar);
}

CObject* CAnchorFmt::NewElement() const
{
    auto* anchor = new CAnchorOb;
    ResetElement(*anchor);
    return anchor;
}

void CAnchorFmt::CopyFrom(const CHyperListFmt& other)
{
    CHyperListFmt::CopyFrom(other);
    // When copying from another kind of list, only the elements are copied; the next id and the
    // used count stay as they were.
    if (const auto* anchors = dynamic_cast<const CAnchorFmt*>(&other)) {
        m_nextId = anchors->m_nextId;
        m_usedCount = anchors->m_usedCount;
    }
}

void CAnchorFmt::ResetElement(CAnchorOb& anchor) const
{
    // Copies a default anchor over every field, then puts back the id and the label. Example: tie
    // counts of 3 and 1 return to 0, and the limits return to 99.
    const CAnchorOb fresh;
    const LONG id = anchor.m_id;
    const CString label = anchor.m_label;
    anchor.CopyFrom(fresh);
    anchor.m_id = id;
    anchor.m_label = label;
}

CAnchorAsst::~CAnchorAsst() = default;

int CAnchorAsst::GetCount() const
{
    const INT_PTR size = m_list.GetSize();
    // Example with five anchors: a used count of 3 gives 3, while 7 or -1 gives 5.
    return m_list.m_usedCount > 0 && m_list.m_usedCount <= size ? int(m_list.m_usedCount) : int(size);
}

CSnapTiesAsst::~CSnapTiesAsst() = default;

void CSnapTiesAsst::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Both ends are written once either is tied; a free end is written with its empty name.
        const WORD count = HasTies() ? 2 : 0;
        ar << DWORD(m_orientation) << BYTE(m_reversed) << count;
        for (int i = 0; i < count; ++i) {
            WriteShort(ar, m_ties[i].m_anchorId);
            ar << m_ties[i].m_object;
        }
        return;
    }
    DWORD orientation = 0;
    BYTE reversed = 0;
    WORD count = 0;
    ar >> orientation >> reversed >> count;
    m_orientation = LONG(orientation);
    m_reversed = reversed;
    // Cleared first, so a count of 0 leaves both ends free.
    for (STie& tie : m_ties)
        tie = STie();
    // A line has two ends; ties beyond them are read (the record stays in step) and dropped.
    for (WORD i = 0; i < count; ++i) {
        STie tie;
        tie.m_anchorId = ReadShort(ar);
        ar >> tie.m_object;
        if (i < 2)
            m_ties[i] = tie;
    }
}

void CSnapTiesAsst::CopyFrom(const CSnapTiesAsst& other)
{
    m_orientation = other.m_orientation;
    m_reversed = other.m_reversed;
    m_ties[0] = other.m_ties[0];
    m_ties[1] = other.m_ties[1];
}

void CSnapTiesAsst::Normalize(BOOL apply)
{
    CHyperTransform* transform = m_line ? m_line->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    CRect rect = transform->m_rect;
    const LONGLONG w = LONGLONG(rect.right) - rect.left;
    const LONGLONG h = LONGLONG(rect.bottom) - rect.top;
    // flat and thin mean the height or the width is at most one unit either way.
    const bool flat = std::llabs(h) <= 1;
    const bool thin = std::llabs(w) <= 1;
    // Bit 0 of the transform's state, counted only when the state is not negative.
    const bool g = transform->m_state >= 0 && (transform->m_state & 1) != 0;
    const LONG o = m_orientation;
    // The reversed flag toggles when the drag flipped the line, so the start and the end keep to
    // the same points. Example: orientation 0 with height -50, not flat, is exchanged.
    const bool exchange = (!flat && o != 6 && h < 0) ||
                          (!flat && o == 6 && ((g && h >= 1) || (!g && h < 0))) ||
                          (flat && o == 6 && w < 0) || (flat && ((o == 0 && w < 0) || (o == 2 && w >= 1)));
    if (exchange)
        m_reversed = !m_reversed;
    if (flat || thin) {
        rect.NormalizeRect();
        if (rect.Height() <= 1) {
            // A degenerate line becomes horizontal (6) and exactly one unit high, or else vertical
            // (8) and one unit wide.
            m_orientation = 6;
            rect.bottom = rect.top + 1;
        } else if (rect.Width() <= 1) {
            m_orientation = 8;
            rect.right = rect.left + 1;
        }
    } else {
        if (o == 6 || o == 8) {
            // w * h >= 1, without the product.
            const bool falling = w != 0 && h != 0 && (w > 0) == (h > 0);
            // Example: width 100 and height 50 fall; with bit g clear this gives 0, and with g set
            // it gives 2.
            m_orientation = falling != g ? 0 : 2;
        } else if (o == 0 || o == 2) {
            // 2 - o swaps 0 and 2, and flipping both ways swaps it back. Example: orientation 0
            // with width -100 and height 80 gives 2.
            if (w < 0)
                m_orientation = 2 - m_orientation;
            if (h < 0)
                m_orientation = 2 - m_orientation;
        }
        rect.NormalizeRect();
    }
    // Without apply, only the orientation and the reversed flag change.
    if (apply)
        m_line->SetRect(rect);
}
