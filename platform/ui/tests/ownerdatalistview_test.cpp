// A list view whose rows are its parent's (LVS_OWNERDATA): the list keeps only their number and
// asks the parent for every text it shows or is asked for, so the texts of the view, of
// LVM_GETITEMTEXT and of the widest cell follow the parent's data as it changes.
#include "uitest.h"

#include "ui/listview.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// Fixture: a popup parent window that answers LVN_GETDISPINFOA from `rows`, with a two-column
// report list (LVS_OWNERDATA) as its child. Each test sets `rows` and then tells the list the
// count.
class OwnerDataLists : public testing::Test
{
protected:
    void SetUp() override
    {
        m_parent = CreateTestWindow(
            [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                // Only WM_NOTIFY is handled here. Returning std::nullopt leaves every other
                // message to the test window's own handling.
                if (message != WM_NOTIFY)
                    return std::nullopt;
                auto* header = reinterpret_cast<NMHDR*>(lParam);
                // Notifications other than LVN_GETDISPINFOA are answered with 0 and are neither
                // counted nor filled.
                if (header->code != LVN_GETDISPINFOA)
                    return 0;
                auto* info = reinterpret_cast<NMLVDISPINFOA*>(lParam);
                // Every text request is counted, so a test can show that the list fetched a text
                // rather than keeping a copy of it.
                ++asked;
                const std::string text = Text(info->item.iItem, info->item.iSubItem);
                // With ownText the parent points pszText at its own string. That string is the
                // member m_given rather than a local, so it outlives this handler's return.
                // Otherwise the text is copied into the caller's buffer, if there is one.
                if (ownText) {
                    m_given = text;
                    info->item.pszText = m_given.data();
                } else if (info->item.pszText && info->item.cchTextMax > 0) {
                    // The text is cut to cchTextMax - 1 bytes so the terminator fits. The cut
                    // counts bytes, not characters: with cchTextMax 3, "h\xC3\xA9llo" copies 'h'
                    // and 0xC3.
                    const size_t n = std::min(text.size(), size_t(info->item.cchTextMax - 1));
                    text.copy(info->item.pszText, n);
                    info->item.pszText[n] = '\0';
                }
                return 0;
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
        // The child id 30 travels in the HMENU argument. LVS_OWNERDATA makes the list hold only a
        // row count, so every cell text must come from the parent.
        HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 0, 0,
                                    300, 200, m_parent, reinterpret_cast<HMENU>(uintptr_t(30)), nullptr, nullptr);
        // Attach binds the wrapper to the created handle. TearDown destroys the list through the
        // wrapper before destroying its parent.
        m_list.Attach(list);
        m_list.InsertColumn(0, "Time", LVCFMT_LEFT, 80);
        m_list.InsertColumn(1, "Value", LVCFMT_LEFT, 80);
    }
    void TearDown() override
    {
        m_list.DestroyWindow();
        DestroyWindow(m_parent);
    }

    // Derives a cell's text from `rows`. Subitem 0 is the row's string, and other subitems append
    // "/" and their number, so row "c", subitem 1 gives "c/1".
    std::string Text(int row, int subItem) const
    {
        // A row outside `rows` gives "?", so a request past the data shows up in the compared
        // texts instead of indexing out of range.
        if (row < 0 || size_t(row) >= rows.size())
            return "?";
        return subItem == 0 ? rows[size_t(row)] : rows[size_t(row)] + "/" + std::to_string(subItem);
    }
    // What the view shows, row after row, columns joined by '|'.
    std::vector<std::string> Shown()
    {
        // Reads the texts through the Qt model behind the list's widget. If the widget is not a
        // QTreeView, the result is empty, which matches only the "none" case.
        auto* tree = qobject_cast<QTreeView*>(WidgetFromHandle(m_list.m_hWnd));
        std::vector<std::string> shown;
        if (!tree)
            return shown;
        QAbstractItemModel* model = tree->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < model->columnCount(); ++c)
                line += (c ? "|" : "") + model->index(r, c).data().toString().toStdString();
            shown.push_back(line);
        }
        return shown;
    }

    HWND m_parent = nullptr;
    CListCtrl m_list;
    // The parent's data. A test replaces it and then calls SetItemCount, which is the only way the
    // list learns that it changed.
    std::vector<std::string> rows;
    // Chooses how the handler gives its text: pointed at its own string when true, copied into the
    // caller's buffer when false.
    bool ownText = false;
    int asked = 0;
    std::string m_given;
};

TEST_F(OwnerDataLists, TheRowsAreTheParentsAndFollowItsCount)
{
    struct SCase
    {
        const char* what;
        std::vector<std::string> data;
        std::vector<std::string> shown;
    };
    // Each case replaces the whole data. The expected lines pair each row with its second column,
    // joined by '|'.
    const SCase cases[] = {
        {"three rows", {"c", "b", "a"}, {"c|c/1", "b|b/1", "a|a/1"}},
        {"a row inserted at the top", {"d", "c", "b", "a"}, {"d|d/1", "c|c/1", "b|b/1", "a|a/1"}},
        {"one in the middle", {"d", "c", "x", "b", "a"}, {"d|d/1", "c|c/1", "x|x/1", "b|b/1", "a|a/1"}},
        {"fewer rows", {"x"}, {"x|x/1"}},
        {"none", {}, {}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        rows = test.data;
        // `rows` is already updated here, so any text the list fetches while taking the new count
        // comes from the new data.
        m_list.SetItemCount(int(rows.size()));
        EXPECT_EQ(m_list.GetItemCount(), int(rows.size()));
        EXPECT_EQ(Shown(), test.shown);
        // Reads column 1 of every row through the list, which asks the parent again on each call.
        for (int r = 0; r < int(rows.size()); ++r)
            EXPECT_EQ(std::string(m_list.GetItemText(r, 1)), rows[size_t(r)] + "/1");
    }
}

TEST_F(OwnerDataLists, TextsComeCopiedOrPointedAtAndCutInTheCallersBuffer)
{
    // The second row is 'h', then the two UTF-8 bytes of 'é', then "llo".
    rows = {"10:15:07", "h\xC3\xA9llo"};
    m_list.SetItemCount(2);
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "the parent's own text" : "copied into the list's buffer");
        ownText = own;
        // The counter is reset per mode, so a text kept from an earlier request would leave it at
        // 0.
        asked = 0;
        EXPECT_EQ(std::string(m_list.GetItemText(0, 0)), "10:15:07");
        EXPECT_GT(asked, 0) << "the list keeps no text";
        // A 3-byte buffer holds at most two bytes and the terminator.
        char small[3] = "";
        LVITEMA item{};
        item.iSubItem = 0;
        item.pszText = small;
        item.cchTextMax = int(sizeof small);
        // "hé": the cut keeps 'h', never half of the two bytes of 'é'.
        EXPECT_EQ(m_list.SendMessage(LVM_GETITEMTEXTA, 1, LPARAM(&item)), 1);
        EXPECT_STREQ(small, "h");
    }
}

TEST_F(OwnerDataLists, ItemsCannotBeInsertedAppendedOrSorted)
{
    rows = {"a"};
    m_list.SetItemCount(1);
    // With owner data, rows come only from the parent's count. Inserting gives -1, appending gives
    // -1, and sorting fails, and neither the count nor the shown rows change.
    EXPECT_EQ(m_list.InsertItem(0, "b"), -1);
    const LPCSTR texts[] = {"x", "y"};
    EXPECT_EQ(m_list.AppendRows(LVQXROWSA{1, 2, texts, nullptr}), -1);
    EXPECT_FALSE(m_list.SortItems([](LPARAM, LPARAM, LPARAM) { return 0; }, 0));
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a|a/1"}));
}

TEST_F(OwnerDataLists, TheWidestCellIsMeasuredFromTheParentsTexts)
{
    // The second row's long text makes column 0's autosized width wide.
    rows = {"a", "a much longer text of the parent"};
    m_list.SetItemCount(2);
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    const int wide = m_list.GetColumnWidth(0);
    // Only the data changes and the count stays 2, so the next autosize must ask the parent again
    // to come out narrower.
    rows = {"a", "b"};
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    EXPECT_LT(m_list.GetColumnWidth(0), wide);
}

} // namespace
