// Navigation in a temporary forms folder: which file a name opens and which names are refused,
// a form replaced in place (and one that cannot be read keeping the running one), GoToForm in
// single- and multi-window hosts, the window position, the view's messages, and forms run as
// modal dialogs.
#include "hyperrunview.h"
#include "modaldlg.h"

#include "hyperruntime.h"

#include "model/services/runview.h"
#include "model/viewob.h"
#include "model/viewrecord.h"
#include "objects/rectob.h"

#include "archive/archive.h"
#include "archive/file.h"
#include "model/files.h"
#include "ui/frame.h"
#include "ui/modal.h"
#include "ui/msgmap.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A form body: the frame titled `title` of the client size, one rectangle named `object`, and
// a page whose Tag text is `tag`.
void WriteForm(const fs::path& path, const char* title, const char* object, const char* tag = "",
               LONG width = 240, LONG height = 160)
{
    // The archive lives in an inner scope and is closed there, so every byte it buffered is in the
    // memory file before GetLength and Detach run below.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CHyperFrameOb frame;
        frame.m_title = title;
        frame.m_width = width;
        frame.m_height = height;
        // The stream holds the frame's name, then the frame object, then the view record with its
        // objects and page.
        ar << frame.m_name;
        ar.WriteObject(&frame);
        CViewRecord record;
        auto* rect = new CRectOb;
        rect->m_name = object;
        // The rectangle spans (10, 10) to (60, 40), 50 by 30, well inside the default 240 by 160
        // client.
        rect->EnsureTransform()->m_rect = CRect(10, 10, 60, 40);
        record.m_objects.Add(rect);
        record.m_page = std::make_unique<CHyperViewOb>();
        // The page's Tag text is what a modal run of the form hands back as its result; Ask.frm
        // uses "chosen".
        record.m_page->m_tagText = tag;
        record.Write(ar);
        ar.Close();
    }
    const ULONGLONG size = file.GetLength();
    // Detach hands the memory file's buffer to the caller, which is why it is released with free
    // once written out.
    BYTE* bytes = file.Detach();
    // Written in binary mode with the exact length, so no byte of the archive is translated or
    // cut.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    free(bytes);
}

// The main window's answer to the host question; -1 leaves it unanswered.
class CHostWindow : public CWnd
{
public:
    // A value of 0 or more is written back; the tests use 0 for a single-window host and 1 for a
    // multi-window one.
    LONG m_answer = -1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The reply goes through the LONG that lParam points at and is written only when set, so
        // with -1 the sender keeps whatever value it put there; the message returns 0 either way.
        if (message == WM_HYPER_HOSTKIND) {
            if (m_answer >= 0)
                *reinterpret_cast<LONG*>(lParam) = m_answer;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The application notes each file it is asked to open and opens only the ones it is told to.
class CNavApp : public CWinApp
{
public:
    CNavApp() : CWinApp("Navigation") {}
    // Every path is recorded; Refused.frm gets null, as a refused open, and any other file gets
    // the one shared m_opened document, which only has to be non-null.
    CDocument* OpenDocumentFile(LPCSTR path) override
    {
        m_asked.push_back(path);
        // Compares the file name part only, so Refused.frm is refused from any folder.
        return fs::path(path).filename() == "Refused.frm" ? nullptr : &m_opened;
    }
    std::vector<std::string> m_asked;
    CDocument m_opened;
};

// A frame that notes what a modal parent would hear and stays open.
// The commands of the test's accelerator tables.
constexpr UINT kKeyCommand = 4242;

// F5 maps to 4242 and Enter to 4243; both are at or above kKeyCommand, so a CNoteFrame owning this
// table records either one if it is translated.
HACCEL MakeKeys()
{
    ACCEL keys[] = {{FVIRTKEY, VK_F5, WORD(kKeyCommand)}, {FVIRTKEY, VK_RETURN, WORD(kKeyCommand + 1)}};
    return ::CreateAcceleratorTableA(keys, 2);
}

// Each recorded message returns 0 without reaching CFrameWnd, so WM_CLOSE is noted and the frame
// stays open for the test to inspect.
class CNoteFrame : public CFrameWnd
{
public:
    std::vector<std::string> m_heard;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_HYPER_ENDMODAL) {
            // Recorded as "end <wParam> <lParam>"; GoToForm with code 4 shows up as "end 4 0".
            m_heard.push_back("end " + std::to_string(wParam) + " " + std::to_string(lParam));
            return 0;
        }
        if (message == WM_CLOSE) {
            m_heard.push_back("close");
            return 0;
        }
        if (message == WM_COMMAND && LOWORD(wParam) >= kKeyCommand) {
            m_heard.push_back("command " + std::to_string(LOWORD(wParam)));
            return 0;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

// Posted messages such as end-modal, close and open-form are handled only when dispatched; this
// drains this thread's queue so their effects are visible to the checks that follow.
void PumpPosted()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

class Navigation : public ::testing::Test
{
protected:
    // Outside.frm is written one level above the forms folder, Deep.frm only in sub, and
    // Broken.frm holds plain text rather than an archive.
    Navigation()
    {
        m_folder = fs::path(m_temporary.path().toStdString()) / "forms";
        fs::create_directories(m_folder / "sub");
        WriteForm(m_folder / "Start.frm", "StartForm", "StartRect");
        WriteForm(m_folder / "Next.frm", "NextForm", "NextRect");
        WriteForm(m_folder / "Refused.frm", "RefusedForm", "RefusedRect");
        WriteForm(m_folder / "sub" / "Deep.frm", "DeepForm", "DeepRect");
        WriteForm(m_temporary.path().toStdString() + "/Outside.frm", "OutsideForm", "OutsideRect");
        std::ofstream(m_folder / "Broken.frm", std::ios::binary) << "not a form at all";
        // The settings record is global, so the folder is saved here and restored in the
        // destructor, and the position is reset on both sides so no test sees another's value.
        m_savedFolder = GetRunSettingsRecord().m_formsFolder;
        GetRunSettingsRecord().m_formsFolder = m_folder.string().c_str();
        // (-1, -1) is the value the tests check for "no remembered position".
        GetRunSettingsRecord().m_windowPosition = POINT{-1, -1};
    }
    ~Navigation() override
    {
        // The GoToForm test destroys frames itself and nulls m_frame, so only a live window is
        // destroyed here.
        if (m_frame != nullptr && ::IsWindow(m_frame->m_hWnd))
            m_frame->DestroyWindow();
        if (m_main.GetSafeHwnd() != nullptr)
            m_main.DestroyWindow();
        // Cleared so the application does not keep pointing at m_main once its window is gone.
        m_app.m_pMainWnd = nullptr;
        GetRunSettingsRecord().m_formsFolder = m_savedFolder;
        GetRunSettingsRecord().m_windowPosition = POINT{-1, -1};
        // Drains whatever the teardown posted so it cannot reach the next test.
        PumpPosted();
    }

    // Start.frm running in a view of a document, in a frame at (40, 30).
    CHyperRunView* Open()
    {
        // The frame creates the CHyperRunView from the context and attaches it to the document;
        // the view is fetched from the document only after Create, and either failure returns null
        // so the caller's ASSERT stops the test.
        m_document = new CHyperRunDoc;
        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(CHyperRunView);
        context.m_pCurrentDoc = m_document;
        m_frame = new CNoteFrame;
        if (!m_frame->Create(nullptr, "Form", WS_OVERLAPPEDWINDOW, CRect(40, 30, 440, 330), nullptr, nullptr,
                             0, &context))
            return nullptr;
        m_view = static_cast<CHyperRunView*>(m_document->GetRunView());
        if (!m_document->OnOpenDocument((m_folder / "Start.frm").c_str()))
            return nullptr;
        // FALSE keeps the path out of the most-recently-used list.
        m_document->SetPathName((m_folder / "Start.frm").c_str(), FALSE);
        m_frame->InitialUpdateFrame(m_document, TRUE);
        return m_view;
    }

    // The host: none, or a main window answering 0 (single) or 1 (multi).
    void Host(LONG kind)
    {
        // The main window is created once and reused, so calling Host again only changes the
        // answer.
        if (m_main.GetSafeHwnd() == nullptr)
            m_main.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(100, 50, 700, 550), nullptr, 0);
        m_main.m_answer = kind;
        m_app.m_pMainWnd = &m_main;
    }

    std::string Running() const
    {
        CHyperFrameOb* frame = m_view->GetFrameOb();
        // The running form is identified by its frame's title, for example "StartForm"; no frame
        // gives an empty string.
        return frame != nullptr ? std::string(frame->m_title.GetString()) : std::string();
    }

    // Members are destroyed in reverse order, so declaring the temporary folder first keeps it
    // alive until all the others are gone.
    QTemporaryDir m_temporary;
    fs::path m_folder;
    CString m_savedFolder;
    CHyperRuntime m_runtime;
    CNavApp m_app;
    CHostWindow m_main;
    CHyperRunDoc* m_document = nullptr;
    CNoteFrame* m_frame = nullptr;
    CHyperRunView* m_view = nullptr;
};

TEST_F(Navigation, NamesResolveInsideTheFormsFolderOnly)
{
    struct SCase
    {
        const char* name;
        const char* opens; // under the forms folder; null: refused or not found
    };
    const SCase cases[] = {
        {"Next.frm", "Next.frm"},
        // Forms were written where names ignore case.
        {"NEXT.FRM", "Next.frm"},
        // The file name part first, wherever the name says it lies.
        {"elsewhere\\Next.frm", "Next.frm"},
        {"sub/Next.frm", "Next.frm"},
        // Then the name as a path under the folder.
        {"sub\\Deep.frm", "sub/Deep.frm"},
        {"Deep.frm", nullptr},
        {"Missing.frm", nullptr},
        {"", nullptr},
        // Names that try to leave the folder, though a file of that name lies inside it.
        {"../Outside.frm", nullptr},
        {"..\\forms\\Next.frm", nullptr},
        {"sub/../Next.frm", nullptr},
        {"/etc/passwd", nullptr},
        {"\\Next.frm", nullptr},
        {"C:Next.frm", nullptr},
        {"C:\\forms\\Next.frm", nullptr},
        {"CON", nullptr},
        {"nul.frm", nullptr},
        {"sub/COM1.frm", nullptr},
    };
    // Puts a file named Outside.frm inside the folder, so "../Outside.frm" can only be refused for
    // leaving the folder, not for being missing.
    std::ofstream(m_folder / "Outside.frm") << "inside";
    // "sub/Next.frm" opens the top-level Next.frm because the file name part is tried first, while
    // "Deep.frm" fails because only sub holds it and a bare name is not searched for in
    // subfolders.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CString path;
        const BOOL found = CHyperRunView::ResolveFormName(c.name, path);
        EXPECT_EQ(found, c.opens != nullptr);
        if (c.opens != nullptr) {
            // Compared as fs::path values, element by element, rather than as strings.
            EXPECT_EQ(fs::path(path.GetString()), m_folder / c.opens);
        }
    }
}

TEST_F(Navigation, OpenFormFileAsksTheApplicationForTheResolvedFileAndForgetsThePosition)
{
    ASSERT_NE(Open(), nullptr);
    struct SCase
    {
        const char* name;
        BOOL opened;
        std::vector<std::string> asked;
    };
    const SCase cases[] = {
        {"next.frm", TRUE, {(m_folder / "Next.frm").string()}},
        {"Refused.frm", FALSE, {(m_folder / "Refused.frm").string()}},
        {"../Outside.frm", FALSE, {}},
        {"Missing.frm", FALSE, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.m_asked.clear();
        // Set before each call so that resetting it to (-1, -1) is observable in every case, even
        // when nothing opens.
        GetRunSettingsRecord().m_windowPosition = POINT{5, 5};
        EXPECT_EQ(m_view->OpenFormFile(c.name), c.opened);
        EXPECT_EQ(m_app.m_asked, c.asked);
        EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.x, -1);
        EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.y, -1);
        // The application opens into its own document, so the view keeps running Start.frm
        // whatever the outcome.
        EXPECT_EQ(Running(), "StartForm");
    }
}

TEST_F(Navigation, AFormReplacedInPlaceRunsFromRunStateZeroAndAnUnreadableOneKeepsTheCurrent)
{
    ASSERT_NE(Open(), nullptr);
    // Establishes that the start form's object is present, so its presence after each failed open
    // shows the form was kept.
    ASSERT_NE(m_view->FindObjectByName("StartRect", nullptr), nullptr);
    // Neither unreadable nor missing nor refused forms stop the running one.
    for (const char* name : {"Broken.frm", "Missing.frm", "../Outside.frm", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_view->OpenFormByName(name));
        EXPECT_EQ(Running(), "StartForm");
        EXPECT_NE(m_view->FindObjectByName("StartRect", nullptr), nullptr);
        EXPECT_EQ(m_view->GetRunState(), CHyperRunView::RunRunning);
        EXPECT_EQ(fs::path(m_document->GetPathName().GetString()), m_folder / "Start.frm");
    }

    // With no host answering, the form is replaced inside this view: objects, document path and
    // title all switch, and the application is not asked.
    EXPECT_TRUE(m_view->OpenFormByName("Next.frm"));
    EXPECT_EQ(Running(), "NextForm");
    EXPECT_EQ(m_view->FindObjectByName("StartRect", nullptr), nullptr);
    EXPECT_NE(m_view->FindObjectByName("NextRect", nullptr), nullptr);
    EXPECT_EQ(m_view->GetRunState(), CHyperRunView::RunRunning);
    EXPECT_EQ(fs::path(m_document->GetPathName().GetString()), m_folder / "Next.frm");
    EXPECT_EQ(m_document->GetTitle(), "NextForm");
    EXPECT_TRUE(m_app.m_asked.empty());

    // In a single-window host the application opens it.
    Host(0);
    // Host kind 0 routes the open through the application, so the view still runs the form it had.
    EXPECT_TRUE(m_view->OpenFormByName("Start.frm"));
    EXPECT_EQ(m_app.m_asked, (std::vector<std::string>{(m_folder / "Start.frm").string()}));
    EXPECT_EQ(Running(), "NextForm");
}

TEST_F(Navigation, GoToFormInSingleAndMultiWindowHosts)
{
    struct SCase
    {
        LONG host; // 0 single, 1 multi
        const char* name;
        BOOL close;
        BOOL result;
        const char* running; // the form the view runs afterwards
        size_t asked;        // files the application was asked to open
        const char* heard;   // what the parent heard, or ""
    };
    const SCase cases[] = {
        // Multi: in place with the close flag, through the application without.
        {1, "Next.frm", TRUE, FALSE, "NextForm", 0, ""},
        {1, "Next.frm", FALSE, FALSE, "StartForm", 1, ""},
        {1, "Broken.frm", TRUE, TRUE, "StartForm", 0, "end 4 0|close"},
        {1, "", TRUE, TRUE, "StartForm", 0, "end 4 0|close"},
        // Single: through the application; opened, the parent stays.
        {0, "Next.frm", TRUE, FALSE, "StartForm", 1, ""},
        {0, "Next.frm", FALSE, FALSE, "StartForm", 1, ""},
        {0, "Refused.frm", TRUE, TRUE, "StartForm", 1, "end 4 0|close"},
        {0, "Missing.frm", TRUE, TRUE, "StartForm", 0, "end 4 0|close"},
        {0, "", FALSE, FALSE, "StartForm", 0, ""},
    };
    // Reading the table: result TRUE goes with the parent hearing "end 4 0|close". For example, a
    // single-window host with Refused.frm is asked once, is refused, and then ends the parent with
    // code 4.
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.host) + " " + c.name + " " + std::to_string(c.close));
        // Each case starts from a fresh Start.frm, because an earlier case may have replaced the
        // form or ended the frame.
        ASSERT_NE(Open(), nullptr);
        Host(c.host);
        m_app.m_asked.clear();
        EXPECT_EQ(m_view->GoToForm(c.name, c.close, 4), c.result);
        // End-modal and close arrive posted, so they are pumped before m_heard is read.
        PumpPosted();
        EXPECT_EQ(Running(), c.running);
        EXPECT_EQ(m_app.m_asked.size(), c.asked);
        std::string heard;
        for (const std::string& line : m_frame->m_heard)
            heard += (heard.empty() ? "" : "|") + line;
        EXPECT_EQ(heard, c.heard);
        // Nulled after destroying, so neither the next Open nor the fixture's destructor touches
        // this frame again.
        m_frame->DestroyWindow();
        m_frame = nullptr;
    }
}

TEST_F(Navigation, TheWindowPositionIsTheParentsCornerInTheMainWindow)
{
    ASSERT_NE(Open(), nullptr);
    CRect frame;
    m_frame->GetWindowRect(&frame);
    // The stored corner is the frame's screen corner less this shift; for a frame at (40, 30) on
    // version 4 or later that gives (38, 22).
    const POINT shift = IsWindowsVersion4OrLater() ? POINT{2, 8} : POINT{0, 5};

    m_view->RememberWindowPos(TRUE);
    EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.x, frame.left - shift.x);
    EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.y, frame.top - shift.y);

    Host(1);
    POINT corner{frame.left, frame.top};
    ::ScreenToClient(m_main.GetSafeHwnd(), &corner);
    m_view->SetNextFormPosition(TRUE);
    EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.x, corner.x - shift.x);
    EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.y, corner.y - shift.y);

    // FALSE forgets the position and stores (-1, -1).
    m_view->RememberWindowPos(FALSE);
    EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.x, -1);
    EXPECT_EQ(GetRunSettingsRecord().m_windowPosition.y, -1);
}

TEST_F(Navigation, TheViewsMessagesOpenAFormAndAnswerTheModalHook)
{
    ASSERT_NE(Open(), nullptr);
    // The view frees the text it is given, empty or not; an empty one opens nothing.
    m_view->SendMessage(WM_HYPER_OPENFORM, 0, reinterpret_cast<LPARAM>(new CString("")));
    m_view->SendMessage(WM_HYPER_OPENFORM, 0, 0);
    EXPECT_TRUE(m_app.m_asked.empty());
    ::PostMessageA(m_view->GetSafeHwnd(), WM_HYPER_OPENFORM, 0,
                   reinterpret_cast<LPARAM>(new CString("Next.frm")));
    PumpPosted();
    // The posted name goes through the same resolution as OpenFormFile, so the application is
    // asked for the full Next.frm path.
    EXPECT_EQ(m_app.m_asked, (std::vector<std::string>{(m_folder / "Next.frm").string()}));

    LONG answer = -1;
    // The hook writes 0 through the pointer it is given and also accepts a null pointer; both
    // calls return 0.
    EXPECT_EQ(m_view->SendMessage(WM_HYPER_MODALRESULT, 0, reinterpret_cast<LPARAM>(&answer)), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(m_view->SendMessage(WM_HYPER_MODALRESULT, 0, 0), 0);
}

// The frames around a view translate its keys (their accelerators), not Enter, which stays the
// form's, and nothing while the top frame is in help mode.
TEST_F(Navigation, TheFramesKeysReachTheirCommandsExceptEnterAndInHelpMode)
{
    ASSERT_NE(Open(), nullptr);
    // The accelerators belong to the frame, but the key is fed to the view's PreTranslateMessage,
    // which passes it on to the frames around it.
    m_frame->m_hAccelTable = MakeKeys();
    struct SCase
    {
        BOOL helpMode;
        UINT key;
        std::vector<std::string> heard;
    };
    const SCase cases[] = {
        {FALSE, VK_F5, {"command 4242"}},
        {FALSE, VK_RETURN, {}},
        {TRUE, VK_F5, {}},
    };
    for (const SCase& c : cases) {
        m_frame->m_heard.clear();
        m_frame->m_bHelpMode = c.helpMode;
        MSG msg{m_view->m_hWnd, WM_KEYDOWN, c.key, 0, 0, {}};
        const BOOL taken = m_view->PreTranslateMessage(&msg);
        EXPECT_EQ(m_frame->m_heard, c.heard) << c.key << " " << c.helpMode;
        // Whether an untranslated key counts as taken is not checked.
        if (!c.heard.empty()) {
            EXPECT_TRUE(taken);
        }
    }
    // Reset so the frame is torn down outside help mode.
    m_frame->m_bHelpMode = FALSE;
}

class ModalForm : public Navigation
{
protected:
    // Ask.frm has a 200 by 120 client and the page tag "chosen"; m_parent is the top-level window
    // the dialogs are modal to.
    ModalForm()
    {
        WriteForm(m_folder / "Ask.frm", "AskForm", "AskRect", "chosen", 200, 120);
        m_parent.CreateEx(0, nullptr, "Runner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300), nullptr, 0);
    }
    ~ModalForm() override
    {
        // The hooks capture the test's locals by reference, so the hook is removed before those
        // locals can be reached by a later modal loop.
        SetModalLoopHook(nullptr);
        m_parent.DestroyWindow();
    }
    CWnd m_parent;
};

TEST_F(ModalForm, EscGivesTwoAndThePagesResultAndTheFormSizesTheDialog)
{
    CHyperModalDlg dialog(RUNTIME_CLASS(CHyperRunView), (m_folder / "Ask.frm").c_str(), &m_parent);
    std::string title;
    CRect client;
    BOOL running = FALSE;
    // Called as a modal loop starts: for the dialog it records the title, client size and whether
    // the form is running, then posts Esc and returns kModalContinue so the loop goes on and
    // handles it; any other loop is answered IDOK.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDOK;
        // A 256-character buffer, cut back to the count GetWindowTextA reports.
        title = std::string(256, '\0');
        title.resize(size_t(::GetWindowTextA(loop.window, title.data(), 256)));
        ::GetClientRect(loop.window, &client);
        running = dialog.m_view->FindObjectByName("AskRect", nullptr) != nullptr;
        ::PostMessageA(loop.window, WM_KEYDOWN, VK_ESCAPE, 0);
        return kModalContinue;
    });
    // Esc ends the dialog with 2; the result value is the page's Tag text, and the dialog drops
    // its view afterwards.
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(title, "AskForm");
    EXPECT_EQ(client.Width(), 200);
    EXPECT_EQ(client.Height(), 120);
    EXPECT_TRUE(running);
    ASSERT_EQ(dialog.m_resultValue.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(dialog.m_resultValue.bstrVal), "chosen");
    EXPECT_EQ(dialog.m_view, nullptr);
}

// A modal form still answers the main window's keys: its accelerators reach it while the form
// is up.
TEST_F(ModalForm, TheMainWindowsKeysReachItWhileAModalFormIsUp)
{
    auto* main = new CNoteFrame;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(100, 50, 700, 550)));
    main->m_hAccelTable = MakeKeys();
    m_app.m_pMainWnd = main;
    CHyperModalDlg dialog(RUNTIME_CLASS(CHyperRunView), (m_folder / "Ask.frm").c_str(), &m_parent);
    // The hook may run while the dialog has no view, so it returns kModalContinue without posting;
    // otherwise F5 is posted before Esc, so the key is translated before the dialog ends.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog || dialog.m_view == nullptr)
            return kModalContinue;
        ::PostMessageA(dialog.m_view->m_hWnd, WM_KEYDOWN, VK_F5, 0);
        ::PostMessageA(dialog.m_view->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        return kModalContinue;
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    // F5 posted to the form's view reaches the main frame as command 4242.
    EXPECT_EQ(main->m_heard, (std::vector<std::string>{"command 4242"}));
    m_app.m_pMainWnd = nullptr;
    main->DestroyWindow();
}

TEST_F(ModalForm, AFormClosingItsParentGivesItsResultCode)
{
    CHyperModalDlg dialog(RUNTIME_CLASS(CHyperRunView), (m_folder / "Ask.frm").c_str(), &m_parent);
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::Dialog) {
            // An empty name with the close flag ends the dialog, and the code 7 becomes DoModal's
            // return value.
            EXPECT_TRUE(dialog.m_view->GoToForm("", TRUE, 7));
        }
        return kModalContinue;
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(dialog.m_resultValue.vt, VT_BSTR);
}

TEST_F(ModalForm, AFormThatCannotBeReadGivesOneWithoutADialog)
{
    int dialogs = 0;
    // Counts every modal loop; answering IDCANCEL would end any loop that did start.
    SetModalLoopHook([&](const SModalLoop&) -> INT_PTR {
        ++dialogs;
        return IDCANCEL;
    });
    for (const fs::path& path : {m_folder / "Missing.frm", m_folder / "Broken.frm", fs::path()}) {
        SCOPED_TRACE(path.string());
        CHyperModalDlg dialog(RUNTIME_CLASS(CHyperRunView), path.c_str(), &m_parent);
        // A missing, unreadable or empty path returns 1 with an empty result, and dialogs staying
        // at 0 shows no modal loop ever began.
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(dialog.m_resultValue.vt, VT_EMPTY);
    }
    EXPECT_EQ(dialogs, 0);
}

} // namespace
