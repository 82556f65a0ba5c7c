// The run view: the window that runs one form page. It holds the page's objects (read through
// the view record of its document), the maps by which objects are found, the form's script
// program and a pointer to the data server; it starts and ends the form, paints the page, keeps
// the objects current through the update pass and routes the notifications of control windows.
// Objects see it through IHyperRunView.
#ifndef QX_RUNTIME_DOCUMENT_HYPERRUNVIEW_H
#define QX_RUNTIME_DOCUMENT_HYPERRUNVIEW_H

#include "hyperrundoc.h"

#include "model/object/hyperob.h"
#include "model/services/runview.h"

#include "gdi/dc.h"
#include "gdi/gdiobj.h"
#include "ui/oledrop.h"
#include "base/modalobserver.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CHyperArray;
class CHyperCtrl;
class CScriptProgram;
struct CRunSettingsRecord;
struct CScriptErrorReport;

// Sent by the view to itself before a form starts; a subclass may handle it.
enum : UINT { WM_HYPER_FORMSTART = 0x8102 };
// To the view: lParam points to a LONG that takes ModalResultHook (or is null).
enum : UINT { WM_HYPER_MODALRESULT = 0x8105 };
// Posted to the view's parent: wParam the result code, a non-zero lParam closes the parent.
enum : UINT { WM_HYPER_ENDMODAL = 0x8218 };

class CHyperRunView : public CRunViewPart, public IHyperRunView
{
    DECLARE_DYNCREATE(CHyperRunView)

public:
    // The first control id drawn for objects without a window of their own.
    enum : UINT { kFirstControlId = 0x6F00 };
    // Run states.
    enum { RunRunning = 0, RunAborted = 1, RunCancelled = 2 };

    CHyperRunView();
    ~CHyperRunView() override;

    IHyperRunView* GetObjectOwner() override { return this; }
    // A running form ends before its objects go: its program and maps point into them.
    void ClearRecord() override;
    void SerializeRecord(CArchive& ar) override;

    // ---- Lifecycle
    BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* createParam = nullptr) override;
    void OnInitialUpdate() override;
    void PostNcDestroy() override;
    // Loads the scripts and starts the form; FALSE (the pump suspended) when they cannot load.
    // Unless `quiet`, the frame's host hears the form open; a form that does not load, end.
    virtual BOOL RunForm(BOOL quiet);
    // TRUE: names unique and the program compiled (with compile); without, the program dropped.
    virtual BOOL LoadScripts(BOOL compile);
    // Registers the objects and runs the form's start (stop: FALSE), or takes them back (TRUE).
    virtual void StartRun(BOOL stop);
    // Cancels the run, drops the program, takes the objects back; the view can run another form.
    // Unless `quiet`, the frame's host hears the form end.
    virtual BOOL StopForm(BOOL quiet);
    // Leaves the live views, drops the script context, deletes the objects and the page; the
    // frame's host hears the form end.
    virtual void EndForm();
    virtual void RegisterObjectClasses();
    void RegisterObjectClass(WORD kind, CRuntimeClass* runtimeClass) { m_kindMap.SetAt(kind, runtimeClass); }
    // The first kind id whose class is the object's, -1.
    int GetObjectClassId(CHyperOb* object);
    // Duplicate names: a report " 'Name'" per name, the objects in `duplicates`; TRUE when none.
    virtual BOOL CheckUniqueNames();
    virtual BOOL ReportDuplicateNames(const CString& report, const CObArray& duplicates);
    // By name: the name map's object of the class, the first object of the name in list order
    // (case ignored), the page, the frame, else the name map's object of any class; none.
    CHyperBaseOb* FindObject(LPCTSTR name, const CRuntimeClass* runtimeClass);
    BOOL SetObjectNameEntry(LPCTSTR name, CHyperBaseOb* object);
    UINT AllocCtrlId(CHyperOb* object);
    void SetNextCtrlId(UINT id) { m_nextControlId = id; }
    int GetGridX() const { return LOWORD(m_record.m_grid); }
    int GetGridY() const { return HIWORD(m_record.m_grid); }
    // Left, top, right and bottom.
    const DWORD* GetMargins() const { return m_record.m_margins; }
    BOOL OnAmbientProperty(COleControlSite* site, DISPID id, VARIANT* value) override;

    // ---- The run state
    void SetAbortFlag(BOOL abort);
    void CancelRun();
    int GetRunState() const { return m_runState; }
    BOOL IsClosing() const { return m_closing; }
    // The close of the view's parent (its frame, its modal dialog) asked while an entry runs, as
    // a script's Cancel taken inside its message box: TRUE, the close waits and the outermost
    // entry's return posts it again, so the running script keeps the objects it holds; FALSE,
    // no entry runs and the parent closes now.
    BOOL DeferParentClose();
    // The end of the form asked from outside (the container closing the control): done now, or,
    // asked while an entry runs, when the outermost entry returns.
    void EndFormWhenFree();
    // A script or another entry into the form is under way.
    BOOL IsInEntry() const { return m_entryDepth > 0; }
    // The view's window went (the form's objects may still stand under the entry that runs).
    BOOL IsWindowGone() const { return m_windowGoing; }
    // The view's window went under a running entry: `task` (the parent frame's delete, which the
    // form's open may still be under) is posted after the view's own, once the outermost entry
    // returns. FALSE when the view's window did not go so: the caller runs it itself.
    BOOL AfterEntriesEnd(std::function<void()> task);
    // What would end or replace the form from outside (the control's reload, a downloaded form's
    // open) waits while an entry runs, since the entry's frames hold the form's objects: `task`
    // is posted to the thread's loop once the outermost entry has returned, after the end or
    // close that entry asked for. FALSE when no entry runs: the caller does it now.
    BOOL WhenEntriesEnd(std::function<void()> task);

    // ---- Navigation (runviewnav.cpp)
    // TRUE: the parent window's corner becomes the run settings' window position (where the
    // next form's window goes); FALSE forgets it.
    void RememberWindowPos(BOOL remember);
    // Opens the form through the application; FALSE when the name leaves the forms folder,
    // names no form there or the application cannot open it.
    BOOL OpenFormFile(LPCTSTR name);
    // Replaces the running form with the named one in this view (through the application in a
    // single-window host); TRUE when the new form runs. A form that cannot be read leaves the
    // current one running.
    BOOL OpenFormByName(LPCTSTR name);
    // The file a form name stands for: the name's file name part in the forms folder, else the
    // name as a path under it; FALSE for a name that would leave the folder.
    static BOOL ResolveFormName(LPCTSTR name, CString& path);
    virtual BOOL ModalResultHook() { return FALSE; }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // ---- Files (runviewfiles.cpp)
    // The whole document read from the file (mode 1; its contents deleted first) or written to
    // it (any other mode), through its Serialize; a file that cannot be opened is tried by its
    // lower-case name alone. FALSE when neither opens, or without a document; archive exceptions
    // pass to the caller.
    BOOL SaveDocumentFile(LPCTSTR path, int mode);
    // ReadObjects over the file; null when it cannot be opened.
    CHyperArray* ReadObjectsFromFile(LPCTSTR path, CDocument* context);
    // The objects of a form body (its frame part read and dropped, its page dropped), readied
    // for this view without touching its own page and objects; null when it holds none. The
    // archive's document is `context` meanwhile.
    CHyperArray* ReadObjects(CArchive& ar, CDocument* context);

    // ---- Drawing, zoom and print (runviewdraw.cpp)
    void OnDraw(CDC* dc) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void PaintRect(CDC* dc, const RECT& rect);
    void PaintObjectsInRect(CDC* dc, const RECT& rect, int start);
    BOOL DrawObjectList(CDC* dc, const RECT& rect, const std::vector<CHyperOb*>& objects);
    BOOL DrawObjectListBuffered(CDC* dc, const RECT& rect, const std::vector<CHyperOb*>& objects);
    // With a page: the rectangle white, TRUE.
    BOOL ErasePage(CDC* dc, const RECT& rect);
    void ScaleToPage(int width, int height);
    // Every live run view with a window repaints what holds pictures: the whole view when its
    // page does, else each such object.
    static void RefreshAllViews();
    BOOL CanBuffer() { return !IsEditMode() && m_bufferedRepaint && m_bufferedPaint; }
    int GetObjectsInRect(std::vector<CHyperOb*>& objects, const RECT& rect, BOOL bounds);
    // Moves the objects back into the page (the list together where it overshoots one side,
    // then each by itself), refreshing them after each move; TRUE when any moved.
    BOOL KeepObjectsInPage(const std::vector<CHyperOb*>& objects);
    // The objects from `start` of the list in use (KeepObjectsInPage's, else the view's) repaint
    // with recalculation, so the lines tied to them follow; then each line outside a group among
    // them goes back onto the anchors its ties name.
    virtual void RefreshAttributeLists(int start);
    void GetPageRect(CRect& rect, BOOL page);
    int NextZoomIn(int zoom);
    int NextZoomOut(int zoom);
    int MaxZoom();
    int MinZoom();

    // ---- The passes (runviewpasses.cpp)
    void DoDataExchange(CDataExchange* dx) override;
    static void PumpDataAllViews(BOOL flag);
    static void ClearDataAllViews();
    static void GUIEventAllViews(int code);

    // ---- Focus and waiting messages (runviewroute.cpp)
    int FocusNext(int start, int step);
    // Dispatches the thread's waiting messages from `first` to `last` (0, 0: all), at most
    // kMaxPumpedMessages of them; nothing while the view reads its record or is busy, nor
    // inside another pump. 0.
    virtual int PumpMessages(UINT first, UINT last);
    enum { kMaxPumpedMessages = 1000 };
    // The view's focus goes to the control that had it when the frame was left, else to the
    // first control.
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    void OnActivateFrame(UINT state, CFrameWnd* frame) override;

    // ---- Mouse, drops, cursor, tooltips and context menus (runviewmouse.cpp)
    // The first visible object under a client point: its hot spots answer the message (not for
    // WM_MOUSEMOVE), or the point is inside its body; none.
    CHyperOb* HitTest(CPoint point, UINT message);
    // The first enabled object whose hot spots take the message at the point: their answer; 0.
    int HotSpotMessage(int x, int y, UINT message);
    // TRUE in edit mode while Alt is held and Shift is not. A running form is never in edit
    // mode, so the run view's own routing does not ask it; a view that edits forms does.
    virtual BOOL IsAltDragMode();
    // Mouse events to an object or the page, the point in client coordinates.
    void ObjClick(CHyperOb* object);
    void PageClick();
    void ObjDblClick(CHyperOb* object);
    void PageDblClick();
    void ObjMouseMove(CHyperOb* object, int button, UINT flags, CPoint point);
    void PageMouseMove(int button, UINT flags, CPoint point);
    void ObjMouseDown(CHyperOb* object, int button, UINT flags, CPoint point);
    void PageMouseDown(int button, UINT flags, CPoint point);
    void ObjMouseUp(CHyperOb* object, int button, UINT flags, CPoint point);
    void PageMouseUp(int button, UINT flags, CPoint point);
    // 0 without CF_TEXT, 1 (copy) with MK_CONTROL, else 2 (move).
    DROPEFFECT AcceptDropData(COleDataObject* data, DWORD keyState);
    // The CF_TEXT of the data, read within its block; empty when absent.
    CString GetDropText(COleDataObject* data);
    BOOL ObjDragOver(CHyperOb* object, COleDataObject* data, DWORD keyState, CPoint point);
    BOOL PageDragOver(COleDataObject* data, DWORD keyState, CPoint point);
    // A drop has no key state; the scripts see the effect.
    BOOL ObjDrop(CHyperOb* object, COleDataObject* data, DROPEFFECT effect, CPoint point);
    BOOL PageDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
    void PageDragEnter(COleDataObject* data, DWORD keyState, CPoint point);
    // The view as the drop target it registers at its creation.
    virtual DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point);
    virtual void OnDragLeave() {}
    virtual BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
    // The tool of the object under the point (the view's window, text by callback); -1.
    INT_PTR OnToolHitTest(CPoint point, tagTOOLINFOA* info) const override;
    // The text the tooltip shows now.
    const CString& GetToolTipText() const { return m_toolTipText; }
    // The module's menu `menuId` in `menu`, its first submenu tracked at the client point for
    // the object's view (or that view's parent); the object answers the chosen command.
    BOOL ShowContextMenu(CHyperOb* object, int x, int y, CMenu* menu, UINT menuId, BOOL parent);
    // The picture of the objects as an enhanced metafile in the data source, else on the
    // clipboard (runviewdraw.cpp); FALSE when it cannot be made.
    BOOL CopyObjectsAsPicture(COleDataSource* source, const std::vector<CHyperOb*>& objects);

    // ---- Keys, commands and control colours (runviewkeys.cpp)
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // WM_COPY and WM_PASTE to the focus window.
    void CopyToFocus();
    void PasteToFocus();
    CWnd* GetFocusWnd();

    // ---- IHyperRunView
    BOOL IsEditMode() override { return FALSE; }
    int RunScript(CBasicRun* script, DISPPARAMS* args) override;
    CString MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator) override;
    VBTYPENAMEPROC GetKeywordFunction() override;
    DISPPARAMS* MakeMouseEventArgs(CHyperOb* object, int x, int y, int buttons, int shift) override;
    DISPPARAMS* MakeMouseEventArgsEx(CHyperOb* object, COleDataObject* data, int x, int y, LONG* effect,
                                     CLongObject* dragData) override;
    void RouteDblClick(CHyperOb*) override {}
    void RouteMouseMove(CHyperOb*, int, UINT, int, int) override {}
    void RouteMouseDown(CHyperOb*, int, UINT, int, int) override {}
    void RouteMouseUp(CHyperOb*, int, UINT, int, int) override {}
    DROPEFFECT IsDropAcceptable(COleDataObject* data, DWORD keyState) override;
    void OnObjectChanged(CHyperOb* object) override;
    BOOL Record(BOOL flag) override;
    BOOL PumpData(BOOL flag) override;
    void GUIEvent(BOOL code) override;
    BOOL ClearData() override;
    BOOL GoToForm(LPCTSTR form, BOOL close, int resultCode) override;
    BOOL IsModified() override { return m_modified; }
    void SetModified(BOOL modified) override { m_modified = modified; }
    void SetBusy(BOOL busy) override { m_busy = busy; }

    void SetObjectName(LPCTSTR name, CHyperOb* object) override { SetObjectNameEntry(name, object); }
    // Form objects only: the page and the frame are no form objects.
    CHyperOb* FindObjectByName(LPCTSTR name, const CRuntimeClass* runtimeClass) override
    {
        return dynamic_cast<CHyperOb*>(FindObject(name, runtimeClass));
    }
    int GetObjectsOfGroup(int groupId, CObArray& objects) override;
    int GetGroupedObjects(CObArray& objects) override;
    int GetObjectsWithList89(CObArray& objects, BOOL flag) override;
    int GetObjectsWithList94(CObArray& objects, BOOL flag) override;
    void OnTieMade(CHyperOb*, int, CHyperOb*, int) override {}
    void OnTieBroken(CHyperOb*, int, CHyperOb*, int) override {}
    UINT AllocateControlId(CHyperOb* object) override { return AllocCtrlId(object); }
    void RegisterAccelerator(UINT key, CHyperOb* object) override;
    CHyperViewOb* GetPageObject() override { return m_record.m_page.get(); }
    CHyperFrameOb* GetFrameOb() override { return m_frameOb; }
    IHyperServer* GetServer() override { return m_server; }
    CHyperViewOb* CreateViewOb() override;
    void GetObjectDescription(CString& text, CHyperOb* object) override;
    int FindObjectIndex(CHyperOb* object) override;

    // A page with its scale flag (ScrollBars non-zero) maps through the zoom.
    BOOL IsScaled() override;
    void LPtoDP(POINT* point) override;
    void LPtoDPRect(RECT* rect) override;
    void DPtoLP(POINT* point) override;
    void DPtoLPRect(RECT* rect) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
    CDC* GetDC() override;
    void ReleaseDC(CDC* dc) override;
    void InvalidateRect(const RECT* rect, BOOL erase) override;
    using CWnd::ClientToScreen;
    void ClientToScreen(RECT* rect) override;
    POINT GetDeviceScrollPosition() override { return CScrollView::GetDeviceScrollPosition(); }
    int GetScrollLimit(int bar) override;
    void ScrollToDevicePosition(POINT position) override { CScrollView::ScrollToDevicePosition(position); }
    BOOL CanPaintNow() override { return m_redraw && m_hWnd != nullptr; }
    BOOL IsPaintSuspended() override { return FALSE; }
    void PaintArea(CDC* dc, int left, int top, int right, int bottom) override;
    void SetRepaintingObject(CHyperOb*) override {}
    BOOL PaintBackground(CDC* dc, const RECT& rect) override { return ErasePage(dc, rect); }
    void PaintObjectsFrom(CDC* dc, const RECT& logical, int firstIndex) override;
    BOOL ClipsToClient() override { return TRUE; }
    BOOL UsesPlainHighlight() override { return FALSE; }
    BOOL SuppressesNotifications() override { return FALSE; }

    void PrepareObjectDC(CDC*, int) override {}
    void OnObjectInvalidated(CHyperOb*) override {}
    void OnObjectMoved(CHyperOb*) override {}
    void OnObjectSized(CHyperOb*) override {}
    void OnControlWindowChanged(HWND) override {}
    BOOL DisablesHotSpots() override { return FALSE; }

    void SetNextFormPosition(int flag) override { RememberWindowPos(flag); }
    void ThrowIfAborted() override;
    void CloseForm() override;

    CObArray& GetObjectList() override { return m_record.m_objects; }
    int GetZoom() override { return m_zoom; }
    BOOL IsLoading() override { return m_loading; }
    BOOL IsLayoutLocked() override { return FALSE; }
    BOOL IsUpdateSuspended() override { return m_pumpSuspended; }
    BOOL IsLiveRepaint() override { return m_redraw; }
    BOOL IsBusy() override { return m_busy; }
    CMapWordToPtr& GetAcceleratorMap() override { return m_mnemonicMap; }
    CMapWordToPtr& GetControlIdMap() override { return m_controlIdMap; }
    CMapStringToPtr& GetNameMap() override { return m_nameMap; }
    CHyperOb* GetPressedObject() override { return m_buttonDownTarget; }
    void SetPressedObject(CHyperOb* object) override { m_buttonDownTarget = object; }
    HWND GetSafeHwnd() override { return m_hWnd; }
    HWND GetParentFrame() override;
    HPALETTE GetPalette() override { return nullptr; }
    CVbsContext* GetScriptContext() override;
    IHyperRunDoc* GetDocument() override { return &m_documentServices; }

    // ---- Settings and parts
    void SetServer(IHyperServer* server) { m_server = server; }
    void SuspendPump(BOOL suspend) { m_pumpSuspended = suspend; }
    void EnableRedraw(BOOL redraw) { m_redraw = redraw; }
    CHyperRunDoc* GetRunDocument() const;
    CScriptProgram* GetProgram() const { return m_program.get(); }
    // The time one entry into this view's scripts may run, in milliseconds (0: no limit), in place
    // of the run settings' limit.
    void SetScriptTimeLimit(ULONG milliseconds) { m_scriptTimeLimit = milliseconds; }

    // Hears every located script error and compile error; unset, they go to the trace.
    std::function<void(const CScriptErrorReport&)> m_onScriptError;
    // Hears the duplicate-name report of a form that does not start for it.
    std::function<void(const CString& names)> m_onDuplicateNames;
    // Hears the end of the form (the end-of-form command ran).
    std::function<void()> m_onFormClosed;

    // Members kept public for the view's owners (the viewer's view classes).
    std::vector<int> m_zoomList;
    int m_zoom = 100;
    BOOL m_bufferedRepaint = FALSE;
    BOOL m_bufferedPaint = FALSE;
    BOOL m_modal = FALSE;
    BOOL m_redraw = TRUE;
    BOOL m_pumpSuspended = FALSE;
    BOOL m_busy = FALSE;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnNcDestroy();
    afx_msg LRESULT OnMoveFocus(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCloseFormCommand();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Drops and tooltips, once the window exists.
    void PrepareInput();
    // The mouse, the cursor, tooltip and tab notifications, menus and control colours outside
    // edit mode; TRUE when the message is not to go on to the framework.
    BOOL RouteInputMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Tab notifications and control colours (runviewkeys.cpp).
    BOOL RouteControlMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Hooks the viewer's views answer otherwise.
    virtual BOOL AutoRunOnUpdate() { return TRUE; }
    virtual void OnViewReady() {}
    virtual BOOL TellsFrameOfGUIEvents() { return TRUE; }
    virtual BOOL RepaintsWholeView() { return FALSE; }

private:
    // The document's services as objects see them.
    class XDocServices : public IHyperRunDoc
    {
    public:
        explicit XDocServices(CHyperRunView& view) : m_view(view) {}
        CHyperFrameOb* CreateFrameOb() override;
        BOOL SaveModified() override;
        const CExtLF* GetDefaultFont() override;

    private:
        CHyperRunView& m_view;
    };

    // One entry into the form while it lives.
    class XEntry
    {
    public:
        explicit XEntry(CHyperRunView& view) : m_view(view) { ++view.m_entryDepth; }
        ~XEntry();
        XEntry(const XEntry&) = delete;
        XEntry& operator=(const XEntry&) = delete;

    private:
        CHyperRunView& m_view;
    };

    // A modal loop begun by a message of the view's window or of one within it is an entry for as
    // long as it runs. A hosted control's dialog, box or menu comes from the control's own window,
    // outside any entry: the form's end, a navigation or a reload asked meanwhile waits for its
    // answer, so that the answer goes to the form it was asked for, whose control and site stand.
    class XLoopWatch : public IModalLoopWatch
    {
    public:
        explicit XLoopWatch(CHyperRunView& view) : m_view(view) {}
        bool WatchedLoopBegins(HWND window) override;
        void WatchedLoopEnded() override;

    private:
        CHyperRunView& m_view;
    };

    // The end of an entry into the form: the last posts the end of the form that waited for it.
    void LeaveEntry();
    // The form ends: the instances its script still holds run their Class_Terminate while its
    // objects stand, within its limits; a close they ask for is this end.
    void EndScriptInstances();
    // The view's window went under an entry: the script under way stops, nothing it would show
    // or send after is shown or sent.
    void StopEntries();
    CHyperOb* ObjectAt(INT_PTR index) { return static_cast<CHyperOb*>(m_record.m_objects.GetAt(index)); }
    void CreateProgram();
    void ReportScriptError(const CScriptErrorReport& report);
    void RemoveFromLiveViews();
    // The current form ended and the body read in its place, run; FALSE when it does not run.
    BOOL ReplaceFormInPlace(const CString& path, const std::vector<char>& body);
    // Logical points through the zoom, within an int.
    static LONG Scale(LONG value, int num, int den);
    int PageZoom() const { return m_zoom > 0 ? m_zoom : 100; }

    XDocServices m_documentServices{*this};
    IHyperServer* m_server = nullptr;
    std::unique_ptr<CScriptProgram> m_program;
    // ULONG(-1): the run settings' limit.
    ULONG m_scriptTimeLimit = ULONG(-1);
    CMapWordToPtr m_controlIdMap;
    CMapWordToPtr m_mnemonicMap;
    CMapStringToPtr m_nameMap;
    CMapWordToPtr m_kindMap;
    UINT m_nextControlId = 0;
    int m_runState = RunRunning;
    BOOL m_closing = FALSE;
    // Entries into the form (messages, passes, scripts) under way; the end of the form waits
    // for the last to return, since a script's message box dispatches the posted end.
    int m_entryDepth = 0;
    BOOL m_endPending = FALSE;
    BOOL m_parentClosePending = FALSE;
    // A form opened by name (OpenDoc) while an entry ran: opened once the outermost returns.
    std::optional<CString> m_openPending;
    // The view's window went while an entry ran: the form ends, and the view goes, once the
    // outermost returns.
    BOOL m_goneUnderEntry = FALSE;
    BOOL m_deletePending = FALSE;
    // Posted once the outermost entry returns (AfterEntriesEnd, WhenEntriesEnd).
    std::vector<std::function<void()>> m_afterEntries;
    XLoopWatch m_loopWatch{*this};
    CModalLoopWatchScope m_watchingLoops{m_loopWatch};
    // WM_NCDESTROY came: the windows of the form's controls went before the view's.
    BOOL m_windowGoing = FALSE;
    BOOL m_firstUpdatePending = TRUE;
    BOOL m_scriptsBound = FALSE;
    BOOL m_inLiveViews = FALSE;
    int m_tooltipTool = -1;
    CString m_toolTipText;
    // The key state of the drag under way, which its scripts see as Button and Shift.
    DWORD m_dragKeyState = 0;
    CHyperOb* m_menuObject = nullptr;
    CHyperOb* m_menuCommandObject = nullptr;
    HWND m_focusEdit = nullptr;
    // The page took the last left button-down (m_buttonDownTarget an object's).
    BOOL m_pageDown = FALSE;
    std::unique_ptr<COleDropTarget> m_dropTarget;
    HWND m_savedFocus = nullptr;
    CHyperOb* m_buttonDownTarget = nullptr;
    CHyperOb* m_exchangeObject = nullptr;
    // The objects KeepObjectsInPage moves, while it refreshes them.
    const std::vector<CHyperOb*>* m_attributeObjects = nullptr;
    CBrush m_controlBrush;
};

#endif
