// The run view: a form's start and end with recording objects, its maps, the run state, the
// pixels it paints, the zoom, the page, printing, the update pass and the data exchange, and a
// form read by the document into a frame window showing a bound value.
#include "hyperrunview.h"
#include "runviewfixture.h"

#include "hyperruntime.h"
#include "scriptprogram.h"
#include "server/hyperserver.h"
#include "server/varget.h"

#include "model/ctrl/hyperctrl.h"
#include "model/object/anchors.h"
#include "model/object/groupinfo.h"
#include "model/locallists.h"
#include "model/object/hyperarray.h"
#include "model/services/viewpasses.h"
#include "model/viewob.h"
#include "objects/borderob.h"
#include "objects/lineob.h"
#include "objects/rectob.h"
#include "objects/textob.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "archive/file.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "gdi/surface.h"
#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/modal.h"
#include "ui/olecontrol.h"
#include "ui/print.h"
#include "ui/qtwidget.h"
#include "ui/winuser.h"

#include <QImage>
#include <QRegion>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_trail;

// The runtime with ears: every procedure a form calls is noted before it runs.
class CLoggingRuntime : public CHyperRuntime
{
public:
    int VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result) override
    {
        if (context != nullptr && procedure != nullptr && procedure[0] != '\0')
            g_trail.push_back(std::string("script ") + procedure);
        return CHyperRuntime::VbsInvoke(context, procedure, args, result);
    }
};

// A data server whose time stands at 0 and whose lock is counted.
class CTestServer : public CHyperServer
{
public:
    LONGLONG Now() override { return 0; }
    void Lock() override
    {
        ++m_depth;
        CHyperServer::Lock();
    }
    void Unlock() override
    {
        --m_depth;
        CHyperServer::Unlock();
    }
    BOOL OpenFile(DWORD group, BOOL load) override
    {
        g_trail.push_back("store " + std::to_string(group) + " " + std::to_string(load));
        return (group & m_unwritable) == 0;
    }
    // The groups of m_unwritable have a file that cannot be written.
    CString GetFileName(DWORD group) override { return group & m_unwritable ? "values.txt" : ""; }
    int m_depth = 0;
    DWORD m_unwritable = 0;
};

// A form object that notes what the view asks of it and paints its rectangle in its colour.
class CRecordingOb : public CHyperOb
{
    DECLARE_DYNAMIC(CRecordingOb)
public:
    CRecordingOb(const char* name, COLORREF colour, CRect place) : m_colour(colour), m_place(place)
    {
        m_name = name;
        EnsureTransform()->m_rect = place;
    }
    void RegisterName(BOOL remove) override
    {
        Note(remove ? "unregister" : "register");
        CHyperOb::RegisterName(remove);
    }
    void BindScripts() override
    {
        Note("bind");
        CHyperOb::BindScripts();
        // As a control window follows its conditions.
        IsVisible();
    }
    BOOL PumpData(int flag) override
    {
        Note("pump");
        CHyperOb::PumpData(flag);
        return m_changes;
    }
    BOOL ClearData() override
    {
        Note("clear");
        return m_hasData;
    }
    BOOL IsExternalWindow() const override { return m_hosted; }
    void Draw(CDC* dc) override
    {
        Note("draw");
        dc->FillSolidRect(&m_place, m_colour);
    }
    void OnViewInitialUpdate() override { Note("initial"); }
    // A picture that changed, while m_changedPicture is set.
    void CollectSubObjects(CObArray& objects) override
    {
        if (m_changedPicture)
            objects.Add(this);
    }
    BOOL m_changedPicture = FALSE;
    void Note(const char* what) { g_trail.push_back(std::string(what) + " " + m_name.GetString()); }

    COLORREF m_colour;
    CRect m_place;
    BOOL m_changes = TRUE;
    BOOL m_hasData = FALSE;
    BOOL m_hosted = FALSE;
};

IMPLEMENT_DYNAMIC(CRecordingOb, CHyperOb)

std::vector<std::string> Matching(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : g_trail) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    }
    return found;
}

using Lines = std::vector<std::string>;

// What the form's frame object passes on to its host.
class CRecordingFrameHost : public IHyperFrameHost
{
public:
    void OnFormOpen(IHyperRunView*, int code) override
    {
        g_trail.push_back("frame open " + std::to_string(code));
    }
    void OnFormEnded(IHyperRunView*) override { g_trail.push_back("frame ended"); }
    void OnExchangeError(IHyperRunView*) override { g_trail.push_back("frame exchange error"); }
};

size_t IndexOf(const std::string& line)
{
    return size_t(std::find(g_trail.begin(), g_trail.end(), line) - g_trail.begin());
}

// A run view in a frame window, of a document, with the objects put in as a read puts them.
class RunViewTest : public ::testing::Test
{
protected:
    RunViewTest() { g_trail.clear(); }
    ~RunViewTest() override
    {
        if (m_frame != nullptr && ::IsWindow(m_frame->m_hWnd))
            m_frame->DestroyWindow();
        GetRunSettingsRecord().m_creationOrder = FALSE;
    }

    CHyperRunView* Make(const std::vector<CHyperOb*>& objects, BOOL start = TRUE)
    {
        m_view = MakeFramedRunView(objects, &m_server, m_document, m_frame);
        if (m_view != nullptr && start)
            m_frame->InitialUpdateFrame(m_document, TRUE);
        return m_view;
    }

    // The client area as the window would paint it: erased, then drawn.
    QImage Paint(CHyperRunView* view, CSize size)
    {
        QImage surface(size.cx, size.cy, QImage::Format_RGB32);
        surface.fill(Qt::black);
        HDC hdc = CreateSurfaceDC(&surface, POINT{0, 0}, QRegion());
        CDC* dc = CDC::FromHandle(hdc);
        view->SendMessage(WM_ERASEBKGND, WPARAM(hdc), 0);
        view->OnPrepareDC(dc, nullptr);
        view->OnDraw(dc);
        DeleteDC(hdc);
        return surface;
    }

    static COLORREF At(const QImage& image, int x, int y)
    {
        const QRgb pixel = image.pixel(x, y);
        return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
    }

    CLoggingRuntime m_runtime;
    CTestServer m_server;
    CHyperRunDoc* m_document = nullptr;
    CFrameWnd* m_frame = nullptr;
    CHyperRunView* m_view = nullptr;
};

// ---- Lifecycle

TEST_F(RunViewTest, StartRegistersLastToFirstBindsThenInitializesAndPumpsOnce)
{
    auto* first = new CRecordingOb("Rec1", RGB(255, 0, 0), CRect(10, 10, 50, 50));
    auto* hosted = new CRecordingOb("Ocx1", RGB(0, 255, 0), CRect(60, 10, 90, 50));
    auto* last = new CRecordingOb("Rec3", RGB(0, 0, 255), CRect(100, 10, 150, 50));
    hosted->m_hosted = TRUE;
    first->m_initialize.SetScriptText("Dim a");
    last->m_initialize.SetScriptText("Dim b");

    struct SCase
    {
        BOOL creationOrder;
        Lines registered;
    };
    const SCase cases[] = {
        {FALSE, {"register Rec3", "register Ocx1", "register Rec1"}},
        // Hosted controls come after the others, in list order.
        {TRUE, {"register Rec3", "register Rec1", "register Ocx1"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.creationOrder);
        g_trail.clear();
        GetRunSettingsRecord().m_creationOrder = c.creationOrder;
        if (m_view == nullptr) {
            ASSERT_NE(Make({first, hosted, last}, FALSE), nullptr);
            m_view->GetPageObject()->m_initialize.SetScriptText("Dim p");
            m_frame->InitialUpdateFrame(m_document, TRUE);
        } else {
            m_view->StopForm(FALSE);
            g_trail.clear();
            ASSERT_TRUE(m_view->RunForm(FALSE));
        }
        EXPECT_EQ(Matching("register"), c.registered);
        EXPECT_EQ(Matching("bind"), (Lines{"bind Rec3", "bind Ocx1", "bind Rec1"}));
        EXPECT_EQ(Matching("script"),
                  (Lines{"script Page1_Initialize", "script Rec3_Initialize", "script Rec1_Initialize"}));
        EXPECT_EQ(Matching("pump"), (Lines{"pump Rec3", "pump Ocx1", "pump Rec1"}));
        // Binding comes before the Initialize scripts, the pump last.
        auto at = [](const std::string& line) { return std::find(g_trail.begin(), g_trail.end(), line); };
        EXPECT_LT(at("bind Rec1"), at("script Rec3_Initialize"));
        EXPECT_LT(at("script Rec1_Initialize"), at("pump Rec3"));
        EXPECT_EQ(m_view->FindObjectByName("Rec1", nullptr), first);
        EXPECT_FALSE(m_view->IsUpdateSuspended());
        EXPECT_EQ(m_server.m_depth, 0);
    }

    // Stop takes every object back; the view stays live.
    g_trail.clear();
    EXPECT_TRUE(m_view->StopForm(FALSE));
    EXPECT_EQ(Matching("unregister"), (Lines{"unregister Rec3", "unregister Ocx1", "unregister Rec1"}));
    EXPECT_EQ(m_view->GetNameMap().GetCount(), 0);
    EXPECT_EQ(m_view->GetScriptContext(), nullptr);
    const auto& live = GetRunSettingsRecord().m_liveRunViews;
    EXPECT_NE(std::find(live.begin(), live.end(), m_view), live.end());

    // End leaves the live views and lets the objects go.
    m_view->EndForm();
    EXPECT_EQ(m_view->GetObjectList().GetSize(), 0);
    EXPECT_EQ(m_view->GetPageObject(), nullptr);
    EXPECT_EQ(std::find(live.begin(), live.end(), m_view), live.end());
}

TEST_F(RunViewTest, AFailingScriptUnlocksClosesOnceAndAnswersFalse)
{
    auto* object = new CRecordingOb("Rec1", RGB(255, 0, 0), CRect(10, 10, 50, 50));
    object->m_initialize.SetScriptText("Err.Raise 5");
    std::vector<CScriptErrorReport> reports;
    ASSERT_NE(Make({object}, FALSE), nullptr);
    m_view->m_onScriptError = [&reports](const CScriptErrorReport& report) { reports.push_back(report); };
    int closed = 0;
    m_view->m_onFormClosed = [&closed] { ++closed; };
    m_frame->InitialUpdateFrame(m_document, TRUE);
    // The start ended at the failing script: no update pass, the form is closing.
    EXPECT_TRUE(Matching("pump").empty());
    EXPECT_TRUE(m_view->IsClosing());
    EXPECT_EQ(m_server.m_depth, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_objectName, "Rec1");
    EXPECT_EQ(reports[0].m_eventName, "Initialize");

    // A second failure posts nothing more; RunScript answers FALSE, unlocked.
    EXPECT_FALSE(m_view->RunScript(&object->m_initialize, nullptr));
    EXPECT_EQ(m_server.m_depth, 0);
    MSG msg;
    int posted = 0;
    while (::PeekMessageA(&msg, m_view->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        posted += msg.wParam == ID_HYPER_CLOSEFORM;
        ::DispatchMessageA(&msg);
    }
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(closed, 1);
    // The form is gone; an empty page stands in.
    EXPECT_EQ(m_view->GetObjectList().GetSize(), 0);
    EXPECT_NE(m_view->GetPageObject(), nullptr);
}

TEST_F(RunViewTest, AScriptThatNeverEndsIsStoppedReportedAndClosesTheForm)
{
    auto* object = new CRecordingOb("Rec1", RGB(255, 0, 0), CRect(10, 10, 50, 50));
    object->m_initialize.SetScriptText("Do\nLoop");
    ASSERT_NE(Make({object}, FALSE), nullptr);
    std::vector<CScriptErrorReport> reports;
    m_view->m_onScriptError = [&reports](const CScriptErrorReport& report) { reports.push_back(report); };
    m_view->SetScriptTimeLimit(200);
    m_frame->InitialUpdateFrame(m_document, TRUE);
    EXPECT_TRUE(m_view->IsClosing());
    EXPECT_EQ(m_server.m_depth, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_objectName, "Rec1");
    EXPECT_EQ(reports[0].m_eventName, "Initialize");
}

TEST_F(RunViewTest, AFormWhoseScriptsDoNotCompileIsReportedAndNotStarted)
{
    auto* object = new CRecordingOb("Rec1", RGB(255, 0, 0), CRect(10, 10, 50, 50));
    object->m_initialize.SetScriptText("If Then Else");
    ASSERT_NE(Make({object}, FALSE), nullptr);
    std::vector<CScriptErrorReport> reports;
    m_view->m_onScriptError = [&reports](const CScriptErrorReport& report) { reports.push_back(report); };
    m_frame->InitialUpdateFrame(m_document, TRUE);
    EXPECT_FALSE(m_view->RunForm(FALSE));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].m_objectName, "Rec1");
    // Nothing was registered or run, and the pump stays suspended.
    EXPECT_TRUE(Matching("register").empty());
    EXPECT_TRUE(Matching("script").empty());
    EXPECT_TRUE(m_view->IsUpdateSuspended());
    EXPECT_FALSE(m_view->PumpData(FALSE));
}

// The frame object tells its host of the form's start (unless quiet), its GUI events, a start
// that failed and the form's end; each object hears once that its view had its initial update,
// after the form started.
TEST_F(RunViewTest, TheFrameHearsTheFormStartItsEventsAndItsEnd)
{
    auto* a = new CRecordingOb("A", 0, CRect(0, 0, 10, 10));
    auto* b = new CRecordingOb("B", 0, CRect(0, 0, 10, 10));
    ASSERT_NE(Make({a, b}, FALSE), nullptr);
    CRecordingFrameHost host;
    ASSERT_NE(m_document->GetFrameOb(), nullptr);
    m_document->GetFrameOb()->SetHost(&host);
    g_trail.clear();
    m_frame->InitialUpdateFrame(m_document, TRUE);
    EXPECT_EQ(Matching("frame"), (Lines{"frame open 0"}));
    EXPECT_EQ(Matching("initial"), (Lines{"initial A", "initial B"}));
    EXPECT_LT(IndexOf("pump A"), IndexOf("initial A"));

    g_trail.clear();
    m_view->GUIEvent(0);
    m_view->GUIEvent(7);
    EXPECT_EQ(Matching("frame"), (Lines{"frame open 7"}));

    struct SCase
    {
        BOOL quiet;
        Lines heard;
    };
    const SCase cases[] = {{TRUE, {}}, {FALSE, {"frame ended", "frame open 0"}}};
    for (const SCase& c : cases) {
        g_trail.clear();
        EXPECT_TRUE(m_view->StopForm(c.quiet));
        EXPECT_TRUE(m_view->RunForm(c.quiet));
        EXPECT_EQ(Matching("frame"), c.heard) << c.quiet;
    }

    // Scripts that do not compile: the start is heard, and its end.
    g_trail.clear();
    m_view->StopForm(TRUE);
    a->m_initialize.SetScriptText("If Then Else");
    m_view->m_onScriptError = [](const CScriptErrorReport&) {};
    EXPECT_FALSE(m_view->RunForm(FALSE));
    EXPECT_EQ(Matching("frame"), (Lines{"frame open 0", "frame ended"}));

    // The window goes: the form ends, and its frame says so.
    g_trail.clear();
    m_frame->DestroyWindow();
    m_frame = nullptr;
    EXPECT_EQ(Matching("frame"), (Lines{"frame ended"}));
}

// A form body of rectangles of these names, written to the path.
void WriteRectangleBody(const std::string& path, const std::vector<const char*>& names)
{
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    CHyperFrameOb frame;
    frame.m_name = "Other";
    frame.m_title = "Other form";
    ar << frame.m_name;
    ar.WriteObject(&frame);
    CViewRecord record;
    for (const char* name : names) {
        auto* rect = new CRectOb;
        rect->m_name = name;
        record.m_objects.Add(rect);
    }
    record.m_page = std::make_unique<CHyperViewOb>();
    record.m_page->m_name = "OtherPage";
    record.Write(ar);
    ar.Close();
}

// The whole document written and read through the view (by the file's lower-case name alone
// when its path does not open), and another form's objects read for the view beside its own.
TEST_F(RunViewTest, TheDocumentGoesThroughTheViewsFilesAndAnotherFormsObjectsAreReadBeside)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const std::filesystem::path folder = temporary.path().toStdString();
    auto* own = new CRectOb;
    own->m_name = "Own";
    ASSERT_NE(Make({own}), nullptr);
    m_document->GetFrameOb()->m_title = "Written";
    const std::string path = (folder / "Form.zav").string();
    ASSERT_TRUE(m_view->SaveDocumentFile(path.c_str(), 0));

    WriteRectangleBody((folder / "other.zav").string(), {"Other1", "Other2"});
    WriteRectangleBody((folder / "empty.zav").string(), {});
    CHyperViewOb* page = m_view->GetPageObject();
    std::unique_ptr<CHyperArray> objects(
        m_view->ReadObjectsFromFile((folder / "other.zav").c_str(), m_document));
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->GetSize(), 2);
    for (INT_PTR i = 0; i < 2; ++i) {
        auto* object = static_cast<CHyperOb*>(objects->GetAt(i));
        EXPECT_EQ(object->m_name, CString(i == 0 ? "Other1" : "Other2"));
        EXPECT_EQ(object->GetOwner(), m_view->GetObjectOwner());
    }
    // The view's own form is as it was, running.
    ASSERT_EQ(m_view->GetObjectList().GetSize(), 1);
    EXPECT_EQ(m_view->GetObjectList().GetAt(0), own);
    EXPECT_EQ(m_view->GetPageObject(), page);
    EXPECT_EQ(m_document->GetFrameOb()->m_title, CString("Written"));
    EXPECT_EQ(m_view->FindObjectByName("Other1", nullptr), nullptr);
    EXPECT_EQ(m_view->ReadObjectsFromFile((folder / "empty.zav").c_str(), m_document), nullptr);
    EXPECT_EQ(m_view->ReadObjectsFromFile((folder / "none.zav").c_str(), m_document), nullptr);

    // Read back: the running form ends, the file's form takes its place.
    m_document->GetFrameOb()->m_title = "Changed";
    ASSERT_TRUE(m_view->SaveDocumentFile(path.c_str(), 1));
    ASSERT_NE(m_document->GetFrameOb(), nullptr);
    EXPECT_EQ(m_document->GetFrameOb()->m_title, CString("Written"));
    ASSERT_EQ(m_view->GetObjectList().GetSize(), 1);
    EXPECT_EQ(static_cast<CHyperOb*>(m_view->GetObjectList().GetAt(0))->m_name, CString("Own"));

    // A path that does not open: the file's name in lower case, in the current folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const std::string missing = (folder / "missing" / "Lower.ZAV").string();
    EXPECT_TRUE(m_view->SaveDocumentFile(missing.c_str(), 0));
    EXPECT_TRUE(std::filesystem::exists(folder / "lower.zav"));
    EXPECT_TRUE(m_view->SaveDocumentFile(missing.c_str(), 1));
    EXPECT_FALSE(m_view->SaveDocumentFile((folder / "missing" / "None.zav").c_str(), 1));
    std::filesystem::current_path(before);
}

// Every live view repaints what holds changed pictures: only such an object's area, none when
// nothing changed.
TEST_F(RunViewTest, RefreshAllViewsRepaintsTheObjectsWhosePicturesChanged)
{
    auto* changed = new CRecordingOb("Changed", RGB(255, 0, 0), CRect(10, 10, 50, 50));
    auto* still = new CRecordingOb("Still", RGB(0, 0, 255), CRect(200, 100, 260, 160));
    ASSERT_NE(Make({changed, still}), nullptr);
    changed->m_changedPicture = TRUE;
    struct SCase
    {
        BOOL changedPicture;
        BOOL repainted;
    };
    for (const SCase& c : {SCase{FALSE, FALSE}, SCase{TRUE, TRUE}}) {
        changed->m_changedPicture = c.changedPicture;
        ::ValidateRect(m_view->m_hWnd, nullptr);
        CHyperRunView::RefreshAllViews();
        CRect update;
        const BOOL pending = ::GetUpdateRect(m_view->m_hWnd, &update, FALSE);
        EXPECT_EQ(pending, c.repainted) << c.changedPicture;
        if (pending) {
            CRect common;
            EXPECT_TRUE(common.IntersectRect(update, CRect(10, 10, 50, 50))) << c.changedPicture;
            EXPECT_FALSE(update.PtInRect(CPoint(230, 130))) << c.changedPicture;
        }
    }
}

TEST_F(RunViewTest, TheAbortFlagAndCancelFollowTheRunState)
{
    ASSERT_NE(Make({}), nullptr);
    CHyperViewOb* page = m_view->GetPageObject();
    page->m_terminate.SetScriptText("Dim t");
    page->BindScripts();
    m_view->SetAbortFlag(FALSE);
    EXPECT_NO_THROW(m_view->ThrowIfAborted());
    m_view->SetAbortFlag(TRUE);
    m_view->SetAbortFlag(FALSE);
    EXPECT_THROW(m_view->ThrowIfAborted(), CNotSupportedException);
    // Cancelled after an abort: the Terminate script does not run.
    g_trail.clear();
    m_view->CancelRun();
    EXPECT_TRUE(Matching("script").empty());
    EXPECT_EQ(m_view->GetRunState(), CHyperRunView::RunAborted);
}

TEST_F(RunViewTest, CancelRunsTheTerminateScriptOnce)
{
    ASSERT_NE(Make({}, FALSE), nullptr);
    m_view->GetPageObject()->m_terminate.SetScriptText("Dim t");
    m_frame->InitialUpdateFrame(m_document, TRUE);
    g_trail.clear();
    m_view->CancelRun();
    m_view->CancelRun();
    EXPECT_EQ(Matching("script"), (Lines{"script Page1_Terminate"}));
    EXPECT_EQ(m_view->GetRunState(), CHyperRunView::RunCancelled);
}

TEST_F(RunViewTest, NamesIdsAndKinds)
{
    auto* a = new CRecordingOb("Tank", 0, CRect(0, 0, 10, 10));
    auto* b = new CRecordingOb("tank", 0, CRect(0, 0, 10, 10));
    auto* line = new CLineOb;
    line->m_name = "Pipe";
    ASSERT_NE(Make({a, b, line}, FALSE), nullptr);
    // Names differing in case are not the same name.
    EXPECT_TRUE(m_view->CheckUniqueNames());
    // Without an entry in the name map the first of either case answers.
    EXPECT_EQ(m_view->FindObject("TANK", nullptr), a);
    EXPECT_EQ(m_view->FindObject("tank", RUNTIME_CLASS(CRecordingOb)), a);
    m_view->SetObjectName("tank", b);
    EXPECT_EQ(m_view->FindObject("tank", nullptr), b);
    // The map's object of another class answers when nothing else does.
    m_view->SetObjectName("Valve", line);
    EXPECT_EQ(m_view->FindObject("Valve", RUNTIME_CLASS(CRecordingOb)), line);
    EXPECT_EQ(m_view->FindObject("Page1", nullptr), m_view->GetPageObject());
    EXPECT_EQ(m_view->FindObjectByName("Page1", nullptr), nullptr);
    EXPECT_EQ(m_view->FindObject("Frame1", nullptr), m_view->GetFrameOb());
    EXPECT_EQ(m_view->FindObject("none", nullptr), nullptr);
    EXPECT_FALSE(m_view->SetObjectNameEntry("", a));

    // A name twice fails the check, with each name reported once.
    CString reported;
    m_view->m_onDuplicateNames = [&reported](const CString& names) { reported = names; };
    b->m_name = "Tank";
    line->m_name = "Tank";
    EXPECT_FALSE(m_view->CheckUniqueNames());
    EXPECT_EQ(reported, " 'Tank'");
    EXPECT_FALSE(m_view->LoadScripts(TRUE));

    // Ids are drawn from 0x6F00, skipping those taken.
    m_view->SetNextCtrlId(CHyperRunView::kFirstControlId);
    m_view->GetControlIdMap().SetAt(0x6F01, b);
    EXPECT_EQ(m_view->AllocCtrlId(nullptr), 0u);
    EXPECT_EQ(m_view->AllocCtrlId(a), 0x6F00u);
    EXPECT_EQ(m_view->AllocCtrlId(a), 0x6F02u);

    // The kind map: the first kind of a class, -1 for a class without one.
    EXPECT_EQ(m_view->GetObjectClassId(line), 60450);
    EXPECT_EQ(m_view->GetObjectClassId(a), -1);

    // Ambient properties of hosted controls.
    VARIANT value;
    VariantInit(&value);
    m_view->GetPageObject()->m_color = RGB(1, 2, 3);
    ASSERT_TRUE(m_view->OnAmbientProperty(nullptr, DISPID_AMBIENT_BACKCOLOR, &value));
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, LONG(RGB(1, 2, 3)));
    m_view->EnableWindow(FALSE);
    ASSERT_TRUE(m_view->OnAmbientProperty(nullptr, DISPID_AMBIENT_USERMODE, &value));
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    EXPECT_TRUE(m_view->IsWindowEnabled());
}

// ---- Pixels

TEST_F(RunViewTest, TheFirstObjectLiesOnTopAndBufferedPaintsAsDirect)
{
    auto* top = new CRecordingOb("Top", RGB(255, 0, 0), CRect(10, 10, 60, 60));
    auto* below = new CRecordingOb("Below", RGB(0, 0, 255), CRect(40, 40, 100, 100));
    auto* outside = new CRecordingOb("Outside", RGB(0, 255, 0), CRect(1000, 1000, 1100, 1100));
    ASSERT_NE(Make({top, below, outside}), nullptr);
    m_view->GetPageObject()->m_color = RGB(200, 200, 0);
    g_trail.clear();
    const QImage direct = Paint(m_view, CSize(200, 150));
    EXPECT_EQ(At(direct, 50, 50), RGB(255, 0, 0));
    EXPECT_EQ(At(direct, 80, 80), RGB(0, 0, 255));
    // The page colour where no object is.
    EXPECT_EQ(At(direct, 150, 20), RGB(200, 200, 0));
    // Drawn last to first; the object outside the area not at all.
    EXPECT_EQ(Matching("draw"), (Lines{"draw Below", "draw Top"}));
    m_view->m_bufferedPaint = TRUE;
    const QImage buffered = Paint(m_view, CSize(200, 150));
    EXPECT_EQ(buffered, direct);
}

TEST_F(RunViewTest, TheUpdatePassDrawsWhatChangedInTheClientArea)
{
    auto* inside = new CRecordingOb("Inside", RGB(255, 0, 0), CRect(10, 10, 60, 60));
    auto* outside = new CRecordingOb("Outside", RGB(0, 255, 0), CRect(3000, 3000, 3100, 3100));
    auto* still = new CRecordingOb("Still", RGB(0, 0, 255), CRect(70, 10, 90, 60));
    still->m_changes = FALSE;
    ASSERT_NE(Make({inside, outside, still}), nullptr);
    g_trail.clear();
    EXPECT_TRUE(m_view->PumpData(FALSE));
    EXPECT_EQ(Matching("pump"), (Lines{"pump Still", "pump Outside", "pump Inside"}));
    EXPECT_EQ(Matching("draw"), (Lines{"draw Inside"}));

    // Redraw off: every object pumped, none drawn.
    g_trail.clear();
    m_view->EnableRedraw(FALSE);
    EXPECT_TRUE(m_view->PumpData(FALSE));
    EXPECT_EQ(Matching("pump").size(), 3u);
    EXPECT_TRUE(Matching("draw").empty());
    m_view->EnableRedraw(TRUE);

    // Suspended: 0, and nothing runs.
    g_trail.clear();
    m_view->SuspendPump(TRUE);
    EXPECT_FALSE(m_view->PumpData(FALSE));
    EXPECT_FALSE(m_view->ClearData());
    EXPECT_TRUE(g_trail.empty());
}

TEST_F(RunViewTest, AnObjectRepaintedAtOnceLeavesNothingOfItsOldLook)
{
    // A script's change repaints the object at once, through the view's own DC: the page's
    // colour goes under the area first, as a paint message would put it, so no pixel of the old
    // text, or of the place a panel left, stays on the screen.
    auto text = [](const char* name, const char* shown, int top) {
        auto* object = new CTextOb;
        object->m_name = name;
        object->m_text = shown;
        object->EnsureTransform()->m_rect = CRect(10, top, 150, top + 20);
        return object;
    };
    CTextOb* changing = text("Changing", "Waiting", 10);
    auto* panel = new CBorderOb;
    panel->m_name = "Panel";
    panel->m_backColor = RGB(255, 0, 0);
    panel->EnsureTransform()->m_rect = CRect(200, 10, 240, 50);
    ASSERT_NE(Make({changing, text("Started", "Started", 50), panel}), nullptr);
    m_frame->ShowWindow(SW_SHOW);
    m_view->UpdateWindow();
    QWidget* widget = WidgetFromHandle(m_view->m_hWnd);
    ASSERT_NE(widget, nullptr);

    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8("Started");
    EXPECT_EQ(InvokeByName(changing->GetIDispatch(FALSE), "Text", DISPATCH_PROPERTYPUT, {&value, 1}, nullptr),
              S_OK);
    VariantClear(&value);
    VARIANT moves[2];
    moves[0].vt = moves[1].vt = VT_I4;
    moves[0].lVal = 100;
    moves[1].lVal = 0;
    EXPECT_EQ(InvokeByName(panel->GetIDispatch(FALSE), "Move", DISPATCH_METHOD, moves, nullptr), S_OK);

    const QImage shown = widget->grab().toImage();
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 150; ++x)
            ASSERT_EQ(shown.pixel(x, y), shown.pixel(x, y + 40)) << x << "," << y;
    EXPECT_EQ(shown.pixel(220, 30), shown.pixel(180, 30));
    EXPECT_EQ(shown.pixel(320, 30) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(RunViewTest, AFailingPumpDataOrFormulaScriptClosesTheFormUnlocked)
{
    for (int formula = 0; formula < 2; ++formula) {
        SCOPED_TRACE(formula);
        g_trail.clear();
        if (m_frame != nullptr)
            m_frame->DestroyWindow();
        auto* object = new CRecordingOb("Rec1", RGB(255, 0, 0), CRect(10, 10, 60, 60));
        auto* text = new CTextRt;
        text->m_name = "Level";
        text->EnsureTransform()->m_rect = CRect(70, 10, 200, 60);
        if (formula)
            text->m_value.SetScriptText("Err.Raise 5");
        else
            object->m_pumpData.SetScriptText("Err.Raise 5");
        ASSERT_NE(Make({object, text}), nullptr);
        // The start's own pass failed: the form closes, the server unlocked.
        EXPECT_TRUE(m_view->IsClosing());
        EXPECT_EQ(m_server.m_depth, 0);
    }
}

TEST_F(RunViewTest, ZoomSteps)
{
    ASSERT_NE(Make({}, FALSE), nullptr);
    struct SCase
    {
        std::vector<int> list;
        int zoom;
        int in;
        int out;
    };
    const SCase cases[] = {
        {{100}, 50, 100, 100},
        {{25, 50, 100, 200, 400}, 100, 200, 50},
        {{25, 50, 100, 200, 400}, 75, 200, 25},
        {{25, 50, 100, 200, 400}, 500, 400, 200},
        {{25, 50, 100, 200, 400}, 10, 50, 25},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.zoom);
        m_view->m_zoomList = c.list;
        EXPECT_EQ(m_view->NextZoomIn(c.zoom), c.in);
        EXPECT_EQ(m_view->NextZoomOut(c.zoom), c.out);
    }

    struct SMax
    {
        LONG width;
        LONG height;
        int max;
    };
    const SMax pages[] = {
        {20000, 1000, 150}, // 163 down to a multiple of 25
        {10000, 500, 300},  // 327 down to a multiple of 50
        {6000, 6000, 500},  // 546 down to a multiple of 100
        {650, 800, 800},    // the list's last
        {0, 0, 800},        // a page of no size counts as 1
    };
    m_view->m_zoomList = {25, 50, 100, 200, 400, 800};
    for (const SMax& p : pages) {
        SCOPED_TRACE(p.width);
        m_view->GetPageObject()->m_scrollWidth = p.width;
        m_view->GetPageObject()->m_scrollHeight = p.height;
        EXPECT_EQ(m_view->MaxZoom(), p.max);
    }
    EXPECT_EQ(m_view->MinZoom(), 25);

    // A grid step of 0 in a form counts as 1.
    m_view->m_record.m_grid = 0;
    m_view->GetPageObject()->m_scrollBars = 1;
    m_view->ScaleToPage(300, 200);
    EXPECT_EQ(m_view->GetTotalSize(), CSize(300, 200));
}

// A group is the objects of one group index: the one that carries the group's record names it
// for scripts. A record left on an object outside any group (negative index) names nothing.
TEST_F(RunViewTest, GroupedObjectsAreThoseOfAGroupIndexAndScriptsReachTheirGroups)
{
    auto text = [](const char* name, LONG groupIndex, const char* groupName) {
        auto* object = new CTextOb;
        object->m_name = name;
        object->m_text = "shut";
        object->m_groupIndex = groupIndex;
        object->EnsureTransform()->m_rect = CRect(10, 10, 60, 30);
        if (groupName != nullptr) {
            auto* group = new CGroupInfo;
            group->m_groupId = groupIndex;
            group->m_code = groupName;
            object->SetGroupInfo(group);
        }
        return object;
    };
    CTextOb* inlet = text("Inlet", 1, "Valves");
    CTextOb* loose = text("Loose", -1, "Stale");
    CTextOb* outlet = text("Outlet", 1, nullptr);
    CTextOb* pump = text("Pump", 0, "Pumps");
    ASSERT_NE(Make({inlet, loose, outlet, pump}, FALSE), nullptr);
    CObArray grouped;
    grouped.Add(loose);
    EXPECT_EQ(m_view->GetGroupedObjects(grouped), 4) << "appended to what the array held";
    ASSERT_EQ(grouped.GetSize(), 4);
    EXPECT_EQ(grouped[1], inlet);
    EXPECT_EQ(grouped[2], outlet);
    EXPECT_EQ(grouped[3], pump);

    m_view->GetPageObject()->m_initialize.SetScriptText("View.Valves.Text = \"open\"\nPumps.Text = \"on\"");
    loose->m_click.SetScriptText("View.Stale.Text = \"open\"");
    std::vector<CScriptErrorReport> reports;
    m_view->m_onScriptError = [&reports](const CScriptErrorReport& report) { reports.push_back(report); };
    m_frame->InitialUpdateFrame(m_document, TRUE);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(inlet->m_text, "open");
    EXPECT_EQ(outlet->m_text, "open");
    EXPECT_EQ(pump->m_text, "on");
    EXPECT_EQ(m_view->GetProgram()->GetDeclarationMap().count("Stale"), 0u);
    loose->OnClick();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(loose->m_text, "shut");
}

TEST_F(RunViewTest, ThePageRectAndObjectsKeptInIt)
{
    auto* left = new CRecordingOb("Left", 0, CRect(0, 0, 10, 10));
    auto* right = new CRecordingOb("Right", 0, CRect(0, 0, 10, 10));
    ASSERT_NE(Make({left, right}, FALSE), nullptr);
    CHyperViewOb* page = m_view->GetPageObject();
    page->m_scrollBars = 1;
    page->m_scrollWidth = 300;
    page->m_scrollHeight = 200;
    CRect rect;
    m_view->GetPageRect(rect, TRUE);
    EXPECT_EQ(rect, CRect(10, 10, 290, 190));

    // Over the left edge together: both move right by the overshoot.
    left->SetRect(CRect(0, 20, 40, 40));
    right->SetRect(CRect(50, 20, 90, 40));
    EXPECT_TRUE(m_view->KeepObjectsInPage({left, right}));
    CRect place;
    left->GetDeviceRect(place, nullptr);
    EXPECT_EQ(place, CRect(10, 20, 50, 40));
    right->GetDeviceRect(place, nullptr);
    EXPECT_EQ(place, CRect(60, 20, 100, 40));
    // Over both edges: each comes in by itself.
    left->SetRect(CRect(0, 20, 40, 40));
    right->SetRect(CRect(270, 180, 310, 220));
    EXPECT_TRUE(m_view->KeepObjectsInPage({left, right}));
    left->GetDeviceRect(place, nullptr);
    EXPECT_EQ(place.TopLeft(), CPoint(10, 10));
    right->GetDeviceRect(place, nullptr);
    EXPECT_EQ(place.BottomRight(), CPoint(290, 190));
    EXPECT_FALSE(m_view->KeepObjectsInPage({left, right}));
}

// Moved back into the page, objects show at their new place at once, and the lines tied to
// them stay on their anchors: a line tied to a moved object follows it, and a line that moved
// itself goes back onto the anchor its tie names.
TEST_F(RunViewTest, ObjectsKeptInThePageRepaintAndTheLinesTiedToThemFollow)
{
    auto box = [](const char* name, COLORREF colour, CRect place, int anchorCode) {
        auto* object = new CBorderOb;
        object->m_name = name;
        object->m_backColor = colour;
        object->EnsureTransform()->m_rect = place;
        auto* anchor = new CAnchorOb;
        anchor->m_id = 0;
        anchor->m_code = anchorCode;
        anchor->m_startTies = anchor->m_endTies = 1;
        object->m_anchors.m_list.Add(anchor);
        return object;
    };
    // A flat line from its middle left (the start) to its middle right, the end given tied.
    auto line = [](const char* name, CRect place, int end, const char* tiedTo) {
        auto* object = new CLineOb;
        object->m_name = name;
        object->EnsureTransform()->m_rect = place;
        object->m_ties.m_orientation = 6;
        object->m_ties.m_reversed = 0;
        object->m_ties.m_ties[end].m_object = tiedTo;
        object->m_ties.m_ties[end].m_anchorId = 0;
        return object;
    };
    // The tank sticks out left of the page; the pipe starts at its right middle. The feed ends
    // at the valve's left middle and sticks out left of the page itself.
    CBorderOb* tank = box("Tank", RGB(255, 0, 0), CRect(-30, 60, 30, 100), REF_MIDDLERIGHT);
    CLineOb* pipe = line("Pipe", CRect(30, 80, 150, 81), 0, "Tank");
    CLineOb* feed = line("Feed", CRect(-20, 140, 200, 141), 1, "Valve");
    CBorderOb* valve = box("Valve", RGB(0, 0, 255), CRect(200, 130, 240, 150), REF_MIDDLELEFT);
    ASSERT_NE(Make({tank, pipe, feed, valve}), nullptr);
    CHyperViewOb* page = m_view->GetPageObject();
    page->m_scrollBars = 1;
    page->m_scrollWidth = 300;
    page->m_scrollHeight = 200;
    m_frame->ShowWindow(SW_SHOW);
    m_view->UpdateWindow();
    QWidget* widget = WidgetFromHandle(m_view->m_hWnd);
    ASSERT_NE(widget, nullptr);
    const QRgb paper = widget->grab().toImage().pixel(280, 30);
    auto ends = [](CLineOb* object) {
        CPoint first, second;
        object->GetEnds(first, second);
        return std::make_pair(first, second);
    };

    // The tank comes 40 right, into the page's margin; the pipe's start comes with it.
    EXPECT_TRUE(m_view->KeepObjectsInPage({tank}));
    EXPECT_EQ(CRect(tank->EnsureTransform()->m_rect), CRect(10, 60, 70, 100));
    EXPECT_EQ(ends(pipe), std::make_pair(CPoint(70, 80), CPoint(150, 80)));
    QImage shown = widget->grab().toImage();
    EXPECT_EQ(shown.pixel(60, 70) & 0xFFFFFF, 0xFF0000u) << "the tank at its new place";
    EXPECT_EQ(shown.pixel(5, 70), paper) << "nothing left where it stuck out";

    // The feed comes 30 right, but its end stays at the valve.
    EXPECT_TRUE(m_view->KeepObjectsInPage({feed}));
    EXPECT_EQ(ends(feed), std::make_pair(CPoint(10, 140), CPoint(200, 140)));
    EXPECT_EQ(CRect(valve->EnsureTransform()->m_rect), CRect(200, 130, 240, 150));
    shown = widget->grab().toImage();
    EXPECT_EQ(shown.pixel(220, 140) & 0xFFFFFF, 0x0000FFu) << "no line over the valve";
    EXPECT_FALSE(m_view->KeepObjectsInPage({tank, pipe, feed, valve}));

    // Moved together, the tank and its pipe stay tied; the refresh walks the view's objects
    // when no move is under way.
    tank->SetRect(CRect(240, 60, 300, 100));
    pipe->SetRect(CRect(300, 80, 380, 81));
    EXPECT_TRUE(m_view->KeepObjectsInPage({tank, pipe}));
    EXPECT_EQ(CRect(tank->EnsureTransform()->m_rect), CRect(150, 60, 210, 100));
    EXPECT_EQ(ends(pipe), std::make_pair(CPoint(210, 80), CPoint(290, 80)));
    tank->SetRect(CRect(100, 60, 160, 100));
    m_view->RefreshAttributeLists(2);
    EXPECT_EQ(ends(pipe).first, CPoint(210, 80)) << "the pipe's tank is before the start";
    m_view->RefreshAttributeLists(0);
    EXPECT_EQ(ends(pipe).first, CPoint(160, 80));
}

TEST_F(RunViewTest, PrintingWithAUserScaleOfTwoPrintsTwiceTheSize)
{
    auto* object = new CRecordingOb("Box", RGB(255, 0, 0), CRect(10, 10, 110, 60));
    ASSERT_NE(Make({object}), nullptr);
    QTemporaryDir folder;
    auto printedWidth = [&](double* scale) {
        const std::string output = folder.filePath("form.pdf").toStdString();
        CPrintInfo info;
        info.m_bDirect = TRUE;
        info.m_pPD->m_strOutput = output.c_str();
        info.m_pPD->m_devMode.dmFields = DM_PRINTQUALITY;
        info.m_pPD->m_devMode.dmPrintQuality = 100;
        info.m_lpUserData = scale;
        EXPECT_TRUE(m_view->DoPreparePrinting(&info));
        CDC dc;
        dc.Attach(info.m_pPD->GetPrinterDC());
        dc.m_bPrinting = TRUE;
        DOCINFOA docInfo{sizeof docInfo, "form", output.c_str(), nullptr, 0};
        EXPECT_GT(dc.StartDoc(&docInfo), 0);
        dc.StartPage();
        m_view->OnPrepareDC(&dc, &info);
        m_view->OnPrint(&dc, &info);
        // The red run along a row through the box, in printer pixels.
        CPoint probe(20, 20);
        dc.LPtoDP(&probe);
        int width = 0;
        dc.SaveDC();
        dc.SetMapMode(MM_TEXT);
        dc.SetViewportOrg(0, 0);
        for (int x = 0; x < 2000; ++x)
            width += dc.GetPixel(x, probe.y) == RGB(255, 0, 0);
        dc.RestoreDC(-1);
        dc.EndPage();
        dc.EndDoc();
        dc.Detach();
        std::ifstream pdf(output, std::ios::binary);
        EXPECT_TRUE(pdf.good());
        return width;
    };
    const int plain = printedWidth(nullptr);
    double two = 2.0;
    const int doubled = printedWidth(&two);
    EXPECT_GT(plain, 50);
    EXPECT_NEAR(doubled, 2 * plain, 2);
}

// ---- The update pass and the exchange

TEST_F(RunViewTest, ClearDataClearsTheRecordedArraysAndReportsObjectsThatHadData)
{
    auto* empty = new CRecordingOb("Empty", 0, CRect(0, 0, 10, 10));
    auto* full = new CRecordingOb("Full", 0, CRect(0, 0, 10, 10));
    auto* recorded = new CVarDoubleArray;
    recorded->Configure(10, 0, [](IHyperServer*) { return 1; });
    m_server.AddVariable(recorded, 7, 0, LONGLONG(-1), nullptr);
    recorded->SetDouble(1.5);
    recorded->SetDouble(2.5);
    ASSERT_EQ(recorded->GetSamples().size(), 2u);
    ASSERT_NE(Make({empty, full}), nullptr);
    g_trail.clear();
    // No object has data: the arrays are cleared all the same.
    EXPECT_FALSE(m_view->ClearData());
    EXPECT_TRUE(recorded->GetSamples().empty());
    EXPECT_EQ(Matching("clear"), (Lines{"clear Empty", "clear Full"}));
    full->m_hasData = TRUE;
    EXPECT_TRUE(m_view->ClearData());
}

TEST_F(RunViewTest, GUIEventBindsEveryObjectAgainAndChangesWhileBusyAreIgnored)
{
    auto* a = new CRecordingOb("A", 0, CRect(0, 0, 10, 10));
    auto* b = new CRecordingOb("B", 0, CRect(0, 0, 10, 10));
    a->m_visible.SetScriptText("Visible = False");
    ASSERT_NE(Make({a, b}), nullptr);
    g_trail.clear();
    m_view->GUIEvent(0);
    EXPECT_EQ(Matching("bind"), (Lines{"bind A", "bind B"}));
    EXPECT_EQ(Matching("script A_Visible").size(), 1u);
    EXPECT_FALSE(m_view->IsBusy());
    EXPECT_EQ(m_server.m_depth, 0);

    g_trail.clear();
    a->m_click.SetScriptText("Dim c");
    m_view->SetBusy(TRUE);
    m_view->OnObjectChanged(a);
    EXPECT_TRUE(g_trail.empty());
    EXPECT_FALSE(m_view->IsModified());
    m_view->SetBusy(FALSE);
    m_view->GetPageObject()->m_autoRecord = 0;
    m_view->OnObjectChanged(a);
    EXPECT_TRUE(m_view->IsModified());
}

TEST_F(RunViewTest, AFormReadByTheDocumentRunsInItsFrameShowingABoundValue)
{
    auto* value = new CVarDouble;
    m_server.AddVariable(value, 5, 0, LONGLONG(-1), nullptr);
    value->SetDouble(42.5);

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CHyperFrameOb frame;
        frame.m_name = "Frame1";
        ar << frame.m_name;
        ar.WriteObject(&frame);
        CViewRecord record;
        auto* text = new CTextRt;
        text->m_name = "Level";
        text->m_value.SetText(5, "");
        text->m_backColor = RGB(255, 255, 255);
        text->EnsureTransform()->m_rect = CRect(10, 10, 200, 60);
        record.m_objects.Add(text);
        record.m_page = std::make_unique<CHyperViewOb>();
        record.Write(ar);
        ar.Close();
    }
    file.SeekToBegin();
    ASSERT_NE(Make({}, FALSE), nullptr);
    {
        CArchive ar(&file, CArchive::load);
        m_document->Serialize(ar);
    }
    ASSERT_EQ(m_view->GetObjectList().GetSize(), 1);
    m_frame->InitialUpdateFrame(m_document, TRUE);
    auto* text = dynamic_cast<CTextRt*>(m_view->FindObjectByName("Level", nullptr));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->m_text, "42.5");
    value->SetDouble(7.25);
    m_view->PumpData(FALSE);
    EXPECT_EQ(text->m_text, "7.25");

    // The same body read again into the running view: the form ends first, then runs anew.
    m_document->DeleteContents();
    EXPECT_EQ(m_view->GetObjectList().GetSize(), 0);
    EXPECT_EQ(m_view->GetNameMap().GetCount(), 0);
    file.SeekToBegin();
    {
        CArchive ar(&file, CArchive::load);
        m_document->Serialize(ar);
    }
    m_view->OnInitialUpdate();
    text = dynamic_cast<CTextRt*>(m_view->FindObjectByName("Level", nullptr));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->m_text, "7.25");
}

// The frame's local list is the form's own variables: made in the server when the form starts
// (its objects bind them by relative id), gone when it ends, so a server that outlives the form
// (the viewer's, one for every form) keeps nothing of it and the next form gets the same ids.
TEST_F(RunViewTest, AFormsLocalVariablesExistWhileItRuns)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CHyperFrameOb frame;
        frame.m_name = "Frame1";
        for (const char* name : {"Count", "Level"}) {
            auto* local = new CLocalOb;
            local->m_id = LONG(frame.m_localLists.GetSize());
            local->m_type = local->m_id == 0 ? VARTYPE_LONG : VARTYPE_DOUBLE;
            local->m_name = name;
            local->m_value = local->m_id == 0 ? "40" : "2.5";
            frame.m_localLists.Add(local);
        }
        ar << frame.m_name;
        ar.WriteObject(&frame);
        CViewRecord record;
        auto* text = new CTextRt;
        text->m_name = "Shown";
        text->m_value.SetText(0xFF01, "");
        text->EnsureTransform()->m_rect = CRect(10, 10, 200, 60);
        record.m_objects.Add(text);
        record.m_page = std::make_unique<CHyperViewOb>();
        record.Write(ar);
        ar.Close();
    }
    ASSERT_NE(Make({}, FALSE), nullptr);
    const size_t before = m_server.GetVariables().size();
    UINT base = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        file.SeekToBegin();
        {
            CArchive ar(&file, CArchive::load);
            m_document->Serialize(ar);
        }
        if (run == 0)
            m_frame->InitialUpdateFrame(m_document, TRUE);
        else
            m_view->OnInitialUpdate();
        const UINT started = m_document->GetFrameOb()->GetVariableBase();
        EXPECT_GE(started, 0x8000u);
        EXPECT_TRUE(run == 0 || started == base) << started << " after " << base;
        base = started;
        EXPECT_EQ(m_server.GetVariables().size(), before + 2);
        IVarGet* count = m_server.FindVariable(0xFF00, base);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->GetLong(), 40);
        auto* text = dynamic_cast<CTextRt*>(m_view->FindObjectByName("Shown", nullptr));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->m_text, "2.5");
        m_document->DeleteContents();
        EXPECT_EQ(m_server.GetVariables().size(), before);
        EXPECT_EQ(m_server.FindVariable(0xFF00, base), nullptr);
    }
}

} // namespace

// ---- Control windows

namespace {

int* g_lockDepth = nullptr;

// A window-backed object with a plain child window, whose exchange answers what the test says.
class CExchangeOb : public CTestWindowOb
{
public:
    explicit CExchangeOb(const char* name, LONG mask = 0) : CTestWindowOb(name, CRect(10, 10, 60, 30))
    {
        m_mask = mask;
    }
    BOOL ExchangeData(CDataExchange*) override
    {
        g_trail.push_back("exchange " + std::string(m_name));
        if (m_invalid)
            AfxThrowUserException();
        return TRUE;
    }
    LONG RefreshState(CDataExchange* dx) override
    {
        if (!dx->m_bSaveAndValidate)
            return 0;
        g_trail.push_back("refresh " + std::string(m_name));
        if (!m_refuse)
            return m_mask;
        RefuseValue();
        return 0;
    }
    void Execute(UINT id, LPARAM code) override
    {
        if (m_closeAndWait) {
            // A script that ends the form, then shows a message box, whose loop dispatches
            // what was posted.
            GetOwner()->CloseForm();
            MSG msg;
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageA(&msg);
        }
        g_trail.push_back("execute " + std::string(m_name) + " " +
                          std::to_string(id == UINT(GetCtrlWindow()->GetDlgCtrlID())) + " " +
                          std::to_string(code) + " locked " + std::to_string(*g_lockDepth));
    }

    LONG m_mask = 0;
    BOOL m_invalid = FALSE;
    BOOL m_refuse = FALSE;
    BOOL m_closeAndWait = FALSE;
};

} // namespace

class RunViewControls : public RunViewTest
{
protected:
    RunViewControls() { g_lockDepth = &m_server.m_depth; }
    void MakeControls()
    {
        m_a = new CExchangeOb("A", 1 | 4);
        m_b = new CExchangeOb("B", 4);
        m_c = new CExchangeOb("C");
        ASSERT_NE(Make({m_a, m_b, m_c}), nullptr);
        ASSERT_NE(m_a->Window(), nullptr);
        ASSERT_NE(m_c->Window(), nullptr);
    }
    CExchangeOb* m_a = nullptr;
    CExchangeOb* m_b = nullptr;
    CExchangeOb* m_c = nullptr;
};

TEST_F(RunViewControls, RecordExchangesLastToFirstAndStoresEachGroupOnce)
{
    MakeControls();
    g_trail.clear();
    m_view->SetModified(TRUE);
    EXPECT_TRUE(m_view->Record(FALSE));
    EXPECT_EQ(Matching("exchange"), (Lines{"exchange C", "exchange B", "exchange A"}));
    EXPECT_EQ(Matching("store"), (Lines{"store 1 0", "store 4 0"}));
    EXPECT_FALSE(m_view->IsModified());
    EXPECT_EQ(m_server.m_depth, 0);
}

// A control whose store mask reads as an error: the frame's host hears it once per record; a
// good record tells it nothing.
TEST_F(RunViewControls, AStoreMaskThatReadsAsAnErrorIsToldToTheFrame)
{
    struct SCase
    {
        LONG mask;
        Lines heard;
    };
    const SCase cases[] = {{-1, {"frame exchange error"}}, {4, {}}};
    for (const SCase& c : cases) {
        if (m_frame != nullptr && ::IsWindow(m_frame->m_hWnd))
            m_frame->DestroyWindow();
        auto* checked = new CExchangeOb("Checked", c.mask);
        auto* good = new CExchangeOb("Good", 1);
        ASSERT_NE(Make({checked, good}), nullptr);
        CRecordingFrameHost host;
        m_document->GetFrameOb()->SetHost(&host);
        g_trail.clear();
        m_view->SetModified(TRUE);
        m_view->Record(FALSE);
        EXPECT_EQ(Matching("frame"), c.heard) << c.mask;
        // The good control's group is stored all the same.
        EXPECT_FALSE(Matching("store 1").empty()) << c.mask;
        m_document->GetFrameOb()->SetHost(nullptr);
    }
}

TEST_F(RunViewControls, AFailedValidationKeepsTheFocusOnItsControl)
{
    MakeControls();
    m_b->m_invalid = TRUE;
    ::SetFocus(m_a->Window());
    g_trail.clear();
    EXPECT_FALSE(m_view->Record(TRUE));
    EXPECT_EQ(::GetFocus(), m_b->Window());
    // Nothing was stored, and the exchange ended at the failing control.
    EXPECT_TRUE(Matching("store").empty());
    EXPECT_EQ(Matching("exchange"), (Lines{"exchange C", "exchange B"}));
    EXPECT_FALSE(m_view->IsBusy());
    EXPECT_EQ(m_server.m_depth, 0);
}

// What the exchange validated may still be refused by a variable, or a group's file may not be
// written: the record fails all the same, the operator is told, and the form stays modified.
TEST_F(RunViewControls, ARefusedValueOrAFailedStoreFailsTheRecordAndKeepsTheFormModified)
{
    MakeControls();
    std::vector<std::string> boxes;
    const ModalLoopHook previous = SetModalLoopHook([&boxes](const SModalLoop& loop) -> INT_PTR {
        boxes.push_back(loop.text);
        return IDOK;
    });
    struct SCase
    {
        const char* title;
        bool refuse;
        DWORD unwritable;
        const char* box;
        Lines stores;
    };
    const SCase cases[] = {
        {"B's value refused",
         true,
         0,
         "This value cannot be taken: nothing was written. Correct it and enter it again.",
         {}},
        {"group 4 cannot be written",
         false,
         4,
         "The form's values could not be saved. They are kept: record again.",
         {"store 1 0", "store 4 0"}},
        {"both taken", false, 0, "", {"store 1 0", "store 4 0"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        m_b->m_refuse = c.refuse;
        m_server.m_unwritable = c.unwritable;
        ::SetFocus(m_c->Window());
        m_view->SetModified(TRUE);
        g_trail.clear();
        boxes.clear();
        const bool taken = *c.box == '\0';
        EXPECT_EQ(bool(m_view->Record(TRUE)), taken);
        // Every control was refreshed; only a refusal keeps every group from being stored.
        EXPECT_EQ(Matching("refresh"), (Lines{"refresh C", "refresh B", "refresh A"}));
        EXPECT_EQ(Matching("store"), c.stores);
        EXPECT_EQ(boxes, taken ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(bool(m_view->IsModified()), !taken);
        // The operator is sent back to the control whose value was refused.
        EXPECT_EQ(::GetFocus(), c.refuse ? m_b->Window() : m_c->Window());
        EXPECT_FALSE(m_view->IsBusy());
        EXPECT_EQ(m_server.m_depth, 0);
    }
    SetModalLoopHook(previous);
}

TEST_F(RunViewControls, FocusMovesAlongTheControlsAndSkipsDisabledOnes)
{
    MakeControls();
    // The start put the focus on the last control: the first in the tab order.
    EXPECT_EQ(::GetFocus(), m_c->Window());
    // Tab from an edit steps back in the list, Shift+Tab on, wrapping.
    m_view->SendMessage(WM_HYPER_MOVEFOCUS, 0, 0);
    EXPECT_EQ(::GetFocus(), m_b->Window());
    ::EnableWindow(m_a->Window(), FALSE);
    m_view->SendMessage(WM_HYPER_MOVEFOCUS, 0, 0);
    EXPECT_EQ(::GetFocus(), m_c->Window());
    m_view->SendMessage(WM_HYPER_MOVEFOCUS, 1, 0);
    EXPECT_EQ(::GetFocus(), m_b->Window());
    // With every control disabled the focus stays where it was.
    ::EnableWindow(m_b->Window(), FALSE);
    ::EnableWindow(m_c->Window(), FALSE);
    ::SetFocus(m_view->m_hWnd);
    EXPECT_EQ(m_view->FocusNext(-1, 0), 3);
    EXPECT_EQ(::GetFocus(), m_view->m_hWnd);
}

TEST_F(RunViewControls, NotificationsReachTheirObjectUnderTheLockUntilTheRunIsCancelled)
{
    MakeControls();
    g_trail.clear();
    const int id = ::GetDlgCtrlID(m_b->Window());
    m_view->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(m_b->Window()));
    EXPECT_EQ(Matching("execute"), (Lines{"execute B 1 0 locked 1"}));
    // A command from the view's id range that no object holds is swallowed.
    EXPECT_TRUE(m_view->OnCommand(MAKEWPARAM(0x6F10, 0), LPARAM(m_b->Window())));
    // Busy or cancelled, nothing is forwarded.
    g_trail.clear();
    m_view->SetBusy(TRUE);
    m_view->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(m_b->Window()));
    m_view->SetBusy(FALSE);
    m_view->CancelRun();
    m_view->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(m_b->Window()));
    EXPECT_TRUE(Matching("execute").empty());
}

TEST_F(RunViewControls, AFormEndedFromItsOwnScriptEndsWhenTheScriptReturns)
{
    MakeControls();
    m_b->m_closeAndWait = TRUE;
    int closed = 0;
    m_view->m_onFormClosed = [&closed] { ++closed; };
    g_trail.clear();
    const int id = ::GetDlgCtrlID(m_b->Window());
    m_view->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(m_b->Window()));
    // The object lived through its own action.
    EXPECT_EQ(Matching("execute").size(), 1u);
    EXPECT_EQ(closed, 0);
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageA(&msg);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(m_view->GetObjectList().GetSize(), 0);
}

TEST_F(RunViewTest, PassesThatScriptsStartFromInsideThemselvesEndWithAReport)
{
    struct SCase
    {
        const char* name;
        const char* pump;
        const char* visible;
    };
    const SCase cases[] = {
        {"update pass", "Page1.PumpData", nullptr},
        {"GUI event", nullptr, "Page1.GUIEvent\nVisible = True"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_trail.clear();
        if (m_frame != nullptr)
            m_frame->DestroyWindow();
        auto* object = new CRecordingOb("Rec1", RGB(255, 0, 0), CRect(10, 10, 50, 50));
        if (c.pump)
            object->m_pumpData.SetScriptText(c.pump);
        if (c.visible)
            object->m_visible.SetScriptText(c.visible);
        ASSERT_NE(Make({object}, FALSE), nullptr);
        std::vector<CScriptErrorReport> reports;
        m_view->m_onScriptError = [&reports](const CScriptErrorReport& report) { reports.push_back(report); };
        m_frame->InitialUpdateFrame(m_document, TRUE);
        if (c.visible)
            m_view->GUIEvent(0);
        EXPECT_TRUE(m_view->IsClosing());
        EXPECT_FALSE(reports.empty());
        EXPECT_EQ(m_server.m_depth, 0);
        EXPECT_FALSE(m_view->IsBusy());
    }
}
