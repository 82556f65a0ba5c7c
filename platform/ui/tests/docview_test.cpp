// Documents and views: command routing and update handlers, the modified flag and SaveModified,
// open and save through an archive (failures lose nothing), UpdateAllViews, scroll sizes and
// the scroll position in OnPrepareDC, a frame with its pane, the recent-file list, the wait
// cursor, and printing a view to a PDF file.
#include "uitest.h"

#include "ui/frame.h"
#include "ui/menu.h"
#include "ui/modal.h"
#include "ui/print.h"
#include "ui/winthread.h"

#include "archive/exceptions.h"
#include "base/modalobserver.h"

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// Who handled the commands, in order.
std::vector<std::string> g_trail;

enum : UINT {
    ID_BOTH = 100,   // the view and the document: the view has it
    ID_DOC = 101,    // the document only
    ID_FRAME = 102,  // the frame only
    ID_APP = 103,    // the application only
    ID_NONE = 104,   // nobody
    ID_ROUTED = 105, // the view's update handler lets the document answer
};

// ---- A document of numbers, its frame, view and application -------------------------------

class CNumbersDoc : public CDocument
{
    DECLARE_DYNCREATE(CNumbersDoc)

public:
    CNumbersDoc() { ++s_live; }
    ~CNumbersDoc() override { --s_live; }

    static inline int s_live = 0;
    std::vector<LONG> numbers;
    bool failStore = false; // the save breaks after the first number

    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << DWORD(numbers.size());
            for (LONG number : numbers) {
                ar << number;
                if (failStore)
                    AfxThrowFileException(CFileException::diskFull);
            }
            return;
        }
        DWORD count = 0;
        ar >> count;
        if (count > 1000)
            AfxThrowArchiveException(CArchiveException::badIndex);
        for (DWORD index = 0; index < count; ++index) {
            LONG number = 0;
            ar >> number;
            numbers.push_back(number);
        }
    }
    void DeleteContents() override { numbers.clear(); }

protected:
    afx_msg void OnBoth() { g_trail.push_back("doc both"); }
    afx_msg void OnDoc() { g_trail.push_back("doc"); }
    afx_msg void OnUpdateDoc(CCmdUI* ui) { ui->Enable(!numbers.empty()); }
    afx_msg void OnUpdateRouted(CCmdUI* ui)
    {
        ui->Enable(TRUE);
        ui->SetCheck(1);
    }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CNumbersDoc, CDocument)

BEGIN_MESSAGE_MAP(CNumbersDoc, CDocument)
ON_COMMAND(ID_BOTH, &CNumbersDoc::OnBoth)
ON_COMMAND(ID_DOC, &CNumbersDoc::OnDoc)
ON_UPDATE_COMMAND_UI(ID_DOC, &CNumbersDoc::OnUpdateDoc)
ON_UPDATE_COMMAND_UI(ID_ROUTED, &CNumbersDoc::OnUpdateRouted)
END_MESSAGE_MAP()

// Draws a blue 10x10 square at the origin and a red one at (300, 40) on white.
class CNumbersView : public CScrollView
{
    DECLARE_DYNCREATE(CNumbersView)

public:
    struct SUpdate
    {
        CView* sender;
        LPARAM hint;
        CObject* object;
    };
    int initialUpdates = 0;
    std::vector<SUpdate> updates;
    std::vector<std::string> activations;
    std::vector<UINT> printed;
    UINT pages = 0; // the page count the view gives the print job (0: none)

    CNumbersDoc* GetDocument() const { return static_cast<CNumbersDoc*>(m_pDocument); }

    void OnDraw(CDC* dc) override
    {
        CRect all(0, 0, 2000, 2000);
        dc->FillSolidRect(&all, RGB(255, 255, 255));
        dc->FillSolidRect(0, 0, 10, 10, RGB(0, 0, 255));
        dc->FillSolidRect(300, 40, 20, 20, RGB(255, 0, 0));
    }
    void OnInitialUpdate() override
    {
        ++initialUpdates;
        CScrollView::OnInitialUpdate();
    }
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override
    {
        updates.push_back({sender, hint, object});
        CScrollView::OnUpdate(sender, hint, object);
    }
    void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override
    {
        activations.push_back(std::string(activate ? "on" : "off") +
                              (activated == this ? " self" : " other") +
                              (deactivated == this ? " from self"
                               : deactivated       ? " from other"
                                                   : " from none"));
        CScrollView::OnActivateView(activate, activated, deactivated);
    }
    BOOL OnPreparePrinting(CPrintInfo* info) override
    {
        if (pages)
            info->SetMaxPage(pages);
        // A4 at 100 dpi: pages of fewer pixels make the tests quicker.
        info->m_pPD->m_devMode.dmFields = DM_PRINTQUALITY;
        info->m_pPD->m_devMode.dmPrintQuality = 100;
        return DoPreparePrinting(info);
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override
    {
        printed.push_back(info->m_nCurPage);
        CScrollView::OnPrint(dc, info);
    }

protected:
    afx_msg void OnBoth() { g_trail.push_back("view both"); }
    afx_msg void OnUpdateBoth(CCmdUI* ui) { ui->Enable(FALSE); }
    afx_msg void OnUpdateRouted(CCmdUI* ui) { ui->ContinueRouting(); }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CNumbersView, CScrollView)

BEGIN_MESSAGE_MAP(CNumbersView, CScrollView)
ON_COMMAND(ID_BOTH, &CNumbersView::OnBoth)
ON_UPDATE_COMMAND_UI(ID_BOTH, &CNumbersView::OnUpdateBoth)
ON_UPDATE_COMMAND_UI(ID_ROUTED, &CNumbersView::OnUpdateRouted)
END_MESSAGE_MAP()

// A view whose scrolled area is always its client area (as a page that is not scaled): its
// WM_SIZE sets the sizes while the bars are being laid out.
class CFollowingView : public CNumbersView
{
    DECLARE_DYNCREATE(CFollowingView)

protected:
    afx_msg void OnSize(UINT type, int cx, int cy)
    {
        SetScrollSizes(MM_TEXT, CSize(cx, cy));
        CNumbersView::OnSize(type, cx, cy);
    }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CFollowingView, CNumbersView)

BEGIN_MESSAGE_MAP(CFollowingView, CNumbersView)
ON_WM_SIZE()
END_MESSAGE_MAP()

class CNumbersFrame : public CFrameWnd
{
    DECLARE_DYNCREATE(CNumbersFrame)

protected:
    afx_msg void OnFrame() { g_trail.push_back("frame"); }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CNumbersFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CNumbersFrame, CFrameWnd)
ON_COMMAND(ID_FRAME, &CNumbersFrame::OnFrame)
END_MESSAGE_MAP()

class CNumbersApp : public CWinApp
{
public:
    CNumbersApp() : CWinApp("Numbers")
    {
        SetRegistryKey("Quorix Tests");
        AddDocTemplate(new CSingleDocTemplate(1, RUNTIME_CLASS(CNumbersDoc), RUNTIME_CLASS(CNumbersFrame),
                                              RUNTIME_CLASS(CNumbersView)));
    }

protected:
    afx_msg void OnApp() { g_trail.push_back("app"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNumbersApp, CWinApp)
ON_COMMAND(ID_APP, &CNumbersApp::OnApp)
END_MESSAGE_MAP()

// The state an update handler gave a command.
class CRecordingCmdUI : public CCmdUI
{
public:
    int enabled = -1;
    int checked = -1;
    void Enable(BOOL on) override
    {
        enabled = on ? 1 : 0;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int check) override { checked = check; }
};

// A private registry store, a temporary folder, the modal hook answering from a queue (and
// recording what it was asked), and the application.
class DocView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder =
            fs::temp_directory_path() / ("qxdocview-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "registry");
        const char* old = std::getenv("QX_REGISTRY_DIR");
        m_oldRegistry = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("QX_REGISTRY_DIR", (m_folder / "registry").c_str(), 1);
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            asked.push_back(loop);
            if (loop.kind == EModalKind::Dialog && onDialog)
                return onDialog(loop);
            if (answers.empty())
                return loop.kind == EModalKind::MessageBox ? IDCANCEL : IDCANCEL;
            INT_PTR answer = answers.front();
            answers.pop_front();
            return answer;
        });
        g_trail.clear();
        DrainQuit();
        app = std::make_unique<CNumbersApp>();
    }
    void TearDown() override
    {
        // Whatever a test left open closes without asking.
        answers.assign(8, IDNO);
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
            app->m_pMainWnd->DestroyWindow();
        app.reset();
        DrainQuit();
        SetModalLoopHook(nullptr);
        if (m_oldRegistry)
            setenv("QX_REGISTRY_DIR", m_oldRegistry->c_str(), 1);
        else
            unsetenv("QX_REGISTRY_DIR");
        fs::remove_all(m_folder);
        EXPECT_EQ(CNumbersDoc::s_live, 0);
    }

    // The main frame's going asks the thread to quit; the next test's loops must not see it.
    static void DrainQuit()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // A file of the document's format, written by hand: a DWORD count, then LONGs.
    void WriteNumbers(const std::string& path, const std::vector<LONG>& numbers,
                      size_t cutTo = SIZE_MAX) const
    {
        std::string bytes;
        auto put = [&](uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(char((value >> shift) & 0xFF));
        };
        put(uint32_t(numbers.size()));
        for (LONG number : numbers)
            put(uint32_t(number));
        bytes.resize(std::min(bytes.size(), cutTo));
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A new document in its frame (the template's OpenDocumentFile without a path).
    CNumbersDoc* NewDocument() { return static_cast<CNumbersDoc*>(app->OpenDocumentFile(nullptr)); }
    static CNumbersView* ViewOf(CDocument* document)
    {
        POSITION position = document->GetFirstViewPosition();
        return static_cast<CNumbersView*>(document->GetNextView(position));
    }

    std::unique_ptr<CNumbersApp> app;
    std::deque<INT_PTR> answers;
    std::vector<SModalLoop> asked;
    std::function<INT_PTR(const SModalLoop&)> onDialog;

private:
    fs::path m_folder;
    std::optional<std::string> m_oldRegistry;
};

// ---- Commands -----------------------------------------------------------------------------

TEST_F(DocView, CommandsRouteFromTheViewThroughTheDocumentAndFrameToTheApplication)
{
    CNumbersDoc* document = NewDocument();
    ASSERT_NE(document, nullptr);
    CFrameWnd* frame = ViewOf(document)->GetParentFrame();
    ASSERT_NE(frame, nullptr);

    struct SCase
    {
        UINT id;
        std::vector<std::string> trail;
    };
    const SCase cases[] = {
        {ID_BOTH, {"view both"}}, {ID_DOC, {"doc"}}, {ID_FRAME, {"frame"}}, {ID_APP, {"app"}}, {ID_NONE, {}},
    };
    for (const SCase& c : cases) {
        g_trail.clear();
        frame->SendMessage(WM_COMMAND, c.id, 0);
        EXPECT_EQ(g_trail, c.trail) << "command " << c.id;
    }
}

TEST_F(DocView, UpdateHandlersGiveTheStateAndCommandsWithoutHandlersAreDisabled)
{
    CNumbersDoc* document = NewDocument();
    CFrameWnd* frame = ViewOf(document)->GetParentFrame();

    struct SCase
    {
        UINT id;
        bool withNumbers;
        int enabled;
        int checked;
    };
    const SCase cases[] = {
        {ID_BOTH, false, 0, -1},  // the view's own update handler
        {ID_DOC, false, 0, -1},   // the document's, on its data
        {ID_DOC, true, 1, -1},    //
        {ID_ROUTED, false, 1, 1}, // the view passes it on to the document
        {ID_FRAME, false, 1, -1}, // a handler and no update handler: enabled
        {ID_NONE, false, 0, -1},  // nobody: disabled
        {ID_FILE_SAVE, false, 1, -1},
    };
    for (const SCase& c : cases) {
        document->numbers = c.withNumbers ? std::vector<LONG>{1} : std::vector<LONG>{};
        CRecordingCmdUI ui;
        ui.m_nID = c.id;
        ui.DoUpdate(frame, TRUE);
        EXPECT_EQ(ui.enabled, c.enabled) << "command " << c.id;
        EXPECT_EQ(ui.checked, c.checked) << "command " << c.id;
    }

    // A popup menu of the frame is brought up to date before it shows.
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, ID_FRAME, "Frame");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, ID_NONE, "None");
    AppendMenuA(menu, MF_STRING, ID_ROUTED, "Routed");
    frame->SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_FALSE(GetMenuState(menu, ID_FRAME, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, ID_NONE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, ID_ROUTED, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(menu);
}

// ---- The modified flag, SaveModified, open and save ------------------------------------------

TEST_F(DocView, SaveModifiedAsksOnlyForChangesAndFollowsTheAnswer)
{
    struct SCase
    {
        const char* name;
        bool modified;
        INT_PTR answer;
        bool failSave;
        BOOL result;
        bool asked;
        bool saved;
    };
    const SCase cases[] = {
        {"unchanged", false, IDYES, false, TRUE, false, false},
        {"no", true, IDNO, false, TRUE, true, false},
        {"cancel", true, IDCANCEL, false, FALSE, true, false},
        {"yes", true, IDYES, false, TRUE, true, true},
        {"yes, save fails", true, IDYES, true, FALSE, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("numbers.num");
        WriteNumbers(path, {7});
        CNumbersDoc* document = static_cast<CNumbersDoc*>(app->OpenDocumentFile(path.c_str()));
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->numbers, std::vector<LONG>{7});
        document->numbers.push_back(8);
        document->SetModifiedFlag(c.modified);
        document->failStore = c.failSave;
        asked.clear();
        answers = {c.answer, IDOK}; // the answer, then the failure's box
        EXPECT_EQ(document->SaveModified(), c.result);
        ASSERT_EQ(!asked.empty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(asked[0].text, "Save changes to numbers.num?");
            EXPECT_EQ(asked[0].type & MB_TYPEMASK, UINT(MB_YESNOCANCEL));
        }
        EXPECT_EQ(ReadFile(path).size(), c.saved ? 12u : 8u);
        // A save that failed keeps the changes marked.
        EXPECT_EQ(document->IsModified(), c.modified && !c.saved);
        document->SetModifiedFlag(FALSE);
        answers.clear();
        app->m_pMainWnd->SendMessage(WM_CLOSE);
        DrainQuit();
        ASSERT_EQ(CNumbersDoc::s_live, 0);
    }
}

TEST_F(DocView, AFailedSaveLeavesTheFileAsItWasAndNoTemporaryFileBehind)
{
    std::string path = Path("plant.num");
    WriteNumbers(path, {1, 2, 3});
    std::string before = ReadFile(path);
    CNumbersDoc* document = static_cast<CNumbersDoc*>(app->OpenDocumentFile(path.c_str()));
    ASSERT_NE(document, nullptr);
    document->numbers = {4, 5, 6, 7};
    document->SetModifiedFlag();
    document->failStore = true;
    answers = {IDOK};
    EXPECT_FALSE(document->OnSaveDocument(path.c_str()));
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"plant.num"});
    EXPECT_TRUE(document->IsModified());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find("Failed to save document"), std::string::npos);

    // The same save without the fault replaces the file whole.
    document->failStore = false;
    EXPECT_TRUE(document->OnSaveDocument(path.c_str()));
    EXPECT_EQ(ReadFile(path).size(), 4u + 4 * 4);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"plant.num"});
    EXPECT_FALSE(document->IsModified());
}

TEST_F(DocView, AFailedOpenLeavesNothingHalfRead)
{
    std::string good = Path("good.num");
    WriteNumbers(good, {10, 20});
    CNumbersDoc* document = static_cast<CNumbersDoc*>(app->OpenDocumentFile(good.c_str()));
    ASSERT_NE(document, nullptr);
    CWnd* frame = app->m_pMainWnd;

    // A missing file: nothing was read, the document stays as it was.
    answers = {IDOK};
    EXPECT_EQ(app->OpenDocumentFile(Path("missing.num").c_str()), nullptr);
    EXPECT_EQ(document->numbers, (std::vector<LONG>{10, 20}));
    EXPECT_EQ(document->GetPathName(), CString(good.c_str()));

    // A file cut inside its third number: the two read are not kept; the document is new and
    // empty, in the same frame.
    std::string cut = Path("cut.num");
    WriteNumbers(cut, {1, 2, 3}, 4 + 4 + 4 + 2);
    asked.clear();
    answers = {IDOK};
    EXPECT_EQ(app->OpenDocumentFile(cut.c_str()), nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find("Failed to open document"), std::string::npos);
    EXPECT_TRUE(document->numbers.empty());
    EXPECT_TRUE(document->GetPathName().IsEmpty());
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(app->m_pMainWnd, frame);
    EXPECT_EQ(ViewOf(document)->GetDocument(), document);

    // A count beyond what the document takes is refused the same way.
    std::string huge = Path("huge.num");
    WriteNumbers(huge, std::vector<LONG>(1001, 5));
    answers = {IDOK};
    EXPECT_EQ(app->OpenDocumentFile(huge.c_str()), nullptr);
    EXPECT_TRUE(document->numbers.empty());
}

TEST_F(DocView, OpeningAnotherFileAsksAboutTheChangesFirst)
{
    std::string first = Path("first.num");
    std::string second = Path("second.num");
    WriteNumbers(first, {1});
    WriteNumbers(second, {2});
    CNumbersDoc* document = static_cast<CNumbersDoc*>(app->OpenDocumentFile(first.c_str()));
    document->numbers.push_back(9);
    document->SetModifiedFlag();
    answers = {IDCANCEL};
    EXPECT_EQ(app->OpenDocumentFile(second.c_str()), nullptr);
    EXPECT_EQ(document->numbers, (std::vector<LONG>{1, 9}));
    answers = {IDNO};
    EXPECT_EQ(app->OpenDocumentFile(second.c_str()), document); // the one document is reused
    EXPECT_EQ(document->numbers, std::vector<LONG>{2});
    EXPECT_EQ(ReadFile(first).size(), 8u); // "No" saved nothing
}

// ---- Views ----------------------------------------------------------------------------------

TEST_F(DocView, UpdateAllViewsPassesTheHintToEveryViewButTheSender)
{
    CNumbersDoc document;
    document.m_bAutoDelete = FALSE;
    CNumbersView* views[3] = {new CNumbersView, new CNumbersView, new CNumbersView};
    for (CNumbersView* view : views)
        document.AddView(view);
    CNumbersDoc hintObject; // any object
    document.UpdateAllViews(views[1], 42, &hintObject);
    for (int index : {0, 2}) {
        ASSERT_EQ(views[index]->updates.size(), 1u);
        EXPECT_EQ(views[index]->updates[0].sender, views[1]);
        EXPECT_EQ(views[index]->updates[0].hint, 42);
        EXPECT_EQ(views[index]->updates[0].object, &hintObject);
    }
    EXPECT_TRUE(views[1]->updates.empty());
    document.UpdateAllViews(nullptr);
    EXPECT_EQ(views[1]->updates.size(), 1u);
    // A view that goes leaves the document's list.
    delete views[1];
    POSITION position = document.GetFirstViewPosition();
    EXPECT_EQ(document.GetNextView(position), views[0]);
    EXPECT_EQ(document.GetNextView(position), views[2]);
    EXPECT_EQ(position, nullptr);
    delete views[0];
    delete views[2];
}

TEST_F(DocView, TheFrameHasItsViewInThePaneAndTheDocumentsTitle)
{
    CNumbersDoc* document = NewDocument();
    ASSERT_NE(document, nullptr);
    auto* frame = static_cast<CFrameWnd*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    CNumbersView* view = ViewOf(document);
    EXPECT_EQ(frame->GetDlgItem(AFX_IDW_PANE_FIRST), view);
    EXPECT_EQ(frame->GetActiveView(), view);
    EXPECT_EQ(frame->GetActiveDocument(), document);
    EXPECT_EQ(view->GetParentFrame(), frame);
    EXPECT_EQ(view->initialUpdates, 1);
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_EQ(caption, CString("Untitled"));

    // The pane fills the client area, also after a resize.
    frame->MoveWindow(10, 10, 420, 330);
    CRect client, pane;
    frame->GetClientRect(&client);
    view->GetWindowRect(&pane);
    frame->ScreenToClient(&pane);
    EXPECT_EQ(pane, client);

    // Opening a file names the frame after it and runs the views' initial update again.
    std::string path = Path("line 3.num");
    WriteNumbers(path, {3});
    EXPECT_EQ(app->OpenDocumentFile(path.c_str()), document);
    frame->GetWindowText(caption);
    EXPECT_EQ(caption, CString("line 3.num"));
    EXPECT_EQ(view->initialUpdates, 2);

    // A second view in the frame: activation tells both.
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CNumbersView);
    context.m_pCurrentDoc = document;
    auto* second = static_cast<CNumbersView*>(frame->CreateView(&context, AFX_IDW_PANE_FIRST + 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetDocument(), document);
    view->activations.clear();
    frame->SetActiveView(second);
    EXPECT_EQ(view->activations, std::vector<std::string>{"off other from self"});
    EXPECT_EQ(second->activations, std::vector<std::string>{"on self from other"});
    EXPECT_EQ(frame->GetActiveView(), second);

    // Closing the frame with changes asks; Cancel keeps everything.
    document->SetModifiedFlag();
    answers = {IDCANCEL};
    frame->SendMessage(WM_CLOSE);
    EXPECT_TRUE(IsWindow(frame->m_hWnd));
    EXPECT_EQ(CNumbersDoc::s_live, 1);
    answers = {IDNO};
    HWND frameWindow = frame->m_hWnd;
    frame->SendMessage(WM_CLOSE);
    EXPECT_FALSE(IsWindow(frameWindow));
    EXPECT_EQ(CNumbersDoc::s_live, 0);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
}

// A scroll view in a frame of a known client size.
class ScrollViews : public DocView
{
protected:
    void SetUp() override
    {
        DocView::SetUp();
        document = NewDocument();
        view = ViewOf(document);
        frame = view->GetParentFrame();
        CRect window, client;
        frame->GetWindowRect(&window);
        frame->GetClientRect(&client);
        // A client area of 200 x 150.
        frame->MoveWindow(0, 0, window.Width() - client.Width() + 200,
                          window.Height() - client.Height() + 150);
    }
    CSize ViewClient() const
    {
        CRect client;
        view->GetClientRect(&client);
        return client.Size();
    }
    QImage Shown() const
    {
        view->UpdateWindow();
        return WidgetFromHandle(view->m_hWnd)->grab().toImage();
    }

    CNumbersDoc* document = nullptr;
    CNumbersView* view = nullptr;
    CFrameWnd* frame = nullptr;
};

TEST_F(ScrollViews, ScrollBarsFollowTheTotalAndTheClientSize)
{
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    struct SCase
    {
        SIZE total;
        bool horizontal;
        bool vertical;
    };
    const SCase cases[] = {
        {{100, 100}, false, false},          {{200, 150}, false, false}, // exactly the client area
        {{1000, 100}, true, false},                                      //
        {{100, 1000}, false, true},                                      //
        {{195, 1000}, true, true},           // the vertical bar leaves too little width
        {{1000, 150 - bar + 1}, true, true}, // the horizontal bar leaves too little height
        {{-50, -50}, false, false},          // negative sizes count as 0
    };
    for (const SCase& c : cases) {
        view->SetScrollSizes(MM_TEXT, c.total);
        DWORD style = view->GetStyle();
        EXPECT_EQ((style & WS_HSCROLL) != 0, c.horizontal) << c.total.cx << "x" << c.total.cy;
        EXPECT_EQ((style & WS_VSCROLL) != 0, c.vertical) << c.total.cx << "x" << c.total.cy;
        CSize client = ViewClient();
        EXPECT_EQ(client.cx, 200 - (c.vertical ? bar : 0));
        EXPECT_EQ(client.cy, 150 - (c.horizontal ? bar : 0));
    }
    // Only MM_TEXT is taken.
    view->SetScrollSizes(MM_TEXT, CSize(1000, 100));
    view->SetScrollSizes(MM_LOENGLISH, CSize(10, 10));
    int mode;
    SIZE total, page, line;
    view->GetDeviceScrollSizes(mode, total, page, line);
    EXPECT_EQ(mode, MM_TEXT);
    EXPECT_EQ(total.cx, 1000);
    EXPECT_EQ(page.cx, 100); // a tenth of the total
    EXPECT_EQ(line.cx, 10);  // a tenth of the page
}

TEST_F(ScrollViews, ThePositionStaysInRangeAndMovesTheDrawingOrigin)
{
    view->SetScrollSizes(MM_TEXT, CSize(1000, 100), CSize(150, 50), CSize(7, 5));
    CSize client = ViewClient();
    // A control window on the page scrolls with it.
    HWND control = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 310, 40, 20, 20, view->m_hWnd,
                                   nullptr, nullptr, nullptr);
    view->ScrollToPosition(CPoint(300, 0));
    EXPECT_EQ(view->GetScrollPosition(), CPoint(300, 0));
    CRect placed;
    GetWindowRect(control, &placed);
    view->ScreenToClient(&placed);
    EXPECT_EQ(placed, CRect(10, 40, 30, 60));
    DestroyWindow(control);
    {
        CClientDC dc(view);
        view->OnPrepareDC(&dc);
        EXPECT_EQ(dc.GetViewportOrg(), CPoint(-300, 0));
    }
    // The red square at logical x 300 now shows at the left edge; the blue one is gone.
    view->Invalidate();
    QImage shown = Shown();
    Snapshot(frame->m_hWnd, "docview-scrolled");
    EXPECT_EQ(QColor(shown.pixel(5, 45)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(255, 255, 255));

    struct SCase
    {
        const char* name;
        std::function<void()> act;
        LONG x;
    };
    const LONG limit = 1000 - client.cx;
    const SCase cases[] = {
        {"past the end", [&] { view->ScrollToPosition(CPoint(5000, 5000)); }, limit},
        {"before the start", [&] { view->ScrollToPosition(CPoint(-20, 0)); }, 0},
        {"line right", [&] { view->SendMessage(WM_HSCROLL, SB_LINEDOWN, 0); }, 7},
        {"page right", [&] { view->SendMessage(WM_HSCROLL, SB_PAGEDOWN, 0); }, 157},
        {"line left", [&] { view->SendMessage(WM_HSCROLL, SB_LINEUP, 0); }, 150},
        {"end", [&] { view->SendMessage(WM_HSCROLL, SB_BOTTOM, 0); }, limit},
        {"start", [&] { view->SendMessage(WM_HSCROLL, SB_TOP, 0); }, 0},
    };
    for (const SCase& c : cases) {
        c.act();
        EXPECT_EQ(view->GetScrollPosition(), CPoint(c.x, 0)) << c.name;
        EXPECT_EQ(view->GetScrollPos(SB_HORZ), c.x) << c.name;
    }

    // A larger client area needs less scrolling: the position comes back within the range,
    // and the bar goes when the whole width shows.
    view->SetScrollSizes(MM_TEXT, CSize(500, 100));
    view->ScrollToPosition(CPoint(300, 0));
    EXPECT_EQ(view->GetScrollPosition(), CPoint(300, 0));
    CRect window;
    frame->GetWindowRect(&window);
    frame->MoveWindow(0, 0, window.Width() + 250, window.Height());
    EXPECT_EQ(view->GetScrollPosition(), CPoint(50, 0));
    EXPECT_TRUE(view->GetStyle() & WS_HSCROLL);
    frame->MoveWindow(0, 0, window.Width() + 350, window.Height());
    EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));
    EXPECT_FALSE(view->GetStyle() & WS_HSCROLL);
}

TEST_F(ScrollViews, SizesSetWhileTheBarsAreLaidOutAreLaidOutToo)
{
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CFollowingView);
    context.m_pCurrentDoc = document;
    auto* following = static_cast<CScrollView*>(frame->CreateView(&context, AFX_IDW_PANE_FIRST + 1));
    ASSERT_NE(following, nullptr);
    following->MoveWindow(0, 0, 200, 150);
    // Bars for this size would shrink the client, whose WM_SIZE shrinks the size again.
    following->SetScrollSizes(MM_TEXT, CSize(1000, 1000));
    EXPECT_FALSE(following->GetStyle() & (WS_HSCROLL | WS_VSCROLL));
    CRect client;
    following->GetClientRect(&client);
    EXPECT_EQ(following->GetTotalSize(), client.Size());
    EXPECT_EQ(client.Size(), CSize(200, 150));
}

// ---- The recent-file list ------------------------------------------------------------------

TEST_F(DocView, TheRecentFileListKeepsTheLatestFilesInTheProfile)
{
    app->LoadStdProfileSettings(4);
    ASSERT_NE(app->m_pRecentFileList, nullptr);
    for (const char* name : {"a", "b", "c", "d", "e", "c"})
        app->AddToRecentFileList(Path(name).c_str());
    CRecentFileList& list = *app->m_pRecentFileList;
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list[0], CString(Path("c").c_str()));
    EXPECT_EQ(list[1], CString(Path("e").c_str()));
    EXPECT_EQ(list[2], CString(Path("d").c_str()));
    EXPECT_EQ(list[3], CString(Path("b").c_str()));
    EXPECT_EQ(app->GetProfileString("Recent File List", "File1"), CString(Path("c").c_str()));
    EXPECT_EQ(app->GetProfileString("Recent File List", "File4"), CString(Path("b").c_str()));

    // Opening a document puts it first; the next run reads the same list.
    std::string path = Path("opened.num");
    WriteNumbers(path, {1});
    ASSERT_NE(app->OpenDocumentFile(path.c_str()), nullptr);
    EXPECT_EQ(list[0], CString(path.c_str()));
    app.reset();
    app = std::make_unique<CNumbersApp>();
    app->LoadStdProfileSettings(4);
    EXPECT_EQ((*app->m_pRecentFileList)[0], CString(path.c_str()));
    EXPECT_EQ((*app->m_pRecentFileList)[1], CString(Path("c").c_str()));

    // A hand-edited profile cannot make the list longer than 16 or repeat a name.
    for (int index = 1; index <= 40; ++index) {
        CString entry;
        entry.Format("File%d", index);
        app->WriteProfileString("Recent File List", entry,
                                index % 2 ? "same" : Path(std::to_string(index)).c_str());
    }
    app->LoadStdProfileSettings(100);
    EXPECT_EQ(app->m_pRecentFileList->GetSize(), 16);
    EXPECT_EQ(app->m_pRecentFileList->GetCount(), 9); // "same" once, and File2 .. File16's eight
}

TEST_F(DocView, ARecentFileThatIsGoneLeavesTheList)
{
    app->LoadStdProfileSettings(4);
    std::string kept = Path("kept.num");
    WriteNumbers(kept, {1});
    app->AddToRecentFileList(kept.c_str());
    app->AddToRecentFileList(Path("gone.num").c_str());
    answers = {IDOK};
    app->OnCmdMsg(ID_FILE_MRU_FILE1, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(app->m_pRecentFileList->GetCount(), 1);
    app->OnCmdMsg(ID_FILE_MRU_FILE1, CN_COMMAND, nullptr, nullptr);
    ASSERT_NE(app->m_pMainWnd, nullptr);
    EXPECT_EQ(static_cast<CFrameWnd*>(app->m_pMainWnd)->GetActiveDocument()->GetPathName(),
              CString(kept.c_str()));
}

TEST_F(DocView, TheWaitCursorIsCountedAndRestored)
{
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    SetCursor(arrow);
    {
        CWaitCursor outer;
        EXPECT_EQ(GetCursor(), wait);
        {
            CWaitCursor inner;
            EXPECT_EQ(AfxGetWaitCursorCount(), 2);
            SetCursor(arrow); // a message box changed it
            inner.Restore();
            EXPECT_EQ(GetCursor(), wait);
        }
        EXPECT_EQ(GetCursor(), wait);
    }
    EXPECT_EQ(AfxGetWaitCursorCount(), 0);
    EXPECT_EQ(GetCursor(), arrow);
}

// ---- Printing -------------------------------------------------------------------------------

// The pages of a PDF file and the size of each, in points.
struct SPdfPages
{
    int count = 0;
    std::vector<std::pair<double, double>> sizes;
};

SPdfPages ReadPdfPages(const std::string& bytes)
{
    SPdfPages pages;
    std::regex page(R"(/Type\s*/Page[^s])");
    pages.count =
        int(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
    std::regex box(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box); it != std::sregex_iterator(); ++it)
        pages.sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return pages;
}

TEST_F(DocView, PrintingAViewWritesThePagesAskedForToAPdfFile)
{
    CNumbersDoc* document = NewDocument();
    CNumbersView* view = ViewOf(document);
    view->pages = 3;
    std::string output = Path("printed.pdf");

    struct SCase
    {
        const char* name;
        bool range;
        int from;
        int to;
        std::vector<UINT> printed;
    };
    const SCase cases[] = {
        {"all", false, 0, 0, {1, 2, 3}},
        {"two and three", true, 2, 3, {2, 3}},
        {"past the last page", true, 3, 9, {3}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        view->printed.clear();
        onDialog = [&](const SModalLoop& loop) -> INT_PTR {
            Snapshot(loop.window, "docview-print-dialog");
            EXPECT_EQ(GetDlgItemInt(loop.window, edt1, nullptr, FALSE), 1u);
            EXPECT_EQ(GetDlgItemInt(loop.window, edt2, nullptr, FALSE), 3u);
            SetDlgItemTextA(loop.window, edt4, output.c_str());
            if (c.range) {
                CheckRadioButton(loop.window, rad1, rad3, rad3);
                SetDlgItemInt(loop.window, edt1, UINT(c.from), FALSE);
                SetDlgItemInt(loop.window, edt2, UINT(c.to), FALSE);
            }
            return IDOK;
        };
        view->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
        EXPECT_EQ(view->printed, c.printed);
        SPdfPages pages = ReadPdfPages(ReadFile(output));
        EXPECT_EQ(pages.count, int(c.printed.size()));
        ASSERT_FALSE(pages.sizes.empty());
        // A4 portrait by default.
        EXPECT_NEAR(pages.sizes[0].first, 595.3, 1.0);
        EXPECT_NEAR(pages.sizes[0].second, 841.9, 1.0);
    }

    // Cancel prints nothing and says nothing.
    fs::remove(output);
    view->printed.clear();
    asked.clear();
    onDialog = [](const SModalLoop&) -> INT_PTR { return IDCANCEL; };
    view->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    EXPECT_TRUE(view->printed.empty());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(asked.size(), 1u);

    // A file whose writes are refused (a link to /dev/full, never the device itself) and one
    // without its folder: the pages were drawn, the box names the file and the system's reason.
    const std::string full = Path("full.pdf");
    fs::create_symlink("/dev/full", full);
    const std::pair<std::string, std::string> refusals[] = {
        {full, "There is not enough space on the disk."}, {Path("none/printed.pdf"), ""}};
    for (const auto& refusal : refusals) {
        const std::string& refused = refusal.first;
        const std::string& reason = refusal.second;
        SCOPED_TRACE(refused);
        asked.clear();
        onDialog = [&](const SModalLoop& loop) -> INT_PTR {
            SetDlgItemTextA(loop.window, edt4, refused.c_str());
            return IDOK;
        };
        view->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].kind, EModalKind::MessageBox);
        EXPECT_EQ(asked[1].text.rfind("Cannot write " + refused + ": " + reason, 0), 0u) << asked[1].text;
    }
    EXPECT_TRUE(fs::is_symlink(full));
}

// What a print's loops tell the thread's observer, in order; it refuses the first when asked to.
class CPrintObserver final : public IModalLoopObserver
{
public:
    explicit CPrintObserver(bool refuse) : m_refuse(refuse) {}
    bool ModalLoopBegins() override
    {
        const bool refused = m_refuse && events.empty();
        events.push_back(refused ? "refused" : "begins");
        return !refused;
    }
    void ModalLoopEnded() override { events.push_back("ends"); }

    std::vector<std::string> events;

private:
    bool m_refuse;
};

// A print is one modal loop for the thread's observer from before its dialog to its last page, so
// that a script's print counts as one of its boxes and its dialog within it as nothing more; a
// print the observer refuses shows no dialog, prints nothing and tells nothing.
TEST_F(DocView, APrintIsOneModalLoopAroundItsDialogAndARefusedOnePrintsNothing)
{
    CNumbersDoc* document = NewDocument();
    CNumbersView* view = ViewOf(document);
    view->pages = 2;
    const std::string output = Path("observed.pdf");
    const struct
    {
        const char* name;
        bool refuse;
        INT_PTR answer; // the dialog's
        std::vector<std::string> told;
        std::vector<UINT> printed;
    } cases[] = {
        {"printed", false, IDOK, {"begins", "begins", "ends", "ends"}, {1, 2}},
        {"cancelled in its dialog", false, IDCANCEL, {"begins", "begins", "ends", "ends"}, {}},
        {"refused", true, IDOK, {"refused"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        view->printed.clear();
        asked.clear();
        onDialog = [&](const SModalLoop& loop) -> INT_PTR {
            SetDlgItemTextA(loop.window, edt4, output.c_str());
            return c.answer;
        };
        CPrintObserver observer(c.refuse);
        {
            CModalLoopObserverScope scope(&observer);
            view->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
        }
        EXPECT_EQ(observer.events, c.told);
        EXPECT_EQ(view->printed, c.printed);
        EXPECT_EQ(fs::exists(output), !c.printed.empty());
        // Refused: no dialog and no box either.
        EXPECT_EQ(asked.size(), c.refuse ? 0u : 1u);
    }
}

TEST_F(DocView, AViewWithoutAPageCountPrintsOnePageOnThePaperAsked)
{
    CNumbersDoc* document = NewDocument();
    CNumbersView* view = ViewOf(document);
    std::string output = Path("letter.pdf");
    CPrintInfo info;
    info.m_bDirect = TRUE;
    info.m_pPD->m_strOutput = output.c_str();
    info.m_pPD->m_devMode.dmFields = DM_PAPERSIZE | DM_PRINTQUALITY;
    info.m_pPD->m_devMode.dmPaperSize = DMPAPER_LETTER;
    info.m_pPD->m_devMode.dmPrintQuality = 100;
    ASSERT_TRUE(view->DoPreparePrinting(&info));
    CDC dc;
    dc.Attach(info.m_pPD->GetPrinterDC());
    dc.m_bPrinting = TRUE;
    DOCINFOA docInfo{sizeof docInfo, "letter", output.c_str(), nullptr, 0};
    ASSERT_GT(dc.StartDoc(&docInfo), 0);
    int pages = 0;
    for (info.m_nCurPage = 1; info.m_nCurPage <= info.GetToPage(); ++info.m_nCurPage) {
        view->OnPrepareDC(&dc, &info);
        if (!info.m_bContinuePrinting)
            break;
        dc.StartPage();
        view->OnPrepareDC(&dc, &info);
        // Printing ignores the scroll position.
        EXPECT_EQ(dc.GetViewportOrg(), CPoint(0, 0));
        view->OnPrint(&dc, &info);
        // What was printed: the view's drawing, from its origin.
        EXPECT_EQ(dc.GetPixel(5, 5), RGB(0, 0, 255));
        EXPECT_EQ(dc.GetPixel(305, 45), RGB(255, 0, 0));
        dc.EndPage();
        ++pages;
    }
    dc.EndDoc();
    dc.Detach();
    EXPECT_EQ(pages, 1);
    SPdfPages written = ReadPdfPages(ReadFile(output));
    EXPECT_EQ(written.count, 1);
    ASSERT_FALSE(written.sizes.empty());
    EXPECT_NEAR(written.sizes[0].first, 612, 1.0);
    EXPECT_NEAR(written.sizes[0].second, 792, 1.0);
}

} // namespace
