// qxform session acting as the user: clicks, double clicks and keys given to the control
// windows of window-backed objects through their own input, the notifications those windows
// send reaching the objects through the view, the queries of windows' state, the picture of
// the view window, procedures that put properties when they run, and the help, beep and
// message lines. Run in process, with window-backed objects of the test's own.
#include "recordbuilder.h"
#include "session.h"
#include "sessionrunner.h"

#include "model/ctrl/ctrlwindows.h"
#include "model/ctrl/hyperctrl.h"

#ifdef QX_HAVE_VIEWER_OBJECTS
#include "objects/viewerbundle.h"
#endif

#include "ui/help.h"
#include "ui/winthread.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kFace = RGB(200, 30, 40);

// Runs the procedure NAME_what, as a script of the object would be run.
void RunProcedure(CHyperOb& object, const char* what)
{
    IHyperRunView* view = object.GetOwner();
    const std::string procedure = std::string(object.m_name) + "_" + what;
    GetHyperRuntime().VbsInvoke(view ? view->GetScriptContext() : nullptr, procedure.c_str(), nullptr,
                                nullptr);
}

} // namespace

// A push button drawn in one colour. Its action runs NAME_Click or NAME_DblClick after the
// notification (NAME_Other for any other); "Help" then asks help 77, "Beep" beeps, "Ask" asks a question
// whose default answer is No (NAME_No or NAME_Yes follows).
class CInputButtonOb : public CHyperCtrl
{
    DECLARE_SERIAL(CInputButtonOb)
public:
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        auto button = std::make_unique<CHyperButton>(this, TRUE);
        if (!button->Create("", MergeStyle(GetWndStyle() | BS_OWNERDRAW, clearBits, setBits),
                            GetWindowPlace(), parent, view->AllocateControlId(this)))
            return FALSE;
        m_wnd = std::move(button);
        return TRUE;
    }
    void Draw(CDC* dc) override
    {
        CRect rect;
        GetDeviceRect(rect, nullptr);
        dc->FillSolidRect(&rect, kFace);
    }
    UINT GetAccelerator() override { return m_name == "Ok" ? 'O' : 0; }
    // The window is made at form start.
    void RegisterName(BOOL remove) override
    {
        if (!remove)
            CreateCtrlWindow();
        CHyperCtrl::RegisterName(remove);
    }
    void Execute(UINT, LPARAM code) override
    {
        // Enter comes with code 0, as a click does.
        RunProcedure(*this, code == BN_CLICKED ? "Click" : code == BN_DOUBLECLICKED ? "DblClick" : "Other");
        if (m_name == "Help")
            ::WinHelpA(nullptr, nullptr, HELP_CONTEXT, 77);
        else if (m_name == "Beep")
            ::MessageBeep(0);
        else if (m_name == "Ask")
            RunProcedure(*this, AfxMessageBox("Save the values?\nNow", MB_YESNO | MB_DEFBUTTON2) == IDNO
                                    ? "No"
                                    : "Yes");
    }
};
IMPLEMENT_SERIAL(CInputButtonOb, CHyperCtrl, 0)

// Three rows of radio windows, one a third of the object high; a click on a row checks it alone
// and runs NAME_Row1 to NAME_Row3.
class CInputRowsOb : public CHyperCtrl
{
    DECLARE_SERIAL(CInputRowsOb)
public:
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        const CRect place = GetWindowPlace();
        const LONG row = place.Height() / 3;
        for (int i = 0; i < 3; ++i) {
            auto button = std::make_unique<CButton>();
            const CRect rect(place.left, place.top + i * row, place.right, place.top + (i + 1) * row);
            if (!button->Create("Row",
                                MergeStyle(GetWndStyle() | BS_RADIOBUTTON, clearBits, setBits) | WS_VISIBLE,
                                rect, parent, view->AllocateControlId(this)))
                return FALSE;
            m_ids[i] = UINT(button->GetDlgCtrlID());
            (i == 0 ? m_wnd : m_more[i - 1]) = std::move(button);
        }
        return TRUE;
    }
    // The rows are placed once, at their creation.
    void SetRect(const RECT& rect) override { CHyperOb::SetRect(rect); }
    void RegisterName(BOOL remove) override
    {
        if (!remove)
            CreateCtrlWindow();
        if (remove && GetOwner() != nullptr) {
            for (auto& more : m_more) {
                if (more && more->m_hWnd)
                    GetOwner()->GetControlIdMap().RemoveKey(WORD(more->GetDlgCtrlID()));
                more.reset();
            }
        }
        CHyperCtrl::RegisterName(remove);
    }
    void Draw(CDC*) override {}
    void Execute(UINT id, LPARAM code) override
    {
        if (code != BN_CLICKED && code != BN_DOUBLECLICKED)
            return;
        for (int i = 0; i < 3; ++i) {
            CWnd* row = i == 0 ? m_wnd.get() : m_more[i - 1].get();
            row->SendMessage(BM_SETCHECK, m_ids[i] == id ? BST_CHECKED : BST_UNCHECKED, 0);
            if (m_ids[i] == id)
                RunProcedure(*this, i == 0 ? "Row1" : i == 1 ? "Row2" : "Row3");
        }
    }

    UINT m_ids[3] = {};
    std::unique_ptr<CWnd> m_more[2];
};
IMPLEMENT_SERIAL(CInputRowsOb, CHyperCtrl, 0)

namespace {

// The Qt application of the whole program (the sessions in process show windows and text), let
// go at its end so that Qt's font machinery lets go of what it holds.
class QtWidgetsApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (QApplication::instance() != nullptr)
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qxform_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtWidgetsApplication);

// Ok, Help, Beep and Ask buttons in a row, the rows below them, and a drawn Label.
Bytes InputForm()
{
    return FormBodyOf(kPageColour, 300, 200,
                      {{"CInputButtonOb", HyperCtrlRecordOf("Ok", {10, 10, 60, 40})},
                       {"CInputButtonOb", HyperCtrlRecordOf("Help", {70, 10, 120, 40})},
                       {"CInputButtonOb", HyperCtrlRecordOf("Beep", {130, 10, 180, 40})},
                       {"CInputButtonOb", HyperCtrlRecordOf("Ask", {190, 10, 240, 40})},
                       {"CInputRowsOb", HyperCtrlRecordOf("Rows", {10, 60, 110, 150})},
                       {"CHyperOb", HyperObRecordOf("Label", {150, 60, 250, 90})}});
}

class InputSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
#ifdef QX_HAVE_VIEWER_OBJECTS
        InstallViewerResources("ENU");
#endif
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_options.form = m_dir.filePath("form").toStdString();
        const Bytes form = InputForm();
        QFile file(QString::fromStdString(m_options.form));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(form.data()), qint64(form.size()));
    }
    ~InputSession() override
    {
        std::fclose(m_file);
    }

    // Runs the lines on the form at the zoom; the lines printed. A bad line's text is in m_bad.
    std::vector<std::string> Run(const std::vector<std::string>& lines, int zoom = 100)
    {
        std::fclose(m_file);
        m_file = std::tmpfile();
        std::string error;
        {
            qxform::CSession session(m_file);
            m_options.zoom = zoom;
            EXPECT_TRUE(session.Load(m_options, error)) << error;
            try {
                session.Run(lines);
            } catch (qxform::SBadLine& bad) {
                m_bad = std::to_string(bad.line) + ": " + bad.what;
            }
        }
        std::fflush(m_file);
        std::rewind(m_file);
        std::vector<std::string> printed;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, m_file) != nullptr) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            printed.push_back(line);
        }
        return printed;
    }
    std::string Path(const char* name) const
    {
        return m_dir.filePath(name).toStdString();
    }

    QTemporaryDir m_dir;
    qxform::Options m_options;
    FILE* m_file = std::tmpfile();
    std::string m_bad;
};

TEST_F(InputSession, ButtonsHearTheirOwnClicksAndKeys)
{
    const std::vector<std::string> printed = Run({
        "start",
        "click Ok",
        "key Ok Space",
        "key Ok Enter",
        "dblclick Beep 5 5",
        "key Help Enter",
        "key Ask Space",
        "enabled Ok",
    });
    EXPECT_EQ(m_bad, "");
    const std::vector<std::string> expected = {
        "run Ok_Click",
        "run Ok_Click",
        "run Ok_Click", // a click, Space, Enter (code 0)
        "run Beep_Click",
        "beep",
        "run Beep_DblClick",
        "beep", // a press, then the double click
        "run Help_Click",
        "help 77", // the context in decimal
        "run Ask_Click",
        "beep", // a box sounds as it shows
        "message Save the values?\\nNow",
        "run Ask_No", // answered with its default button
        "enabled Ok 1",
    };
    EXPECT_EQ(printed, expected);
}

TEST_F(InputSession, AProcedurePutsAPropertyWheneverItRuns)
{
    // Ok disables itself when clicked: the second click lands on a disabled window.
    const std::vector<std::string> printed = Run({
        "when ok_click put Ok Enable 0",
        "start",
        "enabled Ok",
        "click Ok",
        "enabled Ok",
        "click Ok",
        "when Help_Click put Nothing Enable 0",
    });
    EXPECT_EQ(printed, (std::vector<std::string>{"enabled Ok 1", "run Ok_Click", "enabled Ok 0"}));
    EXPECT_EQ(m_bad, "7: no object is named Nothing");
}

TEST_F(InputSession, ClicksLandOnTheRowAtTheirPointAtEveryZoom)
{
    for (int zoom : {100, 200, 50}) {
        const std::vector<std::string> printed = Run(
            {
                "start",
                "checked Rows",
                "click Rows 10 45", // the middle row of three 30 high
                "checked Rows",
                "dblclick Rows 5 89",
                "checked Rows",
                "click Rows", // the centre
                "checked Rows",
                "checked Ok",
            },
            zoom);
        EXPECT_EQ(m_bad, "") << zoom;
        EXPECT_EQ(printed,
                  (std::vector<std::string>{"checked Rows 0 0 0", "run Rows_Row2", "checked Rows 0 1 0",
                                            "run Rows_Row3", "run Rows_Row3", "checked Rows 0 0 1",
                                            "run Rows_Row2", "checked Rows 0 1 0", "checked Ok 0"}))
            << zoom;
    }
}

TEST_F(InputSession, ShotShowsThePageWithItsControls)
{
    const std::string path = Path("shot.png");
    Run({"start", "shot " + path}, 200);
    EXPECT_EQ(m_bad, "");
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(600, 400)); // the page at 200 %
    auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); };
    EXPECT_EQ(shot.pixel(70, 50) | 0xFF000000u, rgb(kFace));         // Ok's face, drawn by its window
    EXPECT_EQ(shot.pixel(400, 300) | 0xFF000000u, rgb(kPageColour)); // the page around it
}

TEST_F(InputSession, BadInputLines)
{
    struct Case
    {
        std::string line;
        std::string bad;
    };
    const Case cases[] = {
        {"click Nothing", "2: no object is named Nothing"},
        {"click Label", "2: Label has no control window"},
        {"click Ok 5", "2: usage: click|dblclick OBJ [X Y]"},
        {"click Ok 500 5", "2: Ok has no control window at that point"},
        {"click Ok 5 99999", "2: X and Y are numbers from -32768 to 32767"},
        {"key Ok F13", "2: unknown key F13"},
        {"key Ok", "2: usage: key OBJ KEY"},
        {"checked", "2: usage: checked OBJ"},
        {"when Ok_Click get Ok Left", "2: usage: when PROCEDURE put OBJ PROP VALUE"},
        {"shot", "2: usage: shot OUT.png"},
        {"type Label 12", "2: Label has no control window"},
        {"type Ok 12", "2: Ok is no edit box or combo box"},
        {"select Rows Row", "2: Rows is no list box or combo box"},
        {"drag Ok 50", "2: Ok is no slider"},
        {"spin Ok down", "2: Ok is no spinner"},
        {"text Label", "2: Label has no control window"},
    };
    for (const Case& c : cases) {
        m_bad.clear();
        Run({"start", c.line});
        EXPECT_EQ(m_bad, c.bad) << c.line;
    }
    m_bad.clear();
    Run({"click Ok"});
    EXPECT_EQ(m_bad, "1: click needs start first");
}

using InputProgram = SessionFixture;

TEST_F(InputProgram, QueriesAndTheViewsPictureOfADrawnObject)
{
    Write("form",
          FormBodyOf(kPageColour, 120, 80, {{"CHyperOb", HyperObRecordOf("Label", {10, 10, 60, 40})}}));
    EXPECT_EQ(Run("start\n"
                  "when Label_Click put Label Left 20\n"
                  "enabled Label\n"
                  "checked Label\n"
                  "shot shot.png\n"
                  "click Label\n"),
              2);
    EXPECT_EQ(m_out, (std::vector<std::string>{"enabled Label 1", "checked Label"}));
    EXPECT_NE(m_err.find("session:6: Label has no control window"), std::string::npos) << m_err;
    const QImage shot(Path("shot.png"));
    ASSERT_EQ(shot.size(), QSize(120, 80));
    EXPECT_EQ(shot.pixel(100, 70) | 0xFF000000u, qRgb(0x99, 0x66, 0x33));
}

} // namespace
