// The records of anchors and snap ties: the anchor points that an object offers to the ends of
// lines (CAnchorOb in a CAnchorFmt, held by the object's CAnchorAsst), and the ties of a line's
// two ends to them (CSnapTiesAsst). This floor keeps, copies and stores them; following tied
// ends, snapping and the anchor points' positions build on it.
#ifndef QX_MODEL_OBJECT_ANCHORS_H
#define QX_MODEL_OBJECT_ANCHORS_H

#include "model/listfmt.h"

#include "base/windefs.h"

class CHyperOb;

class CAnchorOb : public CObject
{
    DECLARE_DYNAMIC(CAnchorOb)
public:
    CAnchorOb();
    ~CAnchorOb() override;

    // Record: version tag 2; reference code (WORD), offsets x and y (two 32-bit values),
    // absolute flag (DWORD), id (WORD); behind a tag the tie counts and limits of start and end
    // ends and a kept 16-bit value (WORDs); version 1 on the colour and its flag (DWORDs);
    // version 2 on a label-present BYTE and the label. Every WORD reads as signed.
    void Serialize(CArchive& ar) override;
    virtual void CopyFrom(const CAnchorOb& other);
    // Every field equal (the label with case).
    virtual BOOL IsEqual(const CAnchorOb& other) const;

    LONG m_id = -1;
    // Which point of the rectangle the anchor starts from (0 to 8).
    LONG m_code = 0;
    LONG m_offsetX = 0;
    LONG m_offsetY = 0;
    // 0: the offsets are percentages of the rectangle's width and height.
    LONG m_absolute = 1;
    LONG m_startTies = 0;
    LONG m_endTies = 0;
    // -1: no limit.
    LONG m_startLimit = 99;
    LONG m_endLimit = 99;
    LONG m_kept = 0;
    COLORREF m_color = COLORREF(-1);
    LONG m_colorFlag = 0;
    CString m_label;
};

class CAnchorFmt : public CHyperListOf<CAnchorOb>
{
    DECLARE_DYNCREATE(CAnchorFmt)
public:
    CAnchorFmt();
    ~CAnchorFmt() override;

    // Record: version tag 0, next free id (WORD), used count (WORD, behind a tag), then the
    // list. Loading empties the list first.
    void Serialize(CArchive& ar) override;
    CObject* NewElement() const override;
    // The anchors, the next id and the used count.
    void CopyFrom(const CHyperListFmt& other) override;
    // Every field but the id and the label back to a new anchor's.
    virtual void ResetElement(CAnchorOb& anchor) const;

    LONG m_nextId = 0;
    // Above 0 and not above the count: only that many anchors take part in snapping.
    LONG m_usedCount = -1;
};

// The anchors of an object (or of a group, shared by its members).
class CAnchorAsst
{
public:
    explicit CAnchorAsst(CHyperOb* owner = nullptr) : m_owner(owner) {}
    virtual ~CAnchorAsst();

    // The used count when it is above 0 and within the list, else the list's size.
    virtual int GetCount() const;
    virtual CAnchorFmt& GetList() { return m_list; }

    // The object the anchors belong to (for a group's, the member it was last handed out for).
    CHyperOb* m_owner;
    CAnchorFmt m_list;
};

// The ties of a line's start (index 0) and end (index 1) to anchors of other objects.
class CSnapTiesAsst
{
public:
    struct STie
    {
        CString m_object; // the tied object's name; empty when the end is free
        LONG m_anchorId = -1;
    };

    explicit CSnapTiesAsst(CHyperOb* line = nullptr) : m_line(line) {}
    virtual ~CSnapTiesAsst();

    // Record (no version tag): orientation (DWORD), reversed flag (BYTE), tie count (WORD: 2
    // when either end is tied, else 0), then per tie its anchor id (WORD, signed) and object
    // name, start first. Ties beyond the two ends of a line are read and dropped.
    virtual void Serialize(CArchive& ar);
    virtual void CopyFrom(const CSnapTiesAsst& other);
    // Brings orientation and the reversed flag in line with the line's rectangle after it was
    // dragged (right above left, or bottom above top); with apply the line gets the
    // normalised rectangle.
    virtual void Normalize(BOOL apply);

    BOOL HasTies() const { return !m_ties[0].m_object.IsEmpty() || !m_ties[1].m_object.IsEmpty(); }

    STie m_ties[2];
    // Where the ends lie on the line's rectangle: 0 top left to bottom right, 2 top right to
    // bottom left, 6 middle left to middle right, 8 top centre to bottom centre.
    LONG m_orientation = 0;
    LONG m_reversed = 1;
    CHyperOb* m_line; // not owned
};

#endif
