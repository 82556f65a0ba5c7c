// CHyperOb: the base of every object placed on a form page (drawings, input controls, hosted
// controls, the viewer's action objects). It holds the object's scripts and conditions, its
// rectangle and rotation, group and layer, tag and hot spots; it stores them as the version-8
// share that every object record starts with; and it gives the geometry, hit testing,
// repainting, mouse and drag events and the automation properties that form scripts use.
//
// Files: hyperob.cpp (data, record, copy, names, scripts, state), hyperobgeometry.cpp
// (rectangles, rotation, hit testing, repainting, painting), hyperobdispatch.cpp (events and
// automation).
#ifndef QX_MODEL_OBJECT_HYPEROB_H
#define QX_MODEL_OBJECT_HYPEROB_H

#include "model/baseob.h"
#include "model/basicrun.h"
#include "model/extlf.h"
#include "model/object/hotspots.h"
#include "model/services/runview.h"

#include "com/variant.h"
#include "gdi/gdiobj.h"

#include <memory>
#include <vector>

class CAnchorAsst;
class CAnchorFmt;
class CGroupInfo;
class CLayerFmt;
class CSnapTiesAsst;

// Where an object lies on its page and how it is turned. The object rectangle is in logical
// units; while the object is rotated it is the bounding box of the turned shape, and the rotated
// bounds are the shape's own rectangle before turning, centred where the object is.
struct CHyperTransform
{
    CRect m_rect{0, 0, 50, 50};
    LONG m_reserved = 0;
    // Kept for the line objects' orientation (-1: none).
    LONG m_state = -1;
    CRect m_rotatedBounds;
    // Degrees; 0 is not rotated.
    double m_angle = 0.0;
};

// Hit codes.
enum : int {
    HIT_NOTHING = -1,
    HIT_INSIDE = 8,
    HIT_HOTSPOT = 27913,
};

// The shape code of rectangular objects.
constexpr int kShapeRectangular = 24;

// Commands that re-apply an object's rectangle (27136 to 27139).
constexpr UINT ID_REAPPLY_RECT_FIRST = 27136;
constexpr UINT ID_REAPPLY_RECT_LAST = 27139;

class CHyperOb : public CHyperBaseOb
{
    DECLARE_SERIAL(CHyperOb)
public:
    // Automation ids of CHyperOb's dispatch map.
    enum {
        DISPID_ONUPDATERESIZE = 1281,
        DISPID_ONUPDATE = 1282,
        DISPID_MOVE = 1283,
        DISPID_LEFT = 1284,
        DISPID_TOP = 1285,
        DISPID_RIGHT = 1286,
        DISPID_BOTTOM = 1287,
        DISPID_VISIBLE = 1288,
        DISPID_CURSORPOINTER = 1289,
        DISPID_HELPCONTEXTID = 1290,
        DISPID_TOOLTIPTEXT = 1291,
        DISPID_LAYERNAME = 1292,
        DISPID_RUNINITIALIZE = 1293,
        DISPID_RUNPUMPDATA = 1294,
        DISPID_TAG = 1295,
        DISPID_ROTATEANGLE = 1296,
        DISPID_GROUPID = 1309,
        DISPID_LAYERID = 1310,
    };
    // The record version this class writes.
    enum { kVersion = 8 };

    CHyperOb();
    ~CHyperOb() override;

    // ---- Record and copies (hyperob.cpp)
    // The CHyperOb share; derived classes call it first and then write their own.
    void Serialize(CArchive& ar) override;
    virtual void SerializeBody(CArchive& ar);
    // Every persistent member, the rotation angle, the tag, the event switches and the owner.
    void CopyFrom(const CHyperBaseOb* other) override;
    // A new object of the same class with CopyFrom of this one.
    virtual CHyperOb* Clone();
    // "Text.Ob" for CTextOb: a short stem, a point and the class's suffix.
    virtual CString MakeShortClassName() const;

    // ---- Names and scripts at form start and end
    void RegisterName(BOOL remove) override;
    // Names the object uniquely in its view: its own name when it has one, else the base with
    // the first free number from n on; returns the number after the one used.
    int MakeUniqueName(LPCTSTR base, int number) override;
    void BindScripts() override;
    void GetScriptList(CScriptList& list) override;
    // Runs the PumpData script; 0.
    BOOL PumpData(int flag) override;
    void SetOwner(IHyperRunView* view) override;
    // Owner, transform record, rectangle and rotated bounds; with build the outline's point
    // count.
    virtual int InitObject(IHyperRunView* view, const RECT* rect, BOOL build);
    // Once per object when its view has had its initial update (the form started); nothing here.
    virtual void OnViewInitialUpdate() {}

    // ---- State
    virtual BOOL IsEnabled();
    // The Visible condition (always in a design view) and the layer's visibility.
    virtual BOOL IsVisible();
    virtual BOOL IsHiddenOrLocked();
    virtual BOOL IsShown() { return !IsHiddenOrLocked(); }
    virtual LONG GetSecondEventSwitch() const { return m_eventSwitches[1]; }
    virtual BOOL HotSpotsActive();
    virtual LONG GetFifthEventSwitch() const { return m_eventSwitches[4]; }
    // The window-backed flag and a hosted data-bound control.
    virtual BOOL IsExternalWindow() const;
    virtual BOOL IsFreeInDesign();
    virtual BOOL UsesControlDispatch() const { return FALSE; }
    // The object's automation interface; the form runtime binds declared names to it.
    virtual LPDISPATCH GetObjectDispatch(BOOL addRef);
    virtual LPUNKNOWN GetControlInterface(BOOL) { return nullptr; }
    // The view colours an object's control window with its colours only while this is TRUE.
    virtual BOOL UsesColors() { return TRUE; }
    // Window-backed objects move their control window back to their rectangle when they become
    // visible again in a scrolled view.
    virtual void PlaceControlWindow() {}

    // ---- Text, fonts and colours
    virtual void SetText(LPCTSTR) {}
    virtual BOOL GetText(CString&) { return FALSE; }
    virtual void AssignFont(const LOGFONT& font);
    // The object's font, resolved through ResolveFont when asked; TRUE.
    virtual BOOL CopyLogFont(LOGFONT& font, BOOL resolve);
    // The font when it has a face name, else the page's, else the system's.
    virtual LOGFONT ResolveFont(const LOGFONT* font);
    virtual COLORREF SetForeColor(COLORREF color);
    virtual COLORREF SetBackColor(COLORREF color);
    // The colour, the system's button text when it is -1; TRUE.
    virtual BOOL GetForeColor(COLORREF& color);
    // The colour, the page's when it is -1; TRUE.
    virtual BOOL GetBackColor(COLORREF& color);
    virtual BOOL IsTransparent() const { return m_backColor == COLORREF(-1); }
    COLORREF GetPageColor() override;
    const CExtLF* GetPageFont() override;
    virtual void TakePicture(CObject*) {}
    virtual BOOL GetPenWidth(LONG*) { return FALSE; }
    virtual BOOL GetPenStyle(LONG*) { return FALSE; }
    virtual BOOL GetHatchStyle(LONG*) { return FALSE; }
    virtual BOOL GetShadowStyle(LONG*) { return FALSE; }
    virtual void SetPenWidth(LONG) {}
    virtual void SetPenStyle(LONG) {}
    virtual void SetHatchStyle(LONG) {}
    virtual void SetShadowStyle(LONG) {}
    // The combo box and radio objects answer their item texts.
    virtual int GetTextList(CStringList&) { return 0; }
    virtual void SetTextList(const CStringList&) {}

    // ---- Groups, anchors and ties
    virtual CGroupInfo* CreateGroupInfo();
    virtual CGroupInfo* GetGroupInfo() const { return m_groupInfo.get(); }
    // The object takes the record (none removes it).
    void SetGroupInfo(CGroupInfo* group);
    // The group's anchors (unless own is set) when the object is grouped and the group offers
    // them; objects with anchors of their own answer those.
    virtual CAnchorAsst* GetAnchorAsst(BOOL own);
    virtual CAnchorFmt* GetAnchorList(BOOL own);
    virtual CAnchorAsst* GetGroupAnchorAsst(BOOL own, CAnchorAsst* fallback);
    // Lines and connectors answer their ties.
    virtual CSnapTiesAsst* GetSnapTies() { return nullptr; }
    // Where objects without ties keep nothing and the polyline object its old point data;
    // called when storing too.
    virtual void ReadLegacyExtra(CArchive&) {}

    // ---- Geometry (hyperobgeometry.cpp)
    void OnCommand(UINT commandId) override;
    BOOL GetPageRect(CRect& rect) override;
    BOOL GetScreenRect(CRect& rect) override;
    // Creates the transform record (0, 0, 50, 50) when it is missing.
    virtual CHyperTransform* EnsureTransform();
    virtual CHyperTransform* GetTransform() const { return m_transform.get(); }
    virtual CHotSpotArray& GetHotSpots() { return m_hotSpots; }
    // The object rectangle, in device units when a DC that is not printing is given and the
    // view is scaled.
    virtual void GetDeviceRect(CRect& rect, CDC* dc);
    // What the object covers: the transform's rectangle, in device units like GetDeviceRect
    // and then at least 1 wide and high.
    virtual void GetBoundsRect(CRect& rect, CDC* dc);
    virtual void GetGroupOrOwnRect(CRect& rect, BOOL own);
    virtual void GetGroupRect(CRect& rect, CDC* dc);
    // The rectangle grown by 1 meets the given one.
    virtual BOOL IntersectsRect(const RECT& rect);
    // Moves and sizes the object, telling the view and carrying the group's rectangle along;
    // every edge is kept within kCoordinateLimit.
    virtual void SetRect(const RECT& rect);
    virtual void SetRotatedBounds(const RECT& rect);
    virtual void SetAngle(double angle);
    double GetAngle() const { return m_transform ? m_transform->m_angle : 0.0; }
    // After the rectangle changed from old: rotation follows it.
    virtual void ApplyRect(const RECT& old);
    // Scales the rotated bounds by the change of width and centres them on the rectangle;
    // answers the angle.
    virtual double ResizeRotated(const RECT& old);
    // The outline of the object's rectangle (of the rotated bounds while turned), 5 points
    // about the centre; answers their count.
    virtual int BuildOutline();
    virtual void RebuildOutline() { BuildOutline(); }
    virtual void RebuildRotatedOutline();
    // The rotated outline again, and the object rectangle its bounding box (the rotated bounds
    // while the object is not turned).
    virtual void UpdateRotatedBounds();
    virtual int GetShapeCode() const { return kShapeRectangular; }
    virtual BOOL CanRotate() const { return FALSE; }
    virtual BOOL CanResizeRotated() const { return TRUE; }
    virtual BOOL IsRotated() const;
    virtual BOOL DrawsUnrotated() const;
    virtual BOOL HasOwnShape() const { return GetShapeCode() != kShapeRectangular; }
    // 8 inside the rectangle (and, while turned, inside the turned outline), else -1.
    virtual int HitTestPoint(int x, int y);
    // 27913 when a hot spot is under the point, else 0; nothing acts.
    virtual int HitTestHotSpots(int x, int y, UINT message, UINT flags);
    virtual void UpdateHotSpots();
    // A hot spot was hit; TRUE when the object acted on it.
    virtual BOOL OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int x, int y, UINT message);

    // The point at (dx, dy) from the centre, turned by the angle in degrees about the centre
    // (each coordinate + 0.5, cut toward zero, kept within kCoordinateLimit; (0, 0) when it is
    // not a number).
    static CPoint RotateOffset(double dx, double dy, CPoint centre, double degrees);
    static CPoint RotatePoint(CPoint point, CPoint centre, double degrees)
    {
        return RotateOffset(double(point.x) - centre.x, double(point.y) - centre.y, centre, degrees);
    }

    const std::vector<CPoint>& GetOutlinePoints() const { return m_outline; }
    int GetPointCount() const { return int(m_outline.size()); }
    const std::vector<CPoint>& GetRotatedOutline() const { return m_rotatedOutline; }
    // The centre of the rotated bounds (the rectangle's while not turned).
    CPoint GetCenter() const;

    // ---- Repainting and painting
    void Invalidate(int recalculate, CDC* dc) override;
    // The last bounds grown by 3, in device units; invalidated in the view window unless the
    // view paints at once.
    virtual void InvalidateOldArea(CRect& area);
    virtual void InvalidateArea(CRect& area);
    virtual void InvalidateRect(BOOL recalculate) { Invalidate(recalculate, nullptr); }
    virtual void OnUpdate() { Invalidate(1, nullptr); }
    // Keeps the device rectangle and the bounds as the last painted ones.
    virtual void SaveRects();
    virtual void ClipToBounds(CDC* dc);
    virtual void Paint(CDC* dc);
    virtual void Draw(CDC*) {}
    virtual void DrawRotated(CDC* dc);

    // ---- Events (hyperobdispatch.cpp): each runs its script through the view
    // Runs the Click/Change script unless it is empty; TRUE when it ran.
    virtual BOOL OnClick();
    virtual void OnDblClick();
    virtual void OnMouseMove(int button, UINT shift, int x, int y);
    virtual void OnMouseDown(int button, UINT shift, int x, int y);
    virtual void OnMouseUp(int button, UINT shift, int x, int y);
    // The script sees and may change the drop effect; TRUE when it is not 0.
    virtual BOOL OnDragOver(COleDataObject* data, DWORD keyState, int x, int y);
    // TRUE when the Drop script is not empty.
    virtual BOOL OnDrop(COleDataObject* data, int x, int y, DROPEFFECT effect);
    // The Click/Change script through the view; derived maps offer it as RunClick or RunChange.
    void RunClick();
    // What becoming visible or hidden does, with the view's busy flag set: registered, bound
    // and initialised again, or unregistered (which resets the scripts); then a repaint.
    virtual void OnVisibilityChanged(BOOL visible);

    // ---- Members
    CBasicRun m_pumpData;
    CBasicRun m_click; // the Change script of window-backed objects
    CBasicRun m_initialize;
    LONG m_cursor = 0;
    CString m_toolTip;
    LONG m_helpContext = 0;
    CBasicRun m_enable;  // constant "1"
    CBasicRun m_visible; // constant "1"
    COLORREF m_backColor = COLORREF(-1);
    COLORREF m_foreColor = COLORREF(-1);
    CExtLF m_font;
    LONG m_groupIndex = -1; // 16 bits in the record; negative: not grouped
    LONG m_layerId = 0;     // 16 bits in the record
    CString m_tagText;
    VARIANT m_tagValue;
    CBasicRun m_dblClick;
    CBasicRun m_mouseDown;
    CBasicRun m_mouseMove;
    CBasicRun m_mouseUp;
    CBasicRun m_dragOver;
    CBasicRun m_drop;
    CRect m_lastPainted;
    CRect m_lastBounds;
    CRect m_workRects[2];
    // Set by the window-backed objects; their Click/Change script is captioned Change.
    BOOL m_windowBacked = FALSE;
    // The font made for drawing, released with the object.
    CFont m_drawingFont;
    // The first switch hides the object from the user's input, the third enables hot spots.
    LONG m_eventSwitches[6] = {0, 1, 1, 1, 1, 1};

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The eleven scripts, in binding order (the Click/Change script third).
    std::vector<CBasicRun*> Scripts();
    // The layer list of the view's page, none without one.
    CLayerFmt* GetPageLayers() const;

    std::unique_ptr<CHyperTransform> m_transform;
    std::unique_ptr<CGroupInfo> m_groupInfo;
    std::vector<CPoint> m_outline;
    std::vector<CPoint> m_rotatedOutline;
    CHotSpotArray m_hotSpots;

private:
    // Automation (hyperobdispatch.cpp).
    HRESULT DispOnUpdateResize();
    HRESULT DispOnUpdate();
    HRESULT DispMove(LONG dx, LONG dy);
    HRESULT GetLeft(LONG* value);
    HRESULT SetLeft(LONG value);
    HRESULT GetTop(LONG* value);
    HRESULT SetTop(LONG value);
    HRESULT GetRight(LONG* value);
    HRESULT SetRight(LONG value);
    HRESULT GetBottom(LONG* value);
    HRESULT SetBottom(LONG value);
    HRESULT SetEdge(LONG RECT::*edge, LONG value);
    HRESULT GetEnable(LONG* value);
    HRESULT SetEnable(LONG value);
    HRESULT GetVisible(LONG* value);
    HRESULT SetVisible(LONG value);
    HRESULT GetFont(BSTR* font);
    HRESULT SetFont(BSTR font);
    HRESULT GetLayerName(BSTR* name);
    HRESULT GetTag(VARIANT* tag);
    HRESULT SetTag(VARIANT tag);
    HRESULT GetRotateAngle(double* angle);
    HRESULT SetRotateAngle(double angle);
    HRESULT DispRunInitialize();
    HRESULT DispRunPumpData();
};

#endif
