// A recording stand-in for the form runtime: a run view, document, data server with typed
// variables, and the runtime services. Each notes the calls it receives in a shared log, one
// line per call ("RunScript Button1_Click"), and answers with values a test sets. Tests of the
// model's floors use it until the real runtime exists, and beside it afterwards.
#ifndef QX_MODEL_STANDIN_STANDIN_H
#define QX_MODEL_STANDIN_STANDIN_H

#include "model/extlf.h"
#include "model/frameob.h"
#include "model/locallists.h"
#include "model/services/runtime.h"
#include "model/services/runview.h"
#include "model/services/server.h"

#include "gdi/geometry.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The calls received, in order.
class CCallLog
{
public:
    void Add(std::string line)
    {
        if (m_watcher)
            m_watcher(line);
        m_lines.push_back(std::move(line));
    }
    const std::vector<std::string>& Lines() const { return m_lines; }
    // The lines that begin with the prefix.
    std::vector<std::string> Matching(const std::string& prefix) const;
    void Clear() { m_lines.clear(); }
    // Hears every line as it is added (a tool prints what a form does while it runs).
    void SetWatcher(std::function<void(const std::string&)> watcher) { m_watcher = std::move(watcher); }

private:
    std::vector<std::string> m_lines;
    std::function<void(const std::string&)> m_watcher;
};

class CStandInServer;

// A variable of one type that keeps its value as a double and a text.
class CStandInVariable : public IVarGet
{
public:
    explicit CStandInVariable(int type, CCallLog* log = nullptr) : m_type(type), m_log(log) {}

    int GetType() override { return m_type; }
    BOOL CanUseGUI() override { return m_canUseGUI; }
    DWORD GetStoreMask() override { return m_storeMask; }
    // The text form: the string, or the number ("%g"; integers in decimal, within 64 bits); a
    // format given is noted in the log and otherwise ignored.
    void GetText(CString& text, LPCTSTR format) override;
    BOOL SetText(LPCTSTR text) override;
    void GetString(CString& text, BOOL) override { GetText(text, ""); }
    LONGLONG GetChangeAge() override { return m_changeAge; }
    double GetValueByGUI() override { return m_number; }
    void SetValueByGUI(double value) override { SetDouble(value); }
    BOOL GetBool() override { return m_number != 0; }
    // Cut toward zero; a test's NaN, infinity or huge value stops at the ends of the type (NaN
    // gives 0), as numtext.h clamps it.
    DWORD GetDword() override;
    LONG GetLong() override;
    double GetDouble() override { return m_number; }
    void SetBool(BOOL value) override { SetDouble(value ? 1 : 0); }
    void SetDword(DWORD value) override { SetDouble(double(value)); }
    void SetLong(LONG value) override { SetDouble(double(value)); }
    void SetDouble(double value) override;
    BOOL SetString(LPCTSTR text) override;

    int m_type;
    double m_number = 0;
    CString m_string;
    BOOL m_canUseGUI = TRUE;
    DWORD m_storeMask = 0;
    // Every set makes it 0 (changed in the current update); -1 means never changed.
    LONGLONG m_changeAge = -1;
    // What the server was given with the variable.
    UINT m_id = 0;
    LONG m_value1 = 0;
    LONG m_value2 = 0;
    HYPERSERVERCALLBACK m_access = nullptr;
    // The server that registered it (none before): told of every set.
    CStandInServer* m_server = nullptr;

private:
    void OnSet();

    CCallLog* m_log;
};

class CStandInServer : public IHyperServer
{
public:
    explicit CStandInServer(CCallLog& log) : m_log(log) {}
    ~CStandInServer() override;

    IVarGet* FindVariable(UINT id, UINT base) override;
    IVarGet* CreateVariable(IHyperRunView* view, const CLocalOb& entry, BOOL& init) override;
    void AddVariable(IVarGet* variable, UINT id, DWORD storeMask, LONG value1, LONG value2,
                     HYPERSERVERCALLBACK access) override;
    void RemoveVariable(UINT id) override;
    void Lock() override;
    void Unlock() override;
    int RunCommand(UINT id, CHyperBaseOb* object) override;
    BOOL StoreGroup(DWORD maskBit, BOOL load) override;
    void GetVariableDisplayName(CString& text, UINT id, IHyperRunView* view) override;
    BOOL GetCommandName(UINT id, CString& name) override;
    CTempIDObArray& GetTempIDArray() override { return m_tempIds; }

    // Registers a variable of a type under an id (replacing one that was there).
    CStandInVariable* Add(UINT id, int type);
    CStandInVariable* Get(UINT id) const;
    size_t GetVariableCount() const { return m_variables.size(); }

    std::map<UINT, int> m_commands;          // id → result
    std::map<UINT, CString> m_commandNames;  // id → name
    std::map<UINT, CString> m_variableNames; // id → display name
    int m_lockDepth = 0;
    // Hears every value set into a registered variable, by an object or anyone else.
    std::function<void(CStandInVariable&)> m_onSet;

private:
    CCallLog& m_log;
    std::map<UINT, std::unique_ptr<IVarGet>> m_variables;
    CTempIDObArray m_tempIds;
};

class CStandInDoc : public IHyperRunDoc
{
public:
    explicit CStandInDoc(CCallLog& log) : m_log(log) {}
    CHyperFrameOb* CreateFrameOb() override;
    BOOL SaveModified() override;
    const CExtLF* GetDefaultFont() override { return &m_defaultFont; }

    BOOL m_saveModified = TRUE;
    CExtLF m_defaultFont;
    std::unique_ptr<CHyperFrameOb> m_frame;

private:
    CCallLog& m_log;
};

// A run view with a frame object, an optional data server and a script context. Hooks that the
// run view leaves empty are noted; queries answer the run view's fixed values or the members.
// The passes over the objects (update, clearing, GUI event, record, change, painting) work on
// the object list as the form runtime's view does, and are noted by their first line.
class CStandInView : public IHyperRunView
{
public:
    CStandInView(CCallLog& log, IHyperServer* server);
    ~CStandInView() override;

    BOOL IsEditMode() override { return m_editMode; }
    // Runs the script under the server's lock (TRUE at once for an empty one); a not-supported
    // exception closes the form.
    int RunScript(CBasicRun* script, DISPPARAMS* args) override;
    // The event text (with "_" and the index when it is not 0) made an identifier, after the
    // object's name and the separator; the object's name alone when nothing is left.
    CString MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator) override;
    VBTYPENAMEPROC GetKeywordFunction() override;
    // Button, Shift, X, Y (arguments stored last first).
    DISPPARAMS* MakeMouseEventArgs(CHyperOb* object, int x, int y, int buttons, int shift) override;
    DISPPARAMS* MakeMouseEventArgsEx(CHyperOb* object, COleDataObject* data, int x, int y, LONG* effect,
                                     CLongObject* dragData) override;
    void RouteDblClick(CHyperOb* object) override;
    void RouteMouseMove(CHyperOb* object, int button, UINT flags, int x, int y) override;
    void RouteMouseDown(CHyperOb* object, int button, UINT flags, int x, int y) override;
    void RouteMouseUp(CHyperOb* object, int button, UINT flags, int x, int y) override;
    DROPEFFECT IsDropAcceptable(COleDataObject* data, DWORD keyState) override;
    // Unless in edit mode or busy: the Change script, then a record when the page records at
    // every change (AutoRecord 1), else the modified mark.
    void OnObjectChanged(CHyperOb* object) override;
    // The saving exchange (DoDataExchange); FALSE at once while m_recordResult is FALSE.
    BOOL Record(BOOL flag) override;
    // Unless the update is suspended: every object's PumpData, last to first; those that
    // changed, are visible and meet the client area are drawn at once on a client DC (noted
    // "Repaint <name>"), in painting order.
    BOOL PumpData(BOOL flag) override;
    // Outside edit mode, busy meanwhile: every object's BindScripts in list order, then the
    // page's and the frame's, each under the server's lock.
    void GUIEvent(BOOL flag) override;
    // Unless the update is suspended: every object's ClearData in list order, repainting those
    // that cleared something; TRUE when any did.
    BOOL ClearData() override;
    BOOL GoToForm(LPCTSTR form, BOOL flag, int mode) override;
    BOOL IsModified() override { return m_modified; }
    void SetBusy(BOOL busy) override { m_busy = busy; }

    void SetObjectName(LPCTSTR name, CHyperOb* object) override;
    CHyperOb* FindObjectByName(LPCTSTR name, const CRuntimeClass* runtimeClass) override;
    int GetObjectsOfGroup(int groupId, CObArray& objects) override;
    int GetGroupedObjects(CObArray& objects) override;
    int GetObjectsWithList89(CObArray& objects, BOOL flag) override;
    int GetObjectsWithList94(CObArray& objects, BOOL flag) override;
    void OnTieMade(CHyperOb* line, int otherEnd, CHyperOb* tied, int anchorId) override;
    void OnTieBroken(CHyperOb* line, int otherEnd, CHyperOb* object, int anchorId) override;
    UINT AllocateControlId(CHyperOb* object) override;
    void RegisterAccelerator(UINT key, CHyperOb* object) override;
    CHyperViewOb* GetPageObject() override { return m_page; }
    CHyperFrameOb* GetFrameOb() override { return m_frame; }
    IHyperServer* GetServer() override { return m_server; }
    CHyperViewOb* CreateViewOb() override;
    void GetObjectDescription(CString& text, CHyperOb* object) override;
    int FindObjectIndex(CHyperOb* object) override;

    BOOL IsScaled() override { return m_zoom != 100; }
    void LPtoDP(POINT* point) override;
    void LPtoDPRect(RECT* rect) override;
    void DPtoLP(POINT* point) override;
    void DPtoLPRect(RECT* rect) override;
    // MM_ANISOTROPIC: on screen the scroll position and the zoom (window extent 100, viewport
    // extent the zoom); printing, a form unit the size of a screen pixel times the print scale.
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    // A memory DC (noted "GetDC"); ReleaseDC deletes it.
    CDC* GetDC() override;
    void ReleaseDC(CDC* dc) override;
    // Noted "InvalidateRect l t r b", or "InvalidateRect all" for the whole window.
    void InvalidateRect(const RECT* rect, BOOL erase) override;
    // Offsets by m_screenOrigin.
    void ClientToScreen(RECT* rect) override;
    POINT GetDeviceScrollPosition() override { return m_scrollPosition; }
    int GetScrollLimit(int bar) override { return bar == 0 ? m_scrollLimit.cx : m_scrollLimit.cy; }
    // Noted "ScrollToDevicePosition x y"; the position is taken as it is.
    void ScrollToDevicePosition(POINT position) override;
    BOOL CanPaintNow() override { return !m_editMode && m_liveRepaint; }
    BOOL IsPaintSuspended() override { return FALSE; }
    void PaintArea(CDC* dc, int left, int top, int right, int bottom) override;
    void SetRepaintingObject(CHyperOb* object) override { m_repainting = object; }
    // White over the rectangle when the view has its page; FALSE without one.
    BOOL PaintBackground(CDC* dc, const RECT& rect) override;
    // The visible objects from the index on whose bounds meet the rectangle, drawn from the
    // last to the first (the first lies on top), under the server's lock.
    void PaintObjectsFrom(CDC* dc, const RECT& logical, int firstIndex) override;
    BOOL ClipsToClient() override { return TRUE; }
    BOOL UsesPlainHighlight() override { return FALSE; }
    BOOL SuppressesNotifications() override { return FALSE; }

    void PrepareObjectDC(CDC* dc, int flag) override;
    void OnObjectInvalidated(CHyperOb* object) override;
    void OnObjectMoved(CHyperOb* object) override;
    void OnObjectSized(CHyperOb* object) override;
    void OnControlWindowChanged(HWND oldWindow) override;
    BOOL DisablesHotSpots() override { return FALSE; }

    void SetNextFormPosition(int flag) override;
    void ThrowIfAborted() override;
    void CloseForm() override;

    CObArray& GetObjectList() override { return m_objects; }
    int GetZoom() override { return m_zoom; }
    BOOL IsLoading() override { return m_loading; }
    BOOL IsLayoutLocked() override { return m_layoutLocked; }
    BOOL IsUpdateSuspended() override { return m_updateSuspended; }
    BOOL IsLiveRepaint() override { return m_liveRepaint; }
    BOOL IsBusy() override { return m_busy; }
    CMapWordToPtr& GetAcceleratorMap() override { return m_accelerators; }
    CMapWordToPtr& GetControlIdMap() override { return m_controlIds; }
    CMapStringToPtr& GetNameMap() override { return m_names; }
    CHyperOb* GetPressedObject() override { return m_pressed; }
    void SetPressedObject(CHyperOb* object) override { m_pressed = object; }
    HWND GetSafeHwnd() override { return m_window; }
    HWND GetParentFrame() override { return m_parentFrame; }
    HPALETTE GetPalette() override { return nullptr; }
    CVbsContext* GetScriptContext() override;
    IHyperRunDoc* GetDocument() override { return &m_document; }

    // Frame object of the document; none makes GetFrameOb answer none.
    void SetFrame(CHyperFrameOb* frame) { m_frame = frame; }
    // The view's data exchange over its window-backed objects, last to first, each with a
    // window that is enabled (or hosts a control). Saving: every ExchangeData under the lock
    // (FALSE or a failed validation ends it with FALSE, nothing written), then every
    // RefreshState, whose store masks are ORed; a mask with bits runs GUIEvent(0) and stores
    // the group of each bit, from bit 0 up; the modified mark is cleared. Loading: every
    // RefreshState, which binds again.
    BOOL DoDataExchange(BOOL save);
    // Draws the objects of the list from its end to its start under the server's lock; FALSE
    // when a script aborted the form (which is then closed).
    BOOL DrawObjectList(CDC* dc, const std::vector<CHyperOb*>& objects);
    // The page object GetPageObject answers (none by default; not owned).
    CHyperViewOb* m_page = nullptr;
    POINT m_screenOrigin{0, 0};
    POINT m_scrollPosition{0, 0};
    SIZE m_scrollLimit{0, 0};
    // Without a context, scripts cannot run (GetScriptContext answers none).
    BOOL m_hasScriptContext = TRUE;
    BOOL m_editMode = FALSE;
    BOOL m_modified = FALSE;
    BOOL m_busy = FALSE;
    BOOL m_loading = FALSE;
    BOOL m_layoutLocked = FALSE;
    BOOL m_updateSuspended = FALSE;
    BOOL m_liveRepaint = TRUE;
    BOOL m_aborted = FALSE;
    BOOL m_recordResult = TRUE;
    int m_zoom = 100;
    // The client area in device units: what the update pass repaints.
    CRect m_clientRect{0, 0, 0x7FFF, 0x7FFF};
    // Printing: what a form unit is worth in screen pixels; 0 takes the page's print scale.
    double m_printScale = 0;
    UINT m_nextControlId = 0x6F00;
    // What GetSafeHwnd answers: none, as before the view window exists, unless a test sets one.
    HWND m_window = nullptr;
    // What GetParentFrame answers.
    HWND m_parentFrame = nullptr;

private:
    void Note(std::string line) { m_log.Add(std::move(line)); }

    CCallLog& m_log;
    IHyperServer* m_server;
    CStandInDoc m_document;
    CHyperFrameOb m_ownFrame;
    CHyperFrameOb* m_frame;
    CObArray m_objects;
    CMapWordToPtr m_accelerators;
    CMapWordToPtr m_controlIds;
    CMapStringToPtr m_names;
    CHyperOb* m_pressed = nullptr;
    CHyperOb* m_repainting = nullptr;
    int m_contextTag = 0;
    BOOL m_closing = FALSE;
};

// The runtime services, installed while the object lives.
class CStandInRuntime : public IHyperRuntime
{
public:
    explicit CStandInRuntime(CCallLog& log);
    ~CStandInRuntime() override;
    CStandInRuntime(const CStandInRuntime&) = delete;
    CStandInRuntime& operator=(const CStandInRuntime&) = delete;

    // Notes "VbsInvoke <procedure> <argument count>", answers the result set for the procedure
    // (a copy) and its return code (0 when none was set).
    int VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result) override;
    // Decimal ("%d", "%g") whatever the format; the format is noted.
    void FormatLongValue(LONG value, LPCTSTR format, CString& text) override;
    void FormatDoubleValue(double value, LPCTSTR format, CString& text) override;
    RunSettings& GetRunSettings() override { return m_settings; }

    // What a procedure answers: its result (copied into the caller's VARIANT) and return code.
    void SetResult(const char* procedure, const VARIANT& result, int code = 0);
    void SetFailure(const char* procedure) { m_codes[procedure] = 1; }

    RunSettings m_settings;
    // Runs whenever a procedure is invoked in a script context, as the procedure's own
    // statements would (a tool's stand-in for a form's script). A chain of invocations deeper
    // than kMaxScriptDepth fails as a script host's full stack does.
    std::function<void(const std::string& procedure)> m_onInvoke;
    enum { kMaxScriptDepth = 64 };

private:
    CCallLog& m_log;
    int m_depth = 0;
    std::map<std::string, VARIANT> m_results;
    std::map<std::string, int> m_codes;
};

#endif
