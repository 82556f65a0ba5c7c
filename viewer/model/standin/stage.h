// The form stage: a form body read into the stand-in's view, started and painted as the form
// runtime's view does, so that form objects can be run and looked at before the runtime
// exists. The tools (qxrender --page, qxform) and the tests of the form objects use it; the
// runtime's view replaces it, and objects see only IHyperRunView.
//
// A form body is what a form file holds after the viewer's file header: the frame's name, the
// frame object, then the view record (version marker, a string, mode, a reserved WORD, grid,
// margins, sixteen user words, the object count n, and n + 1 entries of a DWORD and an object,
// the page last).
#ifndef QX_MODEL_STANDIN_STAGE_H
#define QX_MODEL_STANDIN_STAGE_H

#include "model/standin/standin.h"
#include "model/standin/viewwindow.h"
#include "model/viewob.h"

#include "ui/wnd.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CArchive;
class CDocument;

// The stand-in view of the stage, with a real window when asked for (window-backed objects then
// make their control windows, routed as the runtime's view routes them, and the window paints
// the page; without one they draw their imitations).
// A tool that runs the form's scripts in an engine over another data server answers the hooks;
// unset, the view is the stand-in's.
class CStageView : public CStandInView
{
public:
    using CStandInView::CStandInView;
    HWND GetSafeHwnd() override { return m_viewWindow.m_hWnd; }
    IHyperServer* GetServer() override { return m_server ? m_server : CStandInView::GetServer(); }
    CVbsContext* GetScriptContext() override
    {
        return m_scriptContext ? m_scriptContext() : CStandInView::GetScriptContext();
    }
    CString MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator) override
    {
        return m_procedureName ? m_procedureName(objectName, caption, index, separator)
                               : CStandInView::MakeProcedureName(objectName, caption, index, separator);
    }
    DISPPARAMS* MakeMouseEventArgsEx(CHyperOb* object, COleDataObject* data, int x, int y, LONG* effect,
                                     CLongObject* dragData) override
    {
        return m_dragArgs ? m_dragArgs(object, data, x, y, effect, dragData)
                          : CStandInView::MakeMouseEventArgsEx(object, data, x, y, effect, dragData);
    }

    CStandInViewWindow m_viewWindow;
    IHyperServer* m_server = nullptr;
    std::function<CVbsContext*()> m_scriptContext;
    std::function<CString(LPCTSTR, LPCTSTR, int, LPCTSTR)> m_procedureName;
    std::function<DISPPARAMS*(CHyperOb*, COleDataObject*, int, int, LONG*, CLongObject*)> m_dragArgs;
};

class CFormStage
{
public:
    // Bounds of what a form may ask of the stage.
    enum { kMaxObjects = 10000 };
    static constexpr size_t kMaxFormBytes = size_t(64) << 20;

    // With a window, the view gets a shown window of the page's size once a form is loaded
    // (needs a Qt application).
    explicit CFormStage(BOOL window = FALSE);
    ~CFormStage();
    CFormStage(const CFormStage&) = delete;
    CFormStage& operator=(const CFormStage&) = delete;

    // Reads a form body. A body that is cut, names an unknown class, holds an object that is no
    // form object, or has more than kMaxObjects objects or kMaxFormBytes bytes is refused: FALSE
    // with the reason, and the stage holds no form.
    BOOL Load(const BYTE* data, size_t size, std::string& error);
    BOOL LoadFile(const char* path, std::string& error);
    // Reads a form body from an archive already open where the body begins, so that the body
    // goes on with the archive's numbering of classes and objects; the same checks and bounds
    // as Load (the bytes left in the archive count against kMaxFormBytes).
    BOOL LoadArchive(CArchive& ar, std::string& error);

    // Starts the form as the runtime does: names registered and control windows made (from the
    // last object to the first), the page and the frame registered, every visible object's
    // scripts bound, then the page's and the objects' Initialize scripts, and one update pass.
    void Start();
    // Ends the form: names and windows taken back, scripts reset.
    void Stop();

    // The page's scroll size in device units at the view's zoom (at least 1 by 1).
    CSize GetPageSize();
    // Paints the page on a picture of the size: its colour (white when printing), then the
    // objects from the last to the first. Printing paints at zoom 100 with the printing flag.
    QImage Render(CSize size, BOOL printing);
    // Paints into a DC that shows the client area from its top-left.
    void Paint(CDC* dc, const CRect& client, BOOL printing);

    // The first object of the name in list order, else the page, else the frame (names compared
    // as they are); none.
    CHyperBaseOb* FindPart(const CString& name);
    CHyperViewOb* GetPage() { return m_page.get(); }
    CHyperFrameOb* GetFrame() { return m_frame.get(); }
    CObArray& GetObjects() { return m_view.GetObjectList(); }
    BOOL IsLoaded() const { return m_page != nullptr; }
    BOOL IsStarted() const { return m_started; }

    CCallLog m_log;
    CStandInServer m_server;
    CStageView m_view;
    CStandInRuntime m_runtime;
    // The form document whose body Load reads (null: none); records read more inside one.
    CDocument* m_document = nullptr;
    // A tool's script program: made once the names are registered, before any script is bound
    // (FALSE leaves every script unbound: the form runs without them); started once every object
    // bound its scripts, before the Initialize scripts; ended when the form stops.
    std::function<BOOL()> m_compileScripts;
    std::function<void()> m_startScripts;
    std::function<void()> m_endScripts;

private:
    void ReadBody(CArchive& ar);
    BOOL ReadBodyOf(CArchive& ar, std::string& error);
    void Clear();

    BOOL m_window;
    BOOL m_started = FALSE;
    std::unique_ptr<CHyperFrameOb> m_frame;
    std::unique_ptr<CHyperViewOb> m_page;
};

#endif
