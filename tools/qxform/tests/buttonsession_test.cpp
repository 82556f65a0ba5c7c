// qxform sessions over push buttons: their properties by name and the click script run by
// RunClick; their actions pressed through their windows (navigation, a record with a click
// script, help, file links confined to the forms folder), availability under each AutoRecord,
// double clicks, Enter, Alt and the shot of their faces; in process, a record button whose
// record fails (an input whose exchange fails) does nothing more, and one whose record passes
// runs its click script.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "../../../viewer/objects/tests/editrecords.h"
#include "../../../viewer/objects/tests/radiorecords.h"
#include "session.h"
#include "sessionrunner.h"

#include "objects/btnob.h"
#include "objects/viewerbundle.h"

#include "model/ctrl/hyperctrl.h"
#include "model/standin/standin.h"

#include "ui/controls.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

Bytes ButtonForm()
{
    SButtonAction a;
    a.type = 2;
    a.gotoPath = "Next.frm";
    a.click = "Beep";
    return FormBodyOf(0x00FFFFFF, 200, 100, {{"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, a)}});
}

class ButtonSession : public SessionFixture
{
protected:
    int Run(const std::string& session)
    {
        Write("form", ButtonForm());
        return SessionFixture::Run(session);
    }
};

TEST_F(ButtonSession, PropertiesByNameAndTheClickScript)
{
    ASSERT_EQ(Run("start\n"
                  "get Button1 Text\n"
                  "put Button1 Text &Go\n"
                  "get Button1 Text\n"
                  "get Button1 ButtonType\n"
                  "get Button1 GotoPath\n"
                  "put Button1 Layout 24\n"
                  "get Button1 Layout\n"
                  "call Button1 RunClick\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {"Button1.Text = &OK",     "Button1.Text = &Go",
                                               "Button1.ButtonType = 2", "Button1.GotoPath = Next.frm",
                                               "Button1.Layout = 24",    "run Button1_Click"};
    EXPECT_EQ(m_out, expected);
}

// ---- Actions through the windows

constexpr DWORD kGoFace = 0x0000C000;

// A button of the type with its file or form, click script and help context; Default when
// isDefault. Version 2 carries the help context.
std::pair<std::string, Bytes> Button(const char* name, const RECT& rect, LONG type, const char* path,
                                     const char* click = "", LONG help = 0, bool isDefault = false,
                                     const char* text = nullptr, DWORD back = 0xFFFFFFFF)
{
    SButtonAction a;
    a.type = type;
    a.gotoPath = path;
    a.click = click;
    a.help = help;
    SButtonFields f;
    f.text = text != nullptr ? text : name;
    f.style = isDefault ? 1 : 0;
    f.back = back;
    return {"CBtnRteOb", ButtonRecord(rect, a, f, 2, name)};
}

// A row of buttons of every action, file links, a check box bound to variable 50 (store group
// 2) and an edit that holds the focus without being a button.
Bytes ActionForm()
{
    SRadioButtonFields check;
    check.style = kCheckSystemDrawn;
    return FormBodyOf(kPageColour, 400, 200,
                      {Button("Go", {10, 10, 90, 40}, 2, "Next.frm", "", 0, true, "Go", kGoFace),
                       Button("Save", {100, 10, 180, 40}, 1, "Next.frm", "Beep"),
                       Button("SaveGo", {190, 10, 270, 40}, 1, "Next.frm"),
                       Button("Help", {280, 10, 360, 40}, 9, "", "", 77),
                       Button("Ok", {10, 50, 90, 80}, 11, "Other.frm", "", 0, false, "&OK"),
                       Button("Manual", {100, 50, 180, 80}, 7, "Docs\\Manual.PDF"),
                       Button("Missing", {190, 50, 270, 80}, 7, "missing.pdf"),
                       Button("Outside", {280, 50, 360, 80}, 7, "outside.pdf"),
                       Button("NoFile", {10, 90, 90, 120}, 7, ""),
                       {"CCheckRt", CheckRtRecord(CheckObRecord({100, 90, 180, 114}, "Pump",
                                                                kCheckSystemDrawn, check, 0, "Pump"),
                                                  0, 50)},
                       {"CEditCtrlOb", EditRecordOf({190, 90, 270, 114}, "Field")}});
}

class ButtonActions : public SessionFixture
{
protected:
    // The session's lines on the action form, forms in the folder "forms" (manual.pdf there,
    // outside.pdf beside it, where the session runs).
    std::vector<std::string> Lines(const std::string& session)
    {
        Write("form", ActionForm());
        EXPECT_TRUE(QDir(m_dir.path()).mkpath("forms"));
        Write("forms/manual.pdf", std::string("%PDF"));
        Write("outside.pdf", std::string("%PDF"));
        EXPECT_EQ(Run(session, {"--forms", Path("forms")}), 0) << m_err;
        return m_out;
    }
};

TEST_F(ButtonActions, EachTypeDoesItsAction)
{
    const std::vector<std::string> out = Lines("var 50 bool mask 2 0\n"
                                               "start\n"
                                               "click Go\n"
                                               "click Ok\n"
                                               "click Help\n"
                                               "click Pump\n"
                                               "click Save\n"
                                               "click Pump\n"
                                               "click SaveGo\n");
    const std::vector<std::string> expected = {
        "goto Next.frm 1 2",  // type 2: mode 2, nothing pending
        "goto Other.frm 0 1", // others navigate without the flag
        "help 77",            // type 9: its context, then the (empty) navigation
        "goto  0 1",
        "write 50 1", // type 1 records...
        "store 0x2",
        "run Save_Click", // ...and runs its script in place of going
        "write 50 0",
        "store 0x2",
        "goto Next.frm 1 1", // without a script a record button goes, nothing pending
    };
    EXPECT_EQ(out, expected);
}

TEST_F(ButtonActions, NavigationWithInputPendingLosesTheFlag)
{
    // AutoRecord 2: a change waits for a record button, so it is pending when Go is pressed.
    const std::vector<std::string> out = Lines("var 50 bool mask 2 0\n"
                                               "start\n"
                                               "click Pump\n"
                                               "click Go\n");
    EXPECT_EQ(out, std::vector<std::string>{"goto Next.frm 0 2"});
}

TEST_F(ButtonActions, FileLinksOnlyInTheFormsFolder)
{
    const std::vector<std::string> out = Lines("start\n"
                                               "enabled Manual\n"
                                               "enabled Missing\n"
                                               "enabled Outside\n"
                                               "enabled NoFile\n");
    const std::vector<std::string> expected = {
        "enabled Manual 1",  // the lower-cased file name in the forms folder
        "enabled Missing 0", // nowhere
        "enabled Outside 0", // where the session runs, not in the forms folder
        "enabled NoFile 0",  // no name
    };
    EXPECT_EQ(out, expected);
}

TEST_F(ButtonActions, RecordButtonsFollowAutoRecord)
{
    struct Case
    {
        int autoRecord;
        // The record button at start, after a change, after a record.
        std::vector<std::string> enabled;
    };
    const Case cases[] = {
        {0, {"enabled Save 0", "enabled Save 0", "enabled Save 1"}}, // back after a commit
        {1, {"enabled Save 0", "enabled Save 0", "enabled Save 0"}}, // every change records
        {2, {"enabled Save 1", "enabled Save 1", "enabled Save 1"}}, // by the record button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoRecord);
        std::vector<std::string> out = Lines("var 50 bool mask 2 0\n"
                                             "autorecord " +
                                             std::to_string(c.autoRecord) +
                                             "\n"
                                             "start\n"
                                             "enabled Save\n"
                                             "click Pump\n"
                                             "enabled Save\n"
                                             "record\n"
                                             "enabled Save\n");
        std::vector<std::string> enabled;
        for (const std::string& line : out)
            if (line.rfind("enabled ", 0) == 0)
                enabled.push_back(line);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST_F(ButtonActions, ADoubleClickDoesWhatTwoClicksDo)
{
    for (const char* button : {"Go", "Save", "Help"}) {
        SCOPED_TRACE(button);
        const std::vector<std::string> twice =
            Lines(std::string("start\nclick ") + button + "\nclick " + button + "\n");
        ASSERT_FALSE(twice.empty());
        EXPECT_EQ(Lines(std::string("start\ndblclick ") + button + "\n"), twice);
    }
}

TEST_F(ButtonActions, EnterGoesToTheFocusedButtonElseToTheDefaultOne)
{
    const std::vector<std::string> out = Lines("start\n"
                                               "key Ok Enter\n"
                                               "key Field Enter\n" // an edit: the default button
                                               "key Help Space\n");
    EXPECT_EQ(out,
              (std::vector<std::string>{"goto Other.frm 0 1", "goto Next.frm 1 2", "help 77", "goto  0 1"}));
}

TEST_F(ButtonActions, ShotShowsTheFaces)
{
    Lines("start\nshot " + Path("shot.png").toStdString() + "\n");
    QImage shot(Path("shot.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(400, 200));
    auto at = [&shot](int x, int y) { return shot.pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(at(20, 35), 0x00C000u);     // Go's face in its own colour (BGR 0x00C000)
    EXPECT_EQ(at(395, 195), 0x996633u);   // the page around the buttons
    EXPECT_NE(at(140, 25), at(395, 195)); // Save's face is drawn
    bool caption = false;                 // and its caption in dark on the face
    for (int x = 120; x < 160 && !caption; ++x)
        for (int y = 18; y < 32 && !caption; ++y)
            caption = qGray(shot.pixel(x, y)) < 80;
    EXPECT_TRUE(caption);
}

// In process, where the focus can be asked: Alt and the mnemonic of "&OK" give Ok the focus and
// press it.
TEST(ButtonAccess, AltAndTheMnemonicPressTheButton)
{
    QTemporaryDir dir;
    const QString form = dir.filePath("form");
    {
        QFile file(form);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const Bytes bytes = ActionForm();
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    if (QApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qxform_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    InstallViewerResources("ENU");
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        qxform::CSession session(out);
        qxform::Options options;
        options.form = form.toStdString();
        std::string error;
        ASSERT_TRUE(session.Load(options, error)) << error;
        auto window = [&session](const char* name) {
            auto* ctrl = dynamic_cast<CHyperCtrl*>(session.GetStage().FindPart(name));
            return ctrl != nullptr && ctrl->HasWindow() ? ctrl->GetCtrlWindow()->m_hWnd : HWND(nullptr);
        };
        session.Run({"start", "key Field Alt+O"});
        ASSERT_NE(window("Ok"), nullptr);
        EXPECT_EQ(::GetFocus(), window("Ok"));
        // The button takes no key of the view's map: its mnemonic is the dialog navigation's,
        // which presses it.
        std::fflush(out);
        std::rewind(out);
        char line[200] = "";
        ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
        EXPECT_STREQ(line, "goto Other.frm 0 1\n");
        EXPECT_EQ(std::fgets(line, sizeof line, out), nullptr) << line;
    }
    std::fclose(out);
}

// ---- In process: a record that fails

// An input whose exchange answers as told, in a window of its own.
class CCheckedInput : public CHyperCtrl
{
public:
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        auto edit = std::make_unique<CEdit>();
        if (!edit->Create(MergeStyle(GetWndStyle(), clearBits, setBits), GetWindowPlace(), parent,
                          view->AllocateControlId(this)))
            return FALSE;
        m_wnd = std::move(edit);
        return TRUE;
    }
    BOOL ExchangeData(CDataExchange*) override
    {
        ++m_exchanges;
        return m_valid;
    }

    BOOL m_valid = FALSE;
    int m_exchanges = 0;
};

class CWindowView : public CStandInView
{
public:
    using CStandInView::CStandInView;
    HWND GetSafeHwnd() override { return m_window.m_hWnd; }
    CWnd m_window;
};

class FailedRecord : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "qxform_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // The captions that name procedures, as the program has them.
        InstallViewerResources("ENU");
    }
    FailedRecord() : server(log), view(log, &server), runtime(log)
    {
        page.CreateLayerList().AddLayer()->m_visible = 1;
        page.m_autoRecord = 2;
        view.m_page = &page;
        view.m_window.CreateEx(0, nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr);
        for (CHyperCtrl* object : std::initializer_list<CHyperCtrl*>{&button, &input}) {
            object->SetOwner(&view);
            view.GetObjectList().Add(object);
        }
        button.m_name = "Button1";
        button.SetRect(CRect(10, 10, 110, 40));
        button.m_buttonType = CBtnRteOb::TypeRecordAndGo;
        button.m_gotoPath = "Next.frm";
        button.m_clickScript.SetScriptText("Beep");
        input.m_name = "Input1";
        input.SetRect(CRect(10, 50, 110, 70));
        input.CreateCtrlWindow();
        for (CHyperCtrl* object : std::initializer_list<CHyperCtrl*>{&input, &button}) {
            object->RegisterName(FALSE);
            object->BindScripts();
        }
    }
    ~FailedRecord() override
    {
        button.RegisterName(TRUE);
        input.RegisterName(TRUE);
        view.GetObjectList().RemoveAll();
        view.m_window.DestroyWindow();
    }
    // The button's action on a click: the view's calls that tell what it did.
    std::vector<std::string> Click()
    {
        log.Clear();
        button.Execute(UINT(button.GetCtrlWindow()->GetDlgCtrlID()), BN_CLICKED);
        std::vector<std::string> lines;
        for (const std::string& line : log.Lines())
            if (line.rfind("RunScript", 0) == 0 || line.rfind("GoToForm", 0) == 0 ||
                line.rfind("Record", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    CCallLog log;
    CStandInServer server;
    CWindowView view;
    CStandInRuntime runtime;
    CHyperViewOb page;
    CBtnRteOb button;
    CCheckedInput input;
};

TEST_F(FailedRecord, ARecordButtonWhoseRecordFailsDoesNothingMore)
{
    // The record button of a form recorded by buttons is enabled; so is the input.
    ASSERT_TRUE(button.HasWindow());
    ASSERT_TRUE(input.HasWindow());
    EXPECT_TRUE(::IsWindowEnabled(button.GetCtrlWindow()->m_hWnd));
    EXPECT_EQ(Click(), std::vector<std::string>{"Record 1"});
    EXPECT_EQ(input.m_exchanges, 1);
    // Once the input passes, the record is made and the click script runs in place of going.
    input.m_valid = TRUE;
    EXPECT_EQ(Click(), (std::vector<std::string>{"Record 1", "RunScript Button1_Click"}));
    EXPECT_EQ(input.m_exchanges, 2);
}

TEST_F(FailedRecord, RecordButtonsFollowAutoRecord)
{
    // Recorded at every change or by change mark: the record button waits.
    for (LONG autoRecord : {0, 1, 2}) {
        SCOPED_TRACE(autoRecord);
        page.m_autoRecord = autoRecord;
        button.RegisterName(TRUE);
        button.RegisterName(FALSE);
        ASSERT_TRUE(button.HasWindow());
        EXPECT_EQ(bool(::IsWindowEnabled(button.GetCtrlWindow()->m_hWnd)), autoRecord == 2);
        // After the view's commit a button of a form recorded by change mark comes back.
        button.OnRecorded();
        EXPECT_EQ(bool(::IsWindowEnabled(button.GetCtrlWindow()->m_hWnd)), autoRecord != 1);
    }
}

} // namespace
