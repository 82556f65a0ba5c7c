// Anchors and snap ties: the anchor points that an object offers to the ends of lines
// (CAnchorOb in a CAnchorFmt, held by the object's CAnchorAsst), and the ties of a line's two
// ends to them (CSnapTiesAsst): their records, where an anchor lies, snapping an end to the
// nearest anchor, and tied ends following the objects they are tied to.
//
// Files: anchors.cpp (records and copies), anchorasst.cpp (anchor points and the view's tied
// lines), snapties.cpp (ends, snapping, following, untying).
#ifndef QX_MODEL_OBJECT_ANCHORS_H
#define QX_MODEL_OBJECT_ANCHORS_H

#include "model/listfmt.h"

#include "base/windefs.h"
#include "gdi/geometry.h"

class CHyperOb;

// The points of a rectangle that anchors and line ends refer to (halves cut toward zero).
enum : int {
    REF_TOPLEFT = 0,
    REF_TOPRIGHT = 1,
    REF_BOTTOMRIGHT = 2,
    REF_BOTTOMLEFT = 3,
    REF_TOPCENTRE = 4,
    REF_MIDDLERIGHT = 5,
    REF_BOTTOMCENTRE = 6,
    REF_MIDDLELEFT = 7,
    REF_CENTRE = 8,
};
// The point of the rectangle a reference code names; (0, 0) for any other code.
CPoint GetReferencePoint(const RECT& rect, int code);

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
    // Deletes the anchor at the index and takes it out of the list.
    void DeleteAt(INT_PTR index);

    LONG m_nextId = 0;
    // Above 0 and not above the count: only that many anchors take part in snapping.
    LONG m_usedCount = -1;
};

// The tie count of an anchor for a line's start (0) or end (1) ends.
LONG& TieCountOf(CAnchorOb& anchor, int end);

// The anchors of an object (or of a group, shared by its members).
class CAnchorAsst
{
public:
    explicit CAnchorAsst(CHyperOb* owner = nullptr) : m_owner(owner) {}
    virtual ~CAnchorAsst();

    // The used count when it is above 0 and within the list, else the list's size.
    virtual int GetCount() const;
    virtual CAnchorFmt& GetList() { return m_list; }
    // TRUE when the anchor takes no more ends of that kind (0 start, 1 end): its tie count has
    // reached its limit, which is not -1.
    virtual BOOL IsEndFull(const CAnchorOb& anchor, int end) const;

    CAnchorOb* FindAnchor(LONG id) const;
    // Where the anchor of the key (an id, or with byIndex an index into the list) lies on the
    // owner's group rectangle or own rectangle, turned with the owner; the key becomes the
    // anchor's id, or -1 with FALSE when there is no such anchor. colour (when given) gets the
    // anchor's colour while its colour flag is set, else -1. TRUE when the point moved. The
    // point is kept within kCoordinateLimit, whatever offsets the file gave.
    BOOL GetAnchorPoint(CPoint& point, LONG& key, COLORREF* colour, BOOL byIndex);
    // How far the anchors stick out of the rectangle, plus 10 each way; at most
    // kCoordinateLimit.
    CSize GetMargins() const;
    // While any anchor holds a tie: every line with ties (of the view, or of the array given)
    // follows the owner; TRUE when any line moved.
    BOOL UpdateTiedLines(CObArray* objects);
    // Replaces the anchors by one per set bit of the mask (bit n: reference code n).
    void CreateAnchors(UINT mask);
    // Deletes the anchor when it exists and no end is tied to it.
    BOOL RemoveAnchor(LONG id);
    // Frees every tie of the view's lines that names the owner, telling the view; the number
    // freed.
    int ReleaseTies();

    // The object the anchors belong to (for a group's, the member it was last handed out for).
    CHyperOb* m_owner;
    CAnchorFmt m_list;
};

// The ties of a line's start (index 0) and end (index 1) to anchors of other objects. The ends
// are the points that GetEndPoints gives with the reversed flag: the start the first, the end
// the second.
class CSnapTiesAsst
{
public:
    // Snap distance of an end to an anchor, in logical units.
    enum { kSnapTolerance = 16 };
    // Bit of Untie's argument: tell the view of the broken tie.
    enum { kUntieNotify = 2 };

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
    // The two ends on the line's rectangle by the orientation, with their reference codes;
    // exchanged with swap. Another orientation leaves the points and codes as they are.
    virtual void GetEndPoints(CPoint& first, CPoint& second, BOOL swap, int* firstCode, int* secondCode);
    // Moves the line so that its ends lie at the points, which stand at the given reference
    // codes of its rectangle; FALSE when the rectangle stays as it was.
    virtual BOOL SetEndPoints(const CPoint& first, const CPoint& second, int firstCode, int secondCode);
    // Ties each end to the nearest anchor of the view's objects within reach and moves the
    // line's ends there; TRUE when an end snapped. group: a grouped line does not snap;
    // otherwise only a line free for editing does.
    virtual BOOL Snap(BOOL group);
    // The ends tied to the object of that name take the places of their anchors; TRUE when the
    // line moved.
    virtual BOOL FollowObject(LPCTSTR name, CAnchorAsst* anchors);
    // Frees the ends tied to that object (every end without a name); tie counts stay.
    virtual void UntieFrom(LPCTSTR name);
    // A hook for derived ties: FALSE, a tie is never refused.
    virtual BOOL RefuseTie(CHyperOb* object, CAnchorOb* anchor, int end);

    // The tied object of the start or end, found by name in the line's view (none when the end
    // is free or the object is gone); anchorId gets the tie's anchor id.
    CHyperOb* GetStartObject(LONG* anchorId) { return GetTiedObject(0, anchorId); }
    CHyperOb* GetEndObject(LONG* anchorId) { return GetTiedObject(1, anchorId); }
    BOOL HasStartTie() const { return !m_ties[0].m_object.IsEmpty(); }
    BOOL HasEndTie() const { return !m_ties[1].m_object.IsEmpty(); }
    CPoint GetStartPoint();
    CPoint GetEndPoint();
    // The reference code of the tied anchor; -1 when the object or the anchor is missing.
    int GetStartAnchorCode() { return GetTiedAnchorCode(0); }
    int GetEndAnchorCode() { return GetTiedAnchorCode(1); }
    // Frees the end (bit 0: 0 start, 1 end), giving its anchor's tie back; with kUntieNotify the
    // view is told. FALSE when the end was free.
    BOOL Untie(int endAndFlags);

    BOOL HasTies() const { return !m_ties[0].m_object.IsEmpty() || !m_ties[1].m_object.IsEmpty(); }

    STie m_ties[2];
    // Where the ends lie on the line's rectangle: 0 top left to bottom right, 2 top right to
    // bottom left, 6 middle left to middle right, 8 top centre to bottom centre.
    LONG m_orientation = 0;
    LONG m_reversed = 1;
    CHyperOb* m_line; // not owned

private:
    CHyperOb* GetTiedObject(int end, LONG* anchorId);
    int GetTiedAnchorCode(int end);
    // One end against the anchors of the objects; when it snaps, the point becomes the
    // anchor's and anchorCode its reference code.
    BOOL SnapEnd(int end, CPoint& point, int& anchorCode, const CObArray& objects, int tolerance);

    // Set while the line follows an object: a line that its own move would make follow again
    // (tied, through a group, to itself) does not follow twice.
    BOOL m_following = FALSE;
};

#endif
