// The utility library's dialogs and controls: the language dialog over fixture bundles, the
// port combo box over the serial-port table, the hyperlink control, and the flexible layout.
#include "commportcombo.h"
#include "flexdialog.h"
#include "language.h"
#include "languagedialog.h"
#include "registry.h"
#include "scratch.h"
#include "staticlink.h"

#include "gdi/wingdi.h"
#include "ui/qtwidget.h"
#include "ui/shell.h"
#include "ui/winthread.h"

#include <QImage>
#include <QWidget>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Searches only the dialog's direct children, in z-order, for a window whose text equals the given
// one; texts are read into 128 bytes. Returns null when none matches.
HWND FindChildWithText(HWND dialog, const char* text)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char buffer[128];
        GetWindowTextA(child, buffer, sizeof buffer);
        if (std::string(buffer) == text)
            return child;
    }
    return nullptr;
}

// Reads a list box's item texts in list order through LB_GETCOUNT and LB_GETTEXT.
std::vector<std::string> ListItems(HWND list)
{
    std::vector<std::string> items;
    int count = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[128] = {};
        SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
        items.push_back(text);
    }
    return items;
}

class LanguageDialog : public CScratchTest
{
protected:
    void SetUp() override
    {
        CScratchTest::SetUp();
        // The language profile is set for the test and cleared again in TearDown.
        SetLanguageProfile("QxLanguageDialogTest", "OrvaneView");
        // Each bundle file holds only a root element with a language attribute, so the names
        // listed are those derived from the languages.
        for (auto [abbreviation, language] : {std::pair<const char*, const char*>{"ENU", "0x0409"},
                                              {"FRA", "0x040C"},
                                              {"DEU", "0x0407"},
                                              {"XYZ", "0"}}) // no language: not listed
            Write(std::string("OrvaneView") + abbreviation + ".xml",
                  std::string("<resources language=\"") + language + "\"/>");
        // Only this path is used, as the module whose bundles the dialog lists; the file itself is
        // never written.
        m_module = Path("libOrvaneView.so");
    }
    void TearDown() override
    {
        SetLanguageProfile(nullptr, nullptr);
        CScratchTest::TearDown();
    }
    std::string m_module;
};

TEST_F(LanguageDialog, ListsTheBundlesAndStoresTheChoice)
{
    std::vector<std::string> boxes;
    // For the dialog the hook checks the list and then picks German, returning kModalContinue so
    // the modal loop keeps running until the double click ends it; for the message box it records
    // the text and answers OK.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            EXPECT_EQ(loop.type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
            return IDOK;
        }
        HWND list = GetDlgItem(loop.window, IDC_LANGUAGE_LIST);
        EXPECT_EQ(ListItems(list), (std::vector<std::string>{"Deutsch", "English", "Français"}));
        // Index 2, Français, is selected because the dialog was opened with 0x040C.
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
        char current[64] = {};
        GetDlgItemTextA(loop.window, IDC_CURRENT_LANGUAGE, current, sizeof current);
        EXPECT_STREQ(current, "Français");
        EXPECT_NE(FindChildWithText(loop.window, "&Available Languages :"), nullptr);
        // A double click on German chooses it.
        SendMessageA(list, LB_SETCURSEL, 0, 0);
        // The posted double click reaches OnDoubleClick, which runs OnOK: the language is stored,
        // the dialog ends with IDOK and the restart box follows.
        PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
        return kModalContinue;
    });
    CDialogLanguage dialog(0x040C, nullptr, m_module.c_str());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // 0x0407 is the item data of the Deutsch entry selected above.
    EXPECT_EQ(GetLanguageId(), 0x0407);
    ASSERT_EQ(boxes.size(), 1u);
    // The expected text is the fallback template with the application's name in place of %s.
    EXPECT_EQ(boxes[0], std::string("Please restart ") + AfxGetAppName() + ".");
}

// OK with nothing selected stores nothing (the first design stored 65535).
TEST_F(LanguageDialog, OkWithoutASelectionStoresNothing)
{
    // A language is stored first so the test can see that it survives.
    ASSERT_TRUE(SetLanguageId(0x040C));
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            return IDOK;
        // Language 0 matches no entry, so nothing is selected.
        EXPECT_EQ(SendDlgItemMessageA(loop.window, IDC_LANGUAGE_LIST, LB_GETCURSEL, 0, 0), LB_ERR);
        // OK is posted as a command straight to the dialog, with no item chosen.
        PostMessageA(loop.window, WM_COMMAND, IDOK, 0);
        return kModalContinue;
    });
    CDialogLanguage dialog(0, nullptr, m_module.c_str()); // no bundle was loaded: language 0
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(GetLanguageId(), 0x040C);
}

// The port combo box lists the serial-port table; a refill starts from empty.
class PortCombo : public CScratchTest
{
protected:
    void SetUp() override
    {
        CScratchTest::SetUp();
        for (const char* name : {"COM7", "COM12"}) {
            // Each port name stands for a pseudo-terminal: its master is opened, granted and
            // unlocked so the slave path from ptsname exists, and that path is stored under the
            // port's name in the serial-port table.
            int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(master, 0);
            grantpt(master);
            unlockpt(master);
            // Masters are kept open for the test's length and closed in TearDown.
            m_masters.push_back(master);
            CRegistry reg;
            ASSERT_TRUE(reg.Create("Software\\Quorix\\SerialPorts"));
            ASSERT_TRUE(reg.SetString(name, ptsname(master)));
        }
    }
    void TearDown() override
    {
        for (int master : m_masters)
            close(master);
        CScratchTest::TearDown();
    }
    std::vector<int> m_masters;
};

TEST_F(PortCombo, FillsFromThePortTableAndExchangesNames)
{
    // A plain popup static serves as the parent that the combo box and the data exchanges need.
    HWND parent =
        CreateWindowExA(0, WC_STATICA, "", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    CCommPortCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(0, 0, 120, 100),
                             CWnd::FromHandle(parent), 5));
    EXPECT_EQ(combo.GetStyle() & 3, DWORD(CBS_DROPDOWNLIST)); // made a drop-down list
    // A list-only combo box has no edit child.
    EXPECT_EQ(GetDlgItem(combo.m_hWnd, IDC_COMBO_EDIT), nullptr);
    int count = combo.GetCount();
    // The table may hold ports besides the two added here, so only a lower bound is checked.
    ASSERT_GE(count, 2);
    ASSERT_EQ(combo.m_ports.GetSize(), count);
    for (int i = 0; i < count; ++i) {
        CString item;
        combo.GetLBText(i, item);
        EXPECT_EQ(item, combo.m_ports[i]); // no device text: the item is the name
    }
    int at12 = combo.FindStringExact(-1, "COM12");
    int at7 = combo.FindStringExact(-1, "COM7");
    ASSERT_GE(at12, 0);
    ASSERT_GE(at7, 0);
    EXPECT_LT(at12, at7); // as text: COM12 before COM7
    // Refilling returns the same count and leaves m_ports the same size, so the list is not
    // appended to.
    EXPECT_EQ(combo.FillPortList(), count);
    EXPECT_EQ(combo.m_ports.GetSize(), count);

    CWnd* dialog = CWnd::FromHandle(parent);
    CString name = "COM7";
    // A load exchange (FALSE) selects the port named by the string; a save exchange (TRUE) writes
    // the selected port's name back.
    CDataExchange load(dialog, FALSE);
    DDX_CommPortCombo(&load, combo, name);
    EXPECT_EQ(combo.GetCurSel(), at7);
    name = "com7"; // names compare exactly: not found, the first port
    DDX_CommPortCombo(&load, combo, name);
    EXPECT_EQ(combo.GetCurSel(), 0);
    combo.SetCurSel(at12);
    CDataExchange save(dialog, TRUE);
    DDX_CommPortCombo(&save, combo, name);
    EXPECT_EQ(name, "COM12");
    // With no selection the save gives an empty name.
    combo.SetCurSel(-1);
    DDX_CommPortCombo(&save, combo, name);
    EXPECT_EQ(name, "");
    combo.DestroyWindow();
    DestroyWindow(parent);
}

// The hyperlink: blue until opened through the launcher, purple after; a refused target beeps.
class HyperLink : public CScratchTest
{
protected:
    void SetUp() override
    {
        CScratchTest::SetUp();
        // The launcher records each target instead of opening it and reports success; the beep
        // handler counts into a static because its lambda captures nothing.
        SetShellLauncher([this](const std::string& url) {
            launched.push_back(url);
            return true;
        });
        s_beeps = 0;
        m_previousBeep = SetMessageBeepHandler([](UINT) { ++s_beeps; });
        // The parent is a framework window, as the about box is: it reflects the colours.
        ASSERT_TRUE(
            m_frame.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr));
        m_parent = m_frame.m_hWnd;
        // The label's text serves as the link target whenever m_link is empty; its control id is
        // 7.
        m_label =
            CreateWindowExA(0, WC_STATICA, "https://www.example.org/", WS_CHILD | WS_VISIBLE | SS_LEFT, 10,
                            10, 250, 20, m_parent, reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
    }
    void TearDown() override
    {
        SetShellLauncher(nullptr);
        SetMessageBeepHandler(m_previousBeep);
        m_frame.DestroyWindow();
        CScratchTest::TearDown();
    }
    // The pixels of the label's text in a colour.
    int CountPixels(QRgb colour)
    {
        // Both windows are painted before the grab, so the image shows the current colours.
        UpdateWindow(m_parent);
        UpdateWindow(m_label);
        QImage shown = WidgetFromHandle(m_label)->grab().toImage();
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                count += (shown.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return count;
    }
    void Click()
    {
        // A press and release over the label give the STN_CLICKED notification that the control
        // reflects to OnClicked, once SS_NOTIFY is set.
        SendMessageA(m_label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageA(m_label, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    }

    std::vector<std::string> launched;
    static inline int s_beeps = 0;
    MessageBeepHandler m_previousBeep = nullptr;
    CWnd m_frame;
    HWND m_parent = nullptr;
    HWND m_label = nullptr;
};

TEST_F(HyperLink, DrawsBlueOpensThenDrawsPurple)
{
    CStaticLink link;
    ASSERT_TRUE(link.SubclassWindow(m_label));
    InvalidateRect(m_label, nullptr, TRUE);
    // More than 10 blue pixels means the unvisited colour drew the text; there must be no purple
    // ones yet.
    EXPECT_GT(CountPixels(qRgb(0, 0, 255)), 10);
    EXPECT_EQ(CountPixels(qRgb(128, 0, 128)), 0);
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY); // clicks are reported from now on
    Click();
    // m_link is empty, so the label's text is the target opened.
    EXPECT_EQ(launched, (std::vector<std::string>{"https://www.example.org/"}));
    EXPECT_TRUE(link.m_visited);
    EXPECT_GT(CountPixels(qRgb(128, 0, 128)), 10);
    EXPECT_EQ(CountPixels(qRgb(0, 0, 255)), 0);
    // Over the control the link cursor shows.
    EXPECT_TRUE(SendMessageA(m_label, WM_SETCURSOR, WPARAM(m_label), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    // The cursor shown is the one the control loaded when constructed.
    EXPECT_EQ(GetCursor(), link.m_cursor);
    EXPECT_EQ(s_beeps, 0);
    link.UnsubclassWindow();
}

TEST_F(HyperLink, RefusedTargetsOnlyBeep)
{
    CStaticLink link;
    ASSERT_TRUE(link.SubclassWindow(m_label));
    UpdateWindow(m_label); // its first colouring gives it SS_NOTIFY
    // Each target is refused, so each click beeps once and launches nothing: six targets, six
    // beeps.
    for (const char* target : {"file:///etc/passwd", "javascript:alert(1)", "https://a b", "ftp://x",
                               "rm -rf ~", "https://x\n--help"}) {
        link.m_link = target;
        Click();
    }
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(s_beeps, 6);
    EXPECT_FALSE(link.m_visited);
    link.m_link = "mailto:support@example.org";
    Click();
    EXPECT_EQ(launched, (std::vector<std::string>{"mailto:support@example.org"}));
    // The alternate target is taken only while both shift keys are down.
    link.m_link = "https://one.example/";
    link.m_alternate = "https://two.example/";
    BYTE keys[256] = {};
    keys[VK_LSHIFT] = 0x80;
    // Left shift alone: this click still opens m_link.
    SetKeyboardState(keys);
    Click();
    keys[VK_RSHIFT] = 0x80;
    SetKeyboardState(keys);
    // With both shift keys down this click opens the alternate.
    Click();
    // The keyboard state is reset to all keys up so the held shifts do not reach later tests.
    SetKeyboardState(std::vector<BYTE>(256).data());
    EXPECT_EQ(launched.back(), "https://two.example/");
    EXPECT_EQ(launched[launched.size() - 2], "https://one.example/");
    link.UnsubclassWindow();
}

// The flexible layout: each constraint pair moves and sizes its control by the dialog's growth.
class FlexLayout : public CScratchTest
{
};

class CFlexProbe : public CNSFlexDialog
{
public:
    // Builds from the in-memory template passed in, hence template id 0; m_constraints is made
    // public for tests.
    explicit CFlexProbe(const SDialogTemplate* dialog) : CNSFlexDialog(0) { SetTemplate(dialog); }
    using CNSFlexDialog::m_constraints;
};

TEST_F(FlexLayout, ConstraintsAgainstResizes)
{
    SDialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_THICKFRAME | DS_SETFONT;
    dialog.fontName = "MS Sans Serif";
    dialog.cx = 200;
    dialog.cy = 100;
    dialog.items = {
        {"Edit", "", 10, WS_VISIBLE | WS_BORDER, 0, 10, 10, 100, 12},
        {"Button", "OK", 11, WS_VISIBLE, 0, 140, 80, 50, 14},
        {"ListBox", "", 12, WS_VISIBLE | WS_BORDER, 0, 10, 30, 100, 40},
        {"ComboBox", "", 13, WS_VISIBLE | CBS_DROPDOWNLIST, 0, 120, 10, 60, 50},
    };
    struct SRule
    {
        UINT id;
        const CNSFlexConstraint& horizontal;
        const CNSFlexConstraint& vertical;
    };
    // Each rule pairs a control with a horizontal and a vertical preset constraint.
    const SRule rules[] = {{10, FlexHorzGrow, FlexVertFixed},
                           {11, FlexHorzShift, FlexVertShift},
                           {12, FlexHorzGrow, FlexVertGrow},
                           {13, FlexHorzShift, FlexVertFixed}};
    struct SCase
    {
        int dx, dy; // client growth
    };
    // Growth of the outer window, each applied from the first size and not added up; negative
    // values try to shrink it.
    const SCase cases[] = {{40, 30}, {0, 0}, {-50, -20}, {13, -5}};
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND window = loop.window;
        auto place = [&](UINT id) {
            RECT rect;
            GetWindowRect(GetDlgItem(window, int(id)), &rect);
            MapWindowPoints(nullptr, window, reinterpret_cast<LPPOINT>(&rect), 2);
            return rect;
        };
        std::map<UINT, RECT> initial;
        for (const SRule& rule : rules)
            initial[rule.id] = place(rule.id);
        RECT combo{};
        // The combo box's dropped rectangle is kept to compare after all the moves.
        SendDlgItemMessageA(window, 13, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&combo));
        RECT client0, outer0;
        GetClientRect(window, &client0);
        GetWindowRect(window, &outer0);
        for (const SCase& c : cases) {
            SetWindowPos(window, nullptr, 0, 0, outer0.right - outer0.left + c.dx,
                         outer0.bottom - outer0.top + c.dy, SWP_NOMOVE | SWP_NOZORDER);
            int dx = std::max(0, c.dx); // never smaller than at first: the minimum size holds
            int dy = std::max(0, c.dy);
            for (const SRule& rule : rules) {
                RECT start = initial[rule.id];
                RECT now = place(rule.id);
                // Each edge must sit at its first position plus the growth times its factor,
                // truncated: a factor of 0.5 with dx 13 gives int(6.5), 6 pixels.
                EXPECT_EQ(now.left, start.left + int(dx * rule.horizontal.Near())) << rule.id << " " << c.dx;
                EXPECT_EQ(now.right, start.right + int(dx * rule.horizontal.Far())) << rule.id << " " << c.dx;
                EXPECT_EQ(now.top, start.top + int(dy * rule.vertical.Near())) << rule.id << " " << c.dy;
                // The combo box's bottom is left out; its dropped height is checked after the loop
                // instead.
                if (rule.id != 13) {
                    EXPECT_EQ(now.bottom, start.bottom + int(dy * rule.vertical.Far()))
                        << rule.id << " " << c.dy;
                }
            }
            RECT client;
            GetClientRect(window, &client);
            // The client area grows by exactly the outer growth, clamped at zero.
            EXPECT_EQ(client.right, client0.right + dx);
        }
        // The combo box keeps its dropped height through the moves.
        RECT dropped{};
        SendDlgItemMessageA(window, 13, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
        EXPECT_EQ(dropped.bottom - dropped.top, combo.bottom - combo.top);
        // IDCANCEL from the hook ends the dialog once all cases are checked.
        return IDCANCEL;
    });
    CFlexProbe probe(&dialog);
    // Constraints are added before DoModal so they are in place when the dialog first sizes.
    for (const SRule& rule : rules)
        probe.AddConstraint(rule.id, rule.horizontal, rule.vertical);
    probe.DoModal();
}

// A constraint for a control that does not exist holds the layout back until it does.
TEST_F(FlexLayout, MissingControlDefersTheLayout)
{
    SDialogTemplate dialog;
    dialog.style = WS_POPUP | WS_THICKFRAME;
    dialog.cx = 100;
    dialog.cy = 60;
    dialog.items = {{"Button", "A", 20, WS_VISIBLE, 0, 10, 10, 20, 10}};
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND window = loop.window;
        RECT before;
        GetWindowRect(GetDlgItem(window, 20), &before);
        RECT outer;
        GetWindowRect(window, &outer);
        // Control 21 does not exist yet, so this resize captures nothing and the button stays
        // where it was.
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 30, outer.bottom - outer.top,
                     SWP_NOMOVE);
        RECT unmoved;
        GetWindowRect(GetDlgItem(window, 20), &unmoved);
        EXPECT_EQ(unmoved.left, before.left);
        // Creating the missing control lets the next resize take the rectangles.
        CreateWindowExA(0, WC_STATICA, "", WS_CHILD, 0, 0, 5, 5, window,
                        reinterpret_cast<HMENU>(uintptr_t(21)), nullptr, nullptr);
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 40, outer.bottom - outer.top,
                     SWP_NOMOVE);
        RECT moved;
        GetWindowRect(GetDlgItem(window, 20), &moved);
        // Taken only now, where it still stood; moved by all the growth since the start.
        EXPECT_EQ(moved.left, before.left + 40);
        return IDCANCEL;
    });
    CFlexProbe probe(&dialog);
    // Control 21 is not in the template; only the window created inside the hook gives it one.
    probe.AddConstraint(20, FlexHorzShift, FlexVertFixed);
    probe.AddConstraint(21, FlexHorzFixed, FlexVertFixed);
    probe.DoModal();
}

} // namespace
