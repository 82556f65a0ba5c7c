// The selection controls in windows, off-screen: the combo with its images and the "..." button
// beside it (place, id, tab order, enabling and showing with the combo), the end of an edit, and
// the tree dialog (its columns, pictures, OK only for what can be chosen, the choice taken back,
// the ambiguous logged tag refused).
#include "selectionfixture.h"

#include "tagbrowser/dataloggingselectctl.h"
#include "tagbrowser/tagselectctl.h"

#include "ui/dialog.h"
#include "ui/modal.h"
#include "ui/qtwidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace selectiontest;

namespace {

constexpr UINT kComboId = 1001;

// A property page stand-in that records its controls' notification codes.
class CPage : public CWnd
{
public:
    std::vector<UINT> codes;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        const UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
        if (code == QMC_NOTIFY_SELECTION || code == QMC_NOTIFY_KIND_BUTTONS)
            codes.push_back(code);
        return CWnd::OnNotify(wParam, lParam, result);
    }
};

RECT PlaceOf(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int CountColour(const QImage& image, uint32_t colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == colour)
                ++count;
    return count;
}

class BrowseCombo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            page.CreateEx(0, nullptr, "Page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr));
        comboWindow = MakeChild(WC_COMBOBOXA, CBS_DROPDOWN | WS_TABSTOP, kComboId, RECT{10, 10, 210, 150});
        // A control after the combo, and the id the button would take otherwise.
        after = MakeChild(WC_BUTTONA, BS_PUSHBUTTON, 100, RECT{10, 60, 80, 80});
        MakeChild(WC_STATICA, 0, 32767, RECT{300, 10, 320, 20});
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        page.DestroyWindow();
    }
    HWND MakeChild(const char* cls, DWORD style, UINT id, RECT rect)
    {
        return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, page.m_hWnd,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }

    CPage page;
    HWND comboWindow = nullptr;
    HWND after = nullptr;
};

TEST_F(BrowseCombo, TheButtonSitsAtTheRightEndAndFollowsTheCombo)
{
    const RECT before = PlaceOf(comboWindow);
    CTagSelectCtl2 combo;
    ASSERT_TRUE(combo.Initialize(kComboId, &page));
    QMCBrowseButton* button = combo.GetBrowseButton();
    ASSERT_NE(button, nullptr);
    // The parent uses 32767: the button takes 32766, right after the combo in the tab order.
    EXPECT_EQ(button->GetDlgCtrlID(), 32766);
    EXPECT_EQ(GetWindow(comboWindow, GW_HWNDNEXT), button->m_hWnd);
    EXPECT_EQ(GetWindow(button->m_hWnd, GW_HWNDNEXT), after);
    const RECT field = PlaceOf(comboWindow);
    const RECT place = PlaceOf(button->m_hWnd);
    EXPECT_EQ(field.left, before.left);
    EXPECT_EQ(field.right, before.right - 21);
    EXPECT_EQ(place.left, before.right - 20);
    EXPECT_EQ(place.right, before.right);
    EXPECT_EQ(place.top, before.top);
    char text[8] = "";
    GetWindowTextA(button->m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "...");
    // Nothing loaded: nothing to browse.
    EXPECT_FALSE(IsWindowEnabled(button->m_hWnd));

    combo.SetSource(Sample("plant.quorix").c_str(), "");
    EXPECT_TRUE(IsWindowEnabled(comboWindow));
    EXPECT_TRUE(IsWindowEnabled(button->m_hWnd));
    EnableWindow(comboWindow, FALSE);
    EXPECT_FALSE(IsWindowEnabled(button->m_hWnd));
    EnableWindow(comboWindow, TRUE);
    EXPECT_TRUE(IsWindowEnabled(button->m_hWnd));
    ShowWindow(comboWindow, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(button->m_hWnd));
    ShowWindow(comboWindow, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(button->m_hWnd));
    // An empty station file disables both.
    combo.SetSource("", "");
    EXPECT_FALSE(IsWindowEnabled(comboWindow));
    EXPECT_FALSE(IsWindowEnabled(button->m_hWnd));
}

TEST_F(BrowseCombo, TheDropDownListShowsNamesWithTheirPictures)
{
    CTagSelectCtl2 combo;
    ASSERT_TRUE(combo.Initialize(kComboId, &page));
    combo.SetSource(Sample("plant.quorix").c_str(), "");
    auto* widget = qobject_cast<QComboBox*>(WidgetFromHandle(comboWindow));
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->count(), 6);
    EXPECT_EQ(widget->itemText(1).toStdString(), "Flow");
    // Alarm is digital (a green disc), Message a text tag (a page with blue lines).
    const QImage alarm = widget->itemIcon(0).pixmap(16, 16).toImage();
    EXPECT_EQ(alarm.pixel(3, 7) & 0xFFFFFF, 0x00AA00u);
    EXPECT_EQ(alarm.pixel(0, 0) >> 24, 0u); // magenta is transparent
    const QImage message = widget->itemIcon(4).pixmap(16, 16).toImage();
    EXPECT_EQ(message.pixel(6, 4) & 0xFFFFFF, 0x2850C8u);
    EXPECT_EQ(combo.GetItemData(0), DWORD_PTR(combo.List().Node(0)));
}

TEST_F(BrowseCombo, EndingAnEditThatDesignatesAnEntryTellsThePage)
{
    CTagSelectCtl2 combo;
    ASSERT_TRUE(combo.Initialize(kComboId, &page));
    combo.SetSource(Sample("plant.quorix").c_str(), "");
    struct Case
    {
        BOOL strict;
        const char* typed;
        size_t notes;
    };
    // Changed and designated: the reflected end and the combo's own end both tell; changed in
    // free mode without an entry: once; strict without an entry: never.
    const Case cases[] = {{TRUE, "level", 2}, {TRUE, "lev", 0}, {FALSE, "lev", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        combo.m_strict = c.strict;
        combo.SetEditText("");
        combo.SetCurSel(-1);
        combo.SetWindowText(c.typed);
        page.codes.clear();
        HWND edit = GetDlgItem(comboWindow, IDC_COMBO_EDIT);
        MSG key{edit, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
        EXPECT_FALSE(combo.PreTranslateMessage(&key));
        EXPECT_EQ(page.codes, std::vector<UINT>(c.notes, QMC_NOTIFY_SELECTION));
    }
    QMCTag tag;
    combo.m_strict = TRUE;
    combo.SetWindowText("MESSAGE");
    ASSERT_EQ(combo.FindTag(tag, nullptr), 1);
    EXPECT_EQ(tag.Name, CString("Message"));
}

TEST_F(BrowseCombo, ARefusedTypedNameFailsTheExchangeOnTheCombo)
{
    CTagSelectCtl2 tags;
    ASSERT_TRUE(tags.Initialize(kComboId, &page, FALSE));
    tags.SetSource(Sample("plant.quorix").c_str(), "");
    std::vector<std::string> boxes;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            boxes.push_back(loop.text);
        return IDOK;
    });
    struct Case
    {
        const char* typed;
        bool fails;
        int found;
    };
    const Case cases[] = {{"9abc", true, 0}, {"a__b", true, 0}, {"NewTag", false, 1}, {"level", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        tags.SetCurSel(-1);
        tags.SetEditText(c.typed);
        CDataExchange dx(&page, TRUE);
        QMCTag tag;
        bool failed = false;
        int found = -1;
        try {
            found = tags.FindTag(tag, &dx);
        } catch (CUserException&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(boxes.size(), c.fails ? 1u : 0u);
        if (c.fails) {
            // The exchange failed on the combo: the focus is there.
            EXPECT_TRUE(GetFocus() == comboWindow || IsChild(comboWindow, GetFocus()));
        } else {
            EXPECT_EQ(found, c.found);
        }
    }

    // The logged-tag control checks a typed free name the same way, with message 5003.
    CDataLoggingSelectCtl logged;
    HWND second = MakeChild(WC_COMBOBOXA, CBS_DROPDOWN | WS_TABSTOP, 1002, RECT{10, 120, 210, 250});
    ASSERT_TRUE(second);
    const UINT none[5] = {0, 0, 0, 0, 0};
    ASSERT_TRUE(logged.Initialize(1002, none, &page, FALSE));
    logged.SetSource(Sample("plant.quorix").c_str());
    logged.SetEditText("a__b");
    CDataExchange dx(&page, TRUE);
    QMCDataLoggingTag tag;
    boxes.clear();
    EXPECT_THROW(logged.FindLoggedTag(tag, &dx), CUserException);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("begins with a letter"), std::string::npos);
}

BOOL OnlyAlarm(QMCTag* tag)
{
    return tag->Name == "Alarm";
}

TEST_F(BrowseCombo, AttachingToTheDialogControlShowsTheLoadedListAndSelectsALoneEntry)
{
    CTagSelectCtl2 combo;
    combo.SetTagFilter(&OnlyAlarm);
    combo.SetSource(Sample("plant.quorix").c_str(), "");
    ASSERT_EQ(combo.List().Count(), 1); // kept in memory until the combo has its window
    ASSERT_TRUE(combo.Initialize(kComboId, &page, TRUE, &OnlyAlarm));
    EXPECT_EQ(combo.GetCount(), 1);
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(combo.GetEditText(), CString("Alarm"));
    EXPECT_TRUE(IsWindowEnabled(combo.GetBrowseButton()->m_hWnd));
    // A list entry chosen by the user: its text in the edit, the page told.
    combo.SetEditText("");
    page.codes.clear();
    combo.SetCurSel(0);
    combo.ListSelected();
    EXPECT_EQ(combo.GetEditText(), CString("Alarm"));
    EXPECT_EQ(page.codes, std::vector<UINT>{QMC_NOTIFY_SELECTION});
}

TEST_F(BrowseCombo, ThePageShowsTheComboTextAndTheButtonBesideIt)
{
    CTagSelectCtl2 combo;
    ASSERT_TRUE(combo.Initialize(kComboId, &page));
    combo.SetSource(Sample("plant.quorix").c_str(), "");
    combo.SelectByText("Message");
    UpdateWindow(page.m_hWnd);
    const QImage shown =
        WidgetFromHandle(page.m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* folder = std::getenv("QX_UI_SNAPSHOTS"))
        shown.save(QString::fromUtf8(folder) + "/tagcombo.png");
    const RECT field = PlaceOf(comboWindow);
    const RECT button = PlaceOf(combo.GetBrowseButton()->m_hWnd);
    auto dark = [&](const RECT& r) {
        int count = 0;
        for (int y = r.top + 3; y < r.bottom - 3; ++y)
            for (int x = r.left + 3; x < r.right - 3; ++x)
                if (qGray(shown.pixel(x, y)) < 160)
                    ++count;
        return count;
    };
    // The text of the edit (selected, as a chosen entry's is) and the button's dots are drawn.
    EXPECT_GT(dark(RECT{field.left, field.top, field.left + 60, field.bottom}), 20);
    EXPECT_GT(dark(button), 2);
    // Below them the page is empty.
    EXPECT_EQ(dark(RECT{field.left, field.bottom + 4, button.right, field.bottom + 16}), 0);
}

TEST_F(BrowseCombo, TheTreeDialogOffersOnlyTagsAndHandsTheChoiceBack)
{
    CTagSelectCtl2 combo;
    ASSERT_TRUE(combo.Initialize(kComboId, &page));
    combo.SetSource(Sample("plant.quorix").c_str(), "");
    combo.SelectByText("Level");
    QImage shown;
    std::vector<BOOL> okStates;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDOK;
        HWND dialog = loop.window;
        HWND ok = GetDlgItem(dialog, IDOK);
        auto* tree = dynamic_cast<CColumnTreeCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(dialog, 1003)));
        EXPECT_NE(tree, nullptr);
        if (!tree)
            return IDCANCEL;
        // The combo's designated tag is selected and shows; OK is on for it.
        HCTITEM selected = tree->GetSelectedItem();
        EXPECT_EQ(std::string(tree->GetItemText(selected)), "Level");
        okStates.push_back(IsWindowEnabled(ok));
        EXPECT_EQ(tree->GetColumnCount(), 3);
        EXPECT_EQ(std::string(tree->GetColumnTitle(1)), "Description");
        EXPECT_EQ(tree->GetCount(), 11);
        // The station and a group cannot be chosen.
        tree->SelectItem(tree->GetRootItem());
        okStates.push_back(IsWindowEnabled(ok));
        HCTITEM pumps = tree->GetChildItem(tree->GetRootItem());
        for (int i = 0; i < 3; ++i)
            pumps = tree->GetNextSiblingItem(pumps);
        EXPECT_EQ(std::string(tree->GetItemText(pumps)), "Pumps");
        tree->SelectItem(pumps);
        okStates.push_back(IsWindowEnabled(ok));
        HCTITEM flow = tree->GetChildItem(pumps);
        tree->EnsureVisible(flow);
        tree->SelectItem(flow);
        okStates.push_back(IsWindowEnabled(ok));
        shown = WidgetFromHandle(dialog)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        PostMessageA(dialog, WM_COMMAND, IDOK, LPARAM(ok));
        return kModalContinue;
    });
    page.codes.clear();
    combo.Browse();
    EXPECT_EQ(okStates, (std::vector<BOOL>{TRUE, FALSE, FALSE, TRUE}));
    EXPECT_EQ(combo.GetEditText(), CString("Flow"));
    EXPECT_EQ(page.codes, std::vector<UINT>{QMC_NOTIFY_SELECTION});
    QMCTag tag;
    ASSERT_EQ(combo.FindTag(tag, nullptr), 1);
    EXPECT_EQ(tag.Address, 0x100);
    // The picture: the header's grey, the station's teal screen, the highlight of the choice.
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(CountColour(shown, 0xE0E0E0), 500);
    EXPECT_GT(CountColour(shown, 0x008080), 20);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_GT(
        CountColour(shown, (GetRValue(highlight) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight)),
        50);
}

// Each column shows whole in the tree dialog of either control: inside the tree, its title in the
// font the tree draws it with and its margins (4 pixels before the text, 2 after). "Address" was
// cut by the tree's right edge: column 0 took 100 pixels more than its widest item whatever room
// was left.
TEST_F(BrowseCombo, TheTreeDialogShowsEveryColumnTitleWhole)
{
    struct SCase
    {
        const char* control;
        std::function<void()> browse;
        std::vector<std::string> titles; // after the tree's own column
    };
    const SCase cases[] = {
        {"logged tag",
         [&] {
             // A combo of its own, its five type buttons after it in the page's order.
             constexpr UINT kLoggedCombo = 1010;
             HWND previous =
                 MakeChild(WC_COMBOBOXA, CBS_DROPDOWN | WS_TABSTOP, kLoggedCombo, RECT{10, 130, 210, 270});
             for (UINT id = 0; id < 5; ++id) {
                 HWND button = MakeChild(WC_BUTTONA, BS_AUTORADIOBUTTON, 201 + id,
                                         RECT{10 + 40 * LONG(id), 100, 45 + 40 * LONG(id), 115});
                 SetWindowPos(button, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                 previous = button;
             }
             CDataLoggingSelectCtl control;
             ASSERT_TRUE(control.InitializeByOrder(kLoggedCombo, &page));
             control.SetSource(Sample("plant.quorix").c_str());
             control.Browse();
         },
         {"Type"}},
        {"tag",
         [&] {
             CTagSelectCtl2 control;
             ASSERT_TRUE(control.Initialize(kComboId, &page));
             control.SetSource(Sample("plant.quorix").c_str(), "");
             control.Browse();
         },
         {"Description", "Address"}}};
    for (const SCase& c : cases) {
        std::vector<std::string> titles;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::Dialog)
                return IDCANCEL;
            auto* tree =
                dynamic_cast<CColumnTreeCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(loop.window, 1003)));
            EXPECT_NE(tree, nullptr);
            if (!tree)
                return IDCANCEL;
            CClientDC dc(tree);
            CGdiObject* old = dc.SelectStockObject(DEFAULT_GUI_FONT);
            CRect client;
            tree->GetClientRect(&client);
            int right = tree->GetColumnWidth(0);
            for (int column = 1; column < tree->GetColumnCount(); ++column) {
                const CString title = tree->GetColumnTitle(column);
                titles.emplace_back(title.GetString());
                const int needed = int(dc.GetTextExtent(title, title.GetLength()).cx) + 4 + 2;
                EXPECT_LE(needed, tree->GetColumnWidth(column))
                    << c.control << ": \"" << title.GetString() << "\" needs " << needed << " pixels";
                right += tree->GetColumnWidth(column);
                EXPECT_LE(right, client.right)
                    << c.control << ": \"" << title.GetString() << "\" runs past the tree's right edge";
            }
            dc.SelectObject(old);
            return IDCANCEL;
        });
        c.browse();
        EXPECT_EQ(titles, c.titles) << c.control;
    }
}

TEST_F(BrowseCombo, CancelAndAnEmptyTreeLeaveTheComboAsItWas)
{
    CTagSelectCtl2 combo;
    ASSERT_TRUE(combo.Initialize(kComboId, &page));
    combo.SetSource(Sample("plant.quorix").c_str(), "");
    combo.SelectByText("Alarm");
    int dialogs = 0;
    SetModalLoopHook([&](const SModalLoop&) -> INT_PTR {
        ++dialogs;
        return IDCANCEL;
    });
    combo.Browse();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(combo.GetEditText(), CString("Alarm"));
    combo.SetSource(Sample("plant.v2").c_str(), "");
    combo.Browse();
    EXPECT_EQ(dialogs, 1);
}

TEST_F(BrowseCombo, AnAmbiguousLoggedTagIsRefusedInTheDialog)
{
    // The five type buttons follow the combo in the page's order.
    std::vector<HWND> buttons;
    for (UINT id = 0; id < 5; ++id)
        buttons.push_back(MakeChild(WC_BUTTONA, BS_AUTORADIOBUTTON, 201 + id,
                                    RECT{10 + 40 * LONG(id), 100, 45 + 40 * LONG(id), 115}));
    // In sibling order right after the combo.
    HWND previous = comboWindow;
    for (HWND button : buttons) {
        SetWindowPos(button, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = button;
    }
    CDataLoggingSelectCtl control;
    ASSERT_TRUE(control.InitializeByOrder(kComboId, &page));
    control.SetSource(Sample("plant.quorix").c_str());
    std::vector<std::string> boxes;
    int round = 0;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            return IDOK;
        }
        auto* tree = dynamic_cast<CColumnTreeCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(loop.window, 1003)));
        EXPECT_NE(tree, nullptr);
        if (!tree)
            return IDCANCEL;
        // Both folders are open: every logged tag shows.
        EXPECT_EQ(tree->VisibleItems().size(), 9u);
        HCTITEM tables = tree->GetNextSiblingItem(tree->GetChildItem(tree->GetRootItem()));
        HCTITEM entry = tree->GetChildItem(tables);
        // The first Flow of type 0 (the third entry): refused, the dialog stays.
        entry = tree->GetNextSiblingItem(tree->GetNextSiblingItem(entry));
        tree->SelectItem(entry);
        SendMessageA(loop.window, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(IsWindow(loop.window));
        ++round;
        // Then the Level table entry.
        tree->SelectItem(tree->GetChildItem(tables));
        PostMessageA(loop.window, WM_COMMAND, IDOK, 0);
        return kModalContinue;
    });
    page.codes.clear();
    control.Browse();
    EXPECT_EQ(round, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("cannot be chosen"), std::string::npos) << boxes[0];
    // The Level table entry is designated: its type's button is checked, in the window too.
    EXPECT_EQ(control.GetCheckedType(), 0);
    EXPECT_EQ(SendMessageA(buttons[0], BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(buttons[0]));
    EXPECT_TRUE(IsWindowEnabled(buttons[3]));
    EXPECT_FALSE(IsWindowEnabled(buttons[1]));
    QMCDataLoggingTag tag;
    ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
    EXPECT_EQ(tag.TableIndex, 2);
    EXPECT_FALSE(page.codes.empty());
    EXPECT_EQ(page.codes.back(), QMC_NOTIFY_KIND_BUTTONS);
    // Disabling the control disables its buttons.
    control.EnableControls(FALSE);
    for (HWND button : buttons)
        EXPECT_FALSE(IsWindowEnabled(button));
}

} // namespace
