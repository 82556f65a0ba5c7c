// Dialogs from templates: controls where the dialog units put them, data exchange both ways,
// a failed validation keeping the dialog open with the control focused; modal loops that keep
// serving sends and end on WM_QUIT; message boxes with their buttons and keys.
#include "uitest.h"

#include "ui/dialog.h"
#include "ui/modal.h"
#include "ui/winthread.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

enum : int {
    IDD_SETTINGS = 300,
    IDC_NAME = 1001,
    IDC_COUNT = 1002,
    IDC_ENABLED = 1003,
    IDC_MODE1 = 1004,
    IDC_MODE2 = 1005,
    IDC_MODE3 = 1006,
    IDC_PORTS = 1007,
    IDC_SPEED = 1008,
};

SDialogTemplate SettingsTemplate()
{
    SDialogTemplate dialog;
    dialog.id = IDD_SETTINGS;
    dialog.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    dialog.caption = "Settings";
    dialog.fontName = "MS Sans Serif";
    dialog.pointSize = 8;
    dialog.cx = 200;
    dialog.cy = 120;
    dialog.items = {
        {"Static", "&Name:", -1, WS_VISIBLE | SS_LEFT, 0, 7, 9, 30, 8},
        {"Edit", "", IDC_NAME, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 40, 7, 80, 12},
        {"Edit", "", IDC_COUNT, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, 40, 23, 30, 12},
        {"Button", "&Enabled", IDC_ENABLED, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 40, 60, 10},
        {"Button", "One", IDC_MODE1, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, 7, 55, 40,
         10},
        {"Button", "Two", IDC_MODE2, WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 50, 55, 40, 10},
        {"Button", "Three", IDC_MODE3, WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 93, 55, 40, 10},
        {"ListBox", "", IDC_PORTS, WS_VISIBLE | WS_GROUP | WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 0, 7, 70, 60,
         40},
        {"ComboBox", "", IDC_SPEED, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 80, 70, 50, 60},
        {"Button", "OK", IDOK, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 143, 7, 50, 14},
        {"Button", "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 143, 24, 50, 14},
    };
    return dialog;
}

class CTestResources : public IResourceModule
{
public:
    SDialogTemplate settings = SettingsTemplate();
    const SDialogTemplate* FindDialog(UINT id) const override
    {
        return id == IDD_SETTINGS ? &settings : nullptr;
    }
    const SMenuTemplate* FindMenu(UINT) const override { return nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    bool FindString(UINT, std::string&) const override { return false; }
};

class CSettingsDialog : public CDialog
{
public:
    explicit CSettingsDialog(HINSTANCE resources) : CDialog(IDD_SETTINGS) { SetResourceModule(resources); }

    CString m_name = "unit";
    int m_count = 3;
    int m_enabled = 1;
    int m_mode = 1;
    int m_port = 0;
    CString m_speed = "9600";

protected:
    BOOL OnInitDialog() override
    {
        for (const char* port : {"COM1", "COM2", "COM3"})
            SendDlgItemMessage(IDC_PORTS, LB_ADDSTRING, 0, LPARAM(port));
        for (const char* speed : {"4800", "9600", "19200"})
            SendDlgItemMessage(IDC_SPEED, CB_ADDSTRING, 0, LPARAM(speed));
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, IDC_NAME, m_name);
        DDV_MaxChars(dx, m_name, 8);
        DDX_Text(dx, IDC_COUNT, m_count);
        DDV_MinMaxInt(dx, m_count, 0, 10);
        DDX_Check(dx, IDC_ENABLED, m_enabled);
        DDX_Radio(dx, IDC_MODE1, m_mode);
        DDX_LBIndex(dx, IDC_PORTS, m_port);
        DDX_CBString(dx, IDC_SPEED, m_speed);
    }
};

class Dialogs : public testing::Test
{
protected:
    void SetUp() override { m_instance = RegisterResourceModule(&m_resources); }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        UnregisterResourceModule(m_instance);
    }
    CTestResources m_resources;
    HINSTANCE m_instance = nullptr;
};

RECT ClientRectOf(HWND control, HWND dialog)
{
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

TEST_F(Dialogs, ControlsStandWhereTheTemplatesDialogUnitsPutThem)
{
    bool checked = false;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND dialog = loop.window;
        // The dialog font's base units: 4 horizontal and 8 vertical dialog units.
        RECT base{0, 0, 4, 8};
        MapDialogRect(dialog, &base);
        EXPECT_GE(base.right, 5);
        EXPECT_LE(base.right, 8);
        EXPECT_GE(base.bottom, 11);
        EXPECT_LE(base.bottom, 16);
        for (const SDialogItemTemplate& item : m_resources.settings.items) {
            if (item.id == -1)
                continue;
            // Place and size are mapped each on its own, as the dialog manager does.
            RECT expected{item.x, item.y, item.cx, item.cy};
            MapDialogRect(dialog, &expected);
            HWND control = GetDlgItem(dialog, item.id);
            RECT actual = ClientRectOf(control, dialog);
            EXPECT_EQ(actual.left, expected.left) << item.id;
            EXPECT_EQ(actual.top, expected.top) << item.id;
            EXPECT_EQ(actual.right - actual.left, expected.right) << item.id;
            if (item.id != IDC_SPEED) { // a combo box is as high as its field
                EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << item.id;
            }
        }
        RECT client, expected{0, 0, 200, 120};
        GetClientRect(dialog, &client);
        MapDialogRect(dialog, &expected);
        EXPECT_EQ(client.right, expected.right);
        EXPECT_EQ(client.bottom, expected.bottom);
        // The dialog's first tab stop has the focus; the caption is the template's.
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_NAME));
        char caption[32];
        GetWindowTextA(dialog, caption, sizeof caption);
        EXPECT_STREQ(caption, "Settings");
        checked = true;
        Snapshot(dialog, "settings-dialog");
        return IDCANCEL;
    });
    CSettingsDialog dialog(m_instance);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(Dialogs, DataExchangeBothWays)
{
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND dialog = loop.window;
        // What the members put in the controls.
        char text[32];
        GetDlgItemTextA(dialog, IDC_NAME, text, sizeof text);
        EXPECT_STREQ(text, "unit");
        EXPECT_EQ(GetDlgItemInt(dialog, IDC_COUNT, nullptr, TRUE), 3u);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_ENABLED), UINT(BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_MODE2), UINT(BST_CHECKED));
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_SPEED, CB_GETCURSEL, 0, 0), 1);
        // The user changes them and presses Enter.
        SetDlgItemTextA(dialog, IDC_NAME, "station");
        SetDlgItemTextA(dialog, IDC_COUNT, "7");
        SendDlgItemMessageA(dialog, IDC_ENABLED, BM_CLICK, 0, 0);
        SendDlgItemMessageA(dialog, IDC_MODE3, BM_CLICK, 0, 0);
        SendDlgItemMessageA(dialog, IDC_PORTS, LB_SETCURSEL, 2, 0);
        SendDlgItemMessageA(dialog, IDC_SPEED, CB_SETCURSEL, 2, 0);
        PostMessageA(GetDlgItem(dialog, IDC_NAME), WM_KEYDOWN, VK_RETURN, 1);
        return kModalContinue;
    });
    CSettingsDialog dialog(m_instance);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_name, "station");
    EXPECT_EQ(dialog.m_count, 7);
    EXPECT_EQ(dialog.m_enabled, 0);
    EXPECT_EQ(dialog.m_mode, 2);
    EXPECT_EQ(dialog.m_port, 2);
    EXPECT_EQ(dialog.m_speed, "19200");
}

TEST_F(Dialogs, FailedValidationKeepsTheDialogAndFocusesTheControl)
{
    std::vector<std::string> boxes;
    HWND focusAfterFailure = nullptr;
    HWND countEdit = nullptr;
    DWORD selection = 0;
    HWND dialogWindow = nullptr;
    // A window of the test's that acts once the failed exchange is over.
    HWND after = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_APP)
            return std::nullopt;
        focusAfterFailure = GetFocus();
        countEdit = GetDlgItem(dialogWindow, IDC_COUNT);
        selection = DWORD(SendDlgItemMessageA(dialogWindow, IDC_COUNT, EM_GETSEL, 0, 0));
        SetDlgItemTextA(dialogWindow, IDC_COUNT, "10");
        PostMessageA(dialogWindow, WM_COMMAND, IDOK, 0);
        return 0;
    });
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            // Looks once the box and the failed exchange are over.
            PostMessageA(after, WM_APP, 0, 0);
            return IDOK;
        }
        dialogWindow = loop.window;
        SetDlgItemTextA(loop.window, IDC_COUNT, "99");
        PostMessageA(loop.window, WM_COMMAND, IDOK, 0);
        return kModalContinue;
    });
    CSettingsDialog dialog(m_instance);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Please enter an integer between 0 and 10."}));
    EXPECT_NE(countEdit, nullptr);
    EXPECT_EQ(focusAfterFailure, countEdit);
    EXPECT_EQ(selection, DWORD(MAKELONG(0, 2))); // its text selected
    EXPECT_EQ(dialog.m_count, 10);
    DestroyWindow(after);
}

TEST_F(Dialogs, KeyboardNavigation)
{
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND dialog = loop.window;
        auto key = [&](WPARAM vk, bool shift = false) {
            BYTE keys[256] = {};
            keys[VK_SHIFT] = shift ? 0x80 : 0;
            SetKeyboardState(keys);
            MSG msg{GetFocus(), WM_KEYDOWN, vk, 1, 0, {}};
            IsDialogMessageA(dialog, &msg);
            SetKeyboardState(std::vector<BYTE>(256).data());
        };
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_NAME));
        key(VK_TAB);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_COUNT));
        key(VK_TAB, true);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_NAME));
        // In a radio group the arrows move and select.
        SetFocus(GetDlgItem(dialog, IDC_MODE2));
        key(VK_RIGHT);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_MODE3));
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_MODE3), UINT(BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_MODE2), UINT(BST_UNCHECKED));
        key(VK_DOWN); // wraps inside the group
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_MODE1));
        // Alt+N: the label's mnemonic takes the focus to the control after it.
        MSG alt{GetFocus(), WM_SYSCHAR, 'n', 1, 0, {}};
        IsDialogMessageA(dialog, &alt);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_NAME));
        key(VK_ESCAPE);
        return kModalContinue;
    });
    CSettingsDialog dialog(m_instance);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// The modal loop keeps serving sends: a worker waiting on a window of this thread is answered
// while the dialog is up, and ends the dialog itself.
TEST_F(Dialogs, ModalLoopServesSendsAndEndsOnQuit)
{
    LRESULT reply = 0;
    DWORD servedOn = 0;
    HWND target = CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_APP)
            return std::nullopt;
        servedOn = GetCurrentThreadId();
        return LRESULT(wParam + 1);
    });
    std::unique_ptr<CTestThread> worker;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND dialog = loop.window;
        worker = std::make_unique<CTestThread>([&, dialog] {
            reply = SendMessageA(target, WM_APP, 41, 0);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        return kModalContinue;
    });
    CSettingsDialog dialog(m_instance);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    worker.reset();
    EXPECT_EQ(reply, 42);
    EXPECT_EQ(servedOn, GetCurrentThreadId());

    // A quit posted while a dialog is up ends it, and stays for the loop outside.
    SetModalLoopHook([&](const SModalLoop&) -> INT_PTR {
        PostQuitMessage(5);
        return kModalContinue;
    });
    CSettingsDialog second(m_instance);
    second.DoModal();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(target);
}


// A modal loop begun while another thread waits in a SendMessage to this one holds that thread on
// the user: the layer counts it (and traces it), whatever opened it; a loop begun once nobody
// waits (a post, a reply given first, a notify, a send of the thread's own) is no fault.
TEST_F(Dialogs, ModalLoopInsideAnotherThreadsSendIsCounted)
{
    enum class EWay { CrossThreadSend, RepliedFirst, Notify, Post, OwnThreadSend };
    struct SCase
    {
        const char* name;
        EWay way;
        bool dialog; // else a message box
        unsigned counted;
    };
    const SCase cases[] = {
        {"a box in a cross-thread send", EWay::CrossThreadSend, false, 1},
        {"a dialog in a cross-thread send", EWay::CrossThreadSend, true, 1},
        {"a box after ReplyMessage", EWay::RepliedFirst, false, 0},
        {"a dialog after ReplyMessage", EWay::RepliedFirst, true, 0},
        {"a box in a notify", EWay::Notify, false, 0},
        {"a box in a posted message", EWay::Post, false, 0},
        {"a dialog in a posted message", EWay::Post, true, 0},
        {"a box in the thread's own send", EWay::OwnThreadSend, false, 0},
    };
    SetModalLoopHook([](const SModalLoop& loop) -> INT_PTR {
        return loop.kind == EModalKind::MessageBox ? IDOK : IDCANCEL;
    });
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> shown{false};
        HWND target = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_APP)
                return std::nullopt;
            if (c.way == EWay::RepliedFirst)
                ReplyMessage(0);
            if (c.dialog) {
                CSettingsDialog dialog(m_instance);
                dialog.DoModal();
            } else {
                MessageBoxA(nullptr, "Asked", "Box", MB_OK);
            }
            shown = true;
            return LRESULT(0);
        });
        const unsigned before = ModalLoopsInsideSends();
        if (c.way == EWay::OwnThreadSend) {
            SendMessageA(target, WM_APP, 0, 0);
        } else {
            CTestThread worker([&] {
                if (c.way == EWay::Notify)
                    SendNotifyMessageA(target, WM_APP, 0, 0);
                else if (c.way == EWay::Post)
                    PostMessageA(target, WM_APP, 0, 0);
                else
                    SendMessageA(target, WM_APP, 0, 0);
            });
            EXPECT_TRUE(PumpUntil([&] { return shown.load(); }, 20000));
        }
        EXPECT_TRUE(shown);
        EXPECT_EQ(ModalLoopsInsideSends() - before, c.counted);
        DestroyWindow(target);
    }
    SetModalLoopHook(nullptr);
}
// Message boxes: the hook sees them; their buttons answer, and the keys do what the type says.
TEST_F(Dialogs, MessageBoxButtonsAndKeys)
{
    struct SCase
    {
        UINT type;
        WPARAM key; // pressed on the focused button
        int expected;
    };
    const SCase cases[] = {
        {MB_OK, VK_ESCAPE, IDOK},
        {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
        {MB_YESNO, VK_RETURN, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION, VK_RETURN, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, VK_RETURN, IDRETRY},
    };
    HWND owner = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
    for (const SCase& c : cases) {
        SModalLoop seen;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            seen = loop;
            EXPECT_FALSE(IsWindowEnabled(owner)); // modal to its owner
            Snapshot(loop.window, "message-box");
            PostMessageA(GetFocus(), WM_KEYDOWN, c.key, 1);
            return kModalContinue;
        });
        EXPECT_EQ(MessageBoxA(owner, "Line one\nLine two", "Title", c.type), c.expected)
            << std::hex << c.type;
        EXPECT_EQ(seen.kind, EModalKind::MessageBox);
        EXPECT_EQ(seen.text, "Line one\nLine two");
        EXPECT_EQ(seen.caption, "Title");
        EXPECT_EQ(seen.type, c.type);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_FALSE(IsWindow(seen.window));
    }
    // Escape does nothing where there is no Cancel: the box stays until a button answers.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageA(GetDlgItem(loop.window, IDNO), BM_CLICK, 0, 0);
        return kModalContinue;
    });
    EXPECT_EQ(MessageBoxA(owner, "Sure?", "Title", MB_YESNO), IDNO);
    DestroyWindow(owner);
}

// A program that shows box after box without returning to its event loop (a script's loop of
// message boxes) keeps no window of any of them: each box's widgets go with the box.
TEST_F(Dialogs, BoxAfterBoxLeavesNoWidgetsBehind)
{
    HWND owner = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDOK; });
    // The first box makes what every box shares (fonts, styles).
    MessageBoxA(owner, "first", "Title", MB_OK | MB_ICONEXCLAMATION);
    const qsizetype before = QApplication::allWidgets().size();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(MessageBoxA(owner, "again", "Title", MB_OK | MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(QApplication::allWidgets().size(), before);
    DestroyWindow(owner);
}

} // namespace
