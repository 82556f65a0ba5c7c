// What form objects call of the run view and document that show them. The form runtime's view
// (a scroll view) and document implement these interfaces; operations that the run view answers
// with a fixed value are hooks that a form editor's view answers otherwise, and objects still
// ask them. Tests use the recording stand-in (model/standin).
#ifndef QX_MODEL_SERVICES_RUNVIEW_H
#define QX_MODEL_SERVICES_RUNVIEW_H

#include "archive/collections.h"
#include "base/windefs.h"
#include "com/dispatch.h"

class CBasicRun;
class CDC;
class CExtLF;
class CHyperFrameOb;
class CHyperOb;
class CHyperViewOb;
class CLongObject;
class COleDataObject;
class CPrintInfo;
class CVbsContext;
class IHyperRunDoc;
class IHyperServer;

// Messages between objects, the view and the main window.
enum : UINT {
    WM_HYPER_MOVEFOCUS = 0x8101, // to the view from an edit on Tab: wParam 1 with Shift held
    WM_HYPER_HOSTKIND = 0x8217,  // to the main window: lParam points to a LONG preset to -1
    WM_HYPER_OPENFORM = 0x8219,  // to the view: lParam a CString made with new, deleted by the view
    ID_HYPER_CLOSEFORM = 60444,  // WM_COMMAND the view posts itself to close its form
};

// Drop effects of IsDropAcceptable.
typedef DWORD DROPEFFECT;

// The script keyword table (GetVbTypeName).
typedef CString (*VBTYPENAMEPROC)(int index);

class IHyperRunView
{
public:
    virtual ~IHyperRunView() = default;

    // ---- Running scripts and events
    // FALSE in the run view; objects skip their run-time behaviour when TRUE.
    virtual BOOL IsEditMode() = 0;
    // Runs a script in the view's script context with the server locked; script errors are
    // caught and reported by the view.
    virtual int RunScript(CBasicRun* script, DISPPARAMS* args) = 0;
    // The name of the generated procedure of one script of an object.
    virtual CString MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator) = 0;
    virtual VBTYPENAMEPROC GetKeywordFunction() = 0;
    // Argument blocks of mouse and drag event scripts, freed by the caller (FreeEventArgs).
    virtual DISPPARAMS* MakeMouseEventArgs(CHyperOb* object, int x, int y, int buttons, int shift) = 0;
    virtual DISPPARAMS* MakeMouseEventArgsEx(CHyperOb* object, COleDataObject* data, int x, int y,
                                             LONG* effect, CLongObject* dragData) = 0;
    virtual void RouteDblClick(CHyperOb* object) = 0;
    virtual void RouteMouseMove(CHyperOb* object, int button, UINT flags, int x, int y) = 0;
    virtual void RouteMouseDown(CHyperOb* object, int button, UINT flags, int x, int y) = 0;
    virtual void RouteMouseUp(CHyperOb* object, int button, UINT flags, int x, int y) = 0;
    // 0 when the data offers no text, 1 (copy) with Ctrl (8) in the key state, else 2 (move).
    virtual DROPEFFECT IsDropAcceptable(COleDataObject* data, DWORD keyState) = 0;
    // After the user changed an object's value: its Click/Change script, then a record or the
    // modified mark, unless in edit mode or busy.
    virtual void OnObjectChanged(CHyperOb* object) = 0;
    // The data exchange in the saving direction; FALSE when an object's exchange failed.
    virtual BOOL Record(BOOL flag) = 0;
    virtual BOOL PumpData(BOOL flag) = 0;
    virtual void GUIEvent(BOOL flag) = 0;
    virtual BOOL ClearData() = 0;
    virtual BOOL GoToForm(LPCTSTR form, BOOL flag, int mode) = 0;
    virtual BOOL IsModified() = 0;
    // While set, no change notification runs scripts or records.
    virtual void SetBusy(BOOL busy) = 0;

    // ---- Objects of the view
    virtual void SetObjectName(LPCTSTR name, CHyperOb* object) = 0;
    virtual CHyperOb* FindObjectByName(LPCTSTR name, const CRuntimeClass* runtimeClass) = 0;
    virtual int GetObjectsOfGroup(int groupId, CObArray& objects) = 0;
    // Appends, in list order, every object that belongs to a group (group index 0 or more);
    // the array's count.
    virtual int GetGroupedObjects(CObArray& objects) = 0;
    virtual int GetObjectsWithList89(CObArray& objects, BOOL flag) = 0;
    virtual int GetObjectsWithList94(CObArray& objects, BOOL flag) = 0;
    virtual void OnTieMade(CHyperOb* line, int otherEnd, CHyperOb* tied, int anchorId) = 0;
    virtual void OnTieBroken(CHyperOb* line, int otherEnd, CHyperOb* object, int anchorId) = 0;
    // The id of the object's window when it has one, else the next free id; noted id → object.
    virtual UINT AllocateControlId(CHyperOb* object) = 0;
    // Notes upper-case key → object; the caller removes its old key itself.
    virtual void RegisterAccelerator(UINT key, CHyperOb* object) = 0;
    virtual CHyperViewOb* GetPageObject() = 0;
    virtual CHyperFrameOb* GetFrameOb() = 0;
    virtual IHyperServer* GetServer() = 0;
    virtual CHyperViewOb* CreateViewOb() = 0;
    virtual void GetObjectDescription(CString& text, CHyperOb* object) = 0;
    // The object's index in the view's list, -1 when it is not there.
    virtual int FindObjectIndex(CHyperOb* object) = 0;

    // ---- Coordinates and painting
    virtual BOOL IsScaled() = 0;
    virtual void LPtoDP(POINT* point) = 0;
    virtual void LPtoDPRect(RECT* rect) = 0;
    virtual void DPtoLP(POINT* point) = 0;
    virtual void DPtoLPRect(RECT* rect) = 0;
    virtual void OnPrepareDC(CDC* dc, CPrintInfo* info) = 0;
    // A device context of the view window's client area (none before the window exists), given
    // back with ReleaseDC.
    virtual CDC* GetDC() = 0;
    virtual void ReleaseDC(CDC* dc) = 0;
    // Marks a client rectangle (device units) for the next paint of the view window.
    virtual void InvalidateRect(const RECT* rect, BOOL erase) = 0;
    // A client rectangle of the view window in screen coordinates.
    virtual void ClientToScreen(RECT* rect) = 0;
    // The scroll position in device units: what the client area's top-left shows. Control
    // windows stand at their device rectangle less this position.
    virtual POINT GetDeviceScrollPosition() = 0;
    // The largest scroll position of a bar (SB_HORZ, SB_VERT), 0 when it does not scroll.
    virtual int GetScrollLimit(int bar) = 0;
    virtual void ScrollToDevicePosition(POINT position) = 0;
    virtual BOOL CanPaintNow() = 0;
    virtual BOOL IsPaintSuspended() = 0;
    virtual void PaintArea(CDC* dc, int left, int top, int right, int bottom) = 0;
    // The mark that an object is being repainted (none clears it).
    virtual void SetRepaintingObject(CHyperOb* object) = 0;
    virtual BOOL PaintBackground(CDC* dc, const RECT& rect) = 0;
    virtual void PaintObjectsFrom(CDC* dc, const RECT& logical, int firstIndex) = 0;
    virtual BOOL ClipsToClient() = 0;
    virtual BOOL UsesPlainHighlight() = 0;
    virtual BOOL SuppressesNotifications() = 0;

    // ---- Hooks that the run view leaves empty or answers FALSE
    virtual void PrepareObjectDC(CDC* dc, int flag) = 0;
    virtual void OnObjectInvalidated(CHyperOb* object) = 0;
    virtual void OnObjectMoved(CHyperOb* object) = 0;
    virtual void OnObjectSized(CHyperOb* object) = 0;
    virtual void OnControlWindowChanged(HWND oldWindow) = 0;
    virtual BOOL DisablesHotSpots() = 0;

    // ---- Navigation
    // 0 forgets the next form window's position; 1 remembers the current one's.
    virtual void SetNextFormPosition(int flag) = 0;
    // Throws the framework's not-supported exception while the form is being closed or restarted.
    virtual void ThrowIfAborted() = 0;
    // Once per form, posts ID_HYPER_CLOSEFORM to the view.
    virtual void CloseForm() = 0;

    // ---- State that objects read
    // The form objects in painting order.
    virtual CObArray& GetObjectList() = 0;
    // In percent; 100 is unscaled.
    virtual int GetZoom() = 0;
    // Set while the view loads its objects from the form file.
    virtual BOOL IsLoading() = 0;
    // While set, objects do not resize themselves.
    virtual BOOL IsLayoutLocked() = 0;
    // While set, PumpData and ClearData do nothing.
    virtual BOOL IsUpdateSuspended() = 0;
    // While set, the update pass repaints changed objects.
    virtual BOOL IsLiveRepaint() = 0;
    virtual BOOL IsBusy() = 0;
    // Upper-case key → object.
    virtual CMapWordToPtr& GetAcceleratorMap() = 0;
    // Control id → object.
    virtual CMapWordToPtr& GetControlIdMap() = 0;
    // Name → object.
    virtual CMapStringToPtr& GetNameMap() = 0;
    virtual CHyperOb* GetPressedObject() = 0;
    virtual void SetPressedObject(CHyperOb* object) = 0;
    // 0 before the window exists.
    virtual HWND GetSafeHwnd() = 0;
    // The frame window that shows the form (its title, styles and size follow the form's frame
    // object); none while the view has no window or sits in a container's page.
    virtual HWND GetParentFrame() = 0;
    virtual HPALETTE GetPalette() = 0;
    // None before the scripts are compiled.
    virtual CVbsContext* GetScriptContext() = 0;
    virtual IHyperRunDoc* GetDocument() = 0;
};

class IHyperRunDoc
{
public:
    virtual ~IHyperRunDoc() = default;

    virtual CHyperFrameOb* CreateFrameOb() = 0;
    // FALSE when the user refuses to discard changes.
    virtual BOOL SaveModified() = 0;
    // The form's default font, which objects answer as their page font.
    virtual const CExtLF* GetDefaultFont() = 0;
};

// Frees an argument block from MakeMouseEventArgs: its arguments, their array, the block.
void FreeEventArgs(DISPPARAMS* args);

#endif
