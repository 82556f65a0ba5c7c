// qxform sessions over push buttons: their properties by name and the click script run by
// RunClick; in process, a record button whose record fails (an input whose exchange fails) does
// nothing more, and one whose record passes runs its click script.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "sessionrunner.h"

#include "objects/btnob.h"
#include "objects/viewerbundle.h"

#include "model/ctrl/hyperctrl.h"
#include "model/standin/standin.h"

#include "ui/controls.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

Bytes Form()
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
        Write("form", Form());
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
