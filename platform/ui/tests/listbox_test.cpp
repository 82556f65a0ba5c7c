// List and combo boxes at scale: each item message changes one row of the toolkit's list (never
// the whole list), WM_SETREDRAW holds every update back until redrawing resumes and then makes
// one, and a long list fills in linear time. The work is counted on the toolkit's item model.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/qtwidget.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QListWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <string>

using namespace uitest;

namespace {

// The messages of one kind of list control.
struct SListKind
{
    const char* name;
    const char* cls;
    DWORD style;
    DWORD sortStyle;
    UINT add, insert, remove, reset, setData, getData, count, getText, setSel, getSel;
    LRESULT error;
};

const SListKind kListBox{"list box",      WC_LISTBOXA,     LBS_NOTIFY | WS_VSCROLL,
                         LBS_SORT,        LB_ADDSTRING,    LB_INSERTSTRING,
                         LB_DELETESTRING, LB_RESETCONTENT, LB_SETITEMDATA,
                         LB_GETITEMDATA,  LB_GETCOUNT,     LB_GETTEXT,
                         LB_SETCURSEL,    LB_GETCURSEL,    LB_ERR};
const SListKind kComboBox{"combo box",     WC_COMBOBOXA,    CBS_DROPDOWNLIST, CBS_SORT,       CB_ADDSTRING,
                          CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT,  CB_SETITEMDATA, CB_GETITEMDATA,
                          CB_GETCOUNT,     CB_GETLBTEXT,    CB_SETCURSEL,     CB_GETCURSEL,   CB_ERR};

// What the toolkit's model of the control was told to do.
struct SModelWork
{
    int insertions = 0; // signals
    int insertedRows = 0;
    int removals = 0;
    int resets = 0;
    int dataChanges = 0;
    int layoutChanges = 0;

    int Updates() const { return insertions + removals + resets + dataChanges + layoutChanges; }
};

class CModelCounter
{
public:
    explicit CModelCounter(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             ++work.insertions;
                             work.insertedRows += last - first + 1;
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_context, [this] { ++work.removals; });
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context, [this] { ++work.resets; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context, [this] { ++work.dataChanges; });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &m_context,
                         [this] { ++work.layoutChanges; });
    }
    SModelWork Take()
    {
        SModelWork taken = work;
        work = {};
        return taken;
    }
    SModelWork work;

private:
    QObject m_context;
};

class ListControls : public testing::TestWithParam<SListKind>
{
protected:
    void SetUp() override
    {
        m_parent = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
    }
    void TearDown() override { DestroyWindow(m_parent); }

    HWND Make(DWORD extraStyle = 0)
    {
        const SListKind& kind = GetParam();
        return CreateWindowExA(0, kind.cls, "", WS_CHILD | WS_VISIBLE | kind.style | extraStyle, 10, 10, 200,
                               150, m_parent, reinterpret_cast<HMENU>(uintptr_t(100)), nullptr, nullptr);
    }
    static QAbstractItemModel* ModelOf(HWND control)
    {
        QWidget* widget = WidgetFromHandle(control);
        if (auto* list = qobject_cast<QListWidget*>(widget))
            return list->model();
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return combo->model();
        return nullptr;
    }
    // The row the widget shows as selected, -1 for none.
    static int ShownSelection(HWND control)
    {
        QWidget* widget = WidgetFromHandle(control);
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return combo->currentIndex();
        auto* list = qobject_cast<QListWidget*>(widget);
        QList<QListWidgetItem*> selected = list ? list->selectedItems() : QList<QListWidgetItem*>();
        return selected.size() == 1 ? list->row(selected.front()) : selected.empty() ? -1 : -2;
    }
    std::string ItemText(HWND control, int index)
    {
        char text[64] = {};
        SendMessageA(control, GetParam().getText, WPARAM(index), LPARAM(text));
        return text;
    }
    // The widget shows exactly the control's items, in its order, and its selection.
    void ExpectWidgetShowsItems(HWND control)
    {
        const SListKind& kind = GetParam();
        QAbstractItemModel* model = ModelOf(control);
        ASSERT_NE(model, nullptr);
        int count = int(SendMessageA(control, kind.count, 0, 0));
        ASSERT_EQ(model->rowCount(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(model->index(i, 0).data().toString().toStdString(), ItemText(control, i)) << i;
        EXPECT_EQ(ShownSelection(control), int(SendMessageA(control, kind.getSel, 0, 0)));
    }

    HWND m_parent = nullptr;
};

TEST_P(ListControls, EachItemMessageChangesOneRow)
{
    const SListKind& kind = GetParam();
    HWND control = Make();
    ASSERT_NE(ModelOf(control), nullptr);
    CModelCounter counter(ModelOf(control));
    struct SStep
    {
        UINT message;
        WPARAM wParam;
        const char* text; // lParam: a text, or the number when null
        LPARAM number;
        LRESULT expected;
        int insertions;
        int removals; // rows removed, or the model reset
    };
    const SStep steps[] = {
        {kind.add, 0, "bravo", 0, 0, 1, 0},
        {kind.add, 0, "alpha", 0, 1, 1, 0},
        {kind.insert, 1, "charlie", 0, 1, 1, 0},
        {kind.insert, WPARAM(-1), "delta", 0, 3, 1, 0}, // -1: at the end
        {kind.insert, 9, "echo", 0, kind.error, 0, 0},  // past the end
        {kind.setSel, 2, nullptr, 0, 2, 0, 0},
        {kind.setData, 2, nullptr, 0x1234, kind.add == LB_ADDSTRING ? TRUE : CB_OKAY, 0, 0},
        {kind.remove, 0, nullptr, 0, 3, 0, 1}, // the selection and the data follow their item
        {kind.getData, 1, nullptr, 0, 0x1234, 0, 0},
        {kind.remove, 7, nullptr, 0, kind.error, 0, 0},
        {kind.remove, 1, nullptr, 0, 2, 0, 1}, // the selected item goes, and nothing is selected
        {kind.add, 0, "foxtrot", 0, 2, 1, 0},
        {kind.reset, 0, nullptr, 0, 0, 0, 1},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(testing::Message() << kind.name << " message 0x" << std::hex << step.message << std::dec
                                        << " " << (step.text ? step.text : "") << " " << step.wParam);
        LPARAM lParam = step.text ? LPARAM(step.text) : step.number;
        EXPECT_EQ(SendMessageA(control, step.message, step.wParam, lParam), step.expected);
        SModelWork work = counter.Take();
        EXPECT_EQ(work.insertions, step.insertions);
        EXPECT_EQ(work.insertedRows, step.insertions);
        EXPECT_EQ(work.removals + work.resets, step.removals);
        EXPECT_EQ(work.dataChanges + work.layoutChanges, 0);
        ExpectWidgetShowsItems(control);
    }
}

TEST_P(ListControls, NoRedrawHoldsEveryUpdateBackThenMakesOne)
{
    const SListKind& kind = GetParam();
    for (bool fromStyle : {false, true}) {
        SCOPED_TRACE(fromStyle ? "LBS_NOREDRAW" : "WM_SETREDRAW");
        if (fromStyle && kind.add != LB_ADDSTRING)
            continue; // the style is the list box's
        HWND control = Make(fromStyle ? LBS_NOREDRAW : 0);
        CModelCounter counter(ModelOf(control));
        if (!fromStyle)
            SendMessageA(control, WM_SETREDRAW, FALSE, 0);
        constexpr int kItems = 10000;
        for (int i = 0; i < kItems; ++i)
            SendMessageA(control, kind.add, 0, LPARAM(("item " + std::to_string(i)).c_str()));
        SendMessageA(control, kind.remove, 0, 0);
        SendMessageA(control, kind.insert, 5, LPARAM("inserted"));
        SendMessageA(control, kind.setSel, 7, 0);
        EXPECT_EQ(counter.Take().Updates(), 0);
        EXPECT_EQ(ModelOf(control)->rowCount(), 0);

        SendMessageA(control, WM_SETREDRAW, TRUE, 0);
        SModelWork work = counter.Take();
        EXPECT_EQ(work.insertions, 1);
        EXPECT_EQ(work.insertedRows, kItems);
        EXPECT_LE(work.resets, 1);
        EXPECT_EQ(work.removals + work.dataChanges + work.layoutChanges, 0);
        ExpectWidgetShowsItems(control);
        EXPECT_EQ(ItemText(control, 5), "inserted");
        // Nothing changed since: turning redrawing on again does nothing.
        SendMessageA(control, WM_SETREDRAW, TRUE, 0);
        EXPECT_EQ(counter.Take().Updates(), 0);
        DestroyWindow(control);
    }
}

// A 10,000-item list fills item by item in linear time: one row inserted per item; ten times
// the items take about ten times as long (not a hundred: nothing is redone for the whole list
// on each item), and a sorted list, which finds each item's place by a binary search, takes a
// few times as long as one that appends (a search through the list would take hundreds).
TEST_P(ListControls, TenThousandItemsFillInLinearTime)
{
    const SListKind& kind = GetParam();
    auto fill = [&](int items, bool sorted, SModelWork* work) {
        HWND control = Make(sorted ? kind.sortStyle : 0);
        CModelCounter counter(ModelOf(control));
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < items; ++i) {
            // Keys from both ends, so that a sorted list puts them all over the list.
            int key = i % 2 ? i : items - i;
            SendMessageA(control, kind.add, 0, LPARAM(("Item " + std::to_string(key)).c_str()));
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (work) {
            *work = counter.Take();
            ExpectWidgetShowsItems(control);
        }
        EXPECT_EQ(SendMessageA(control, kind.count, 0, 0), items);
        DestroyWindow(control);
        return seconds;
    };
    // The best of two runs each, so that a pause of the machine counts less.
    auto best = [&](int items, bool sorted) {
        return std::min(fill(items, sorted, nullptr), fill(items, sorted, nullptr));
    };
    constexpr int kSmall = 1000, kLarge = 10000;
    SModelWork work;
    double sorted = std::min(fill(kLarge, true, &work), fill(kLarge, true, nullptr));
    EXPECT_EQ(work.insertions, kLarge);
    EXPECT_EQ(work.insertedRows, kLarge);
    EXPECT_EQ(work.resets + work.removals + work.dataChanges + work.layoutChanges, 0);
    double small = best(kSmall, false);
    double large = best(kLarge, false);
    // Linear is about 10, quadratic 100; the bounds leave room for a loaded machine.
    EXPECT_LT(large / std::max(small, 1e-3), 30.0)
        << kSmall << " items: " << small << " s, " << kLarge << ": " << large << " s";
    EXPECT_LT(sorted / std::max(large, 1e-3), 12.0)
        << "sorted: " << sorted << " s, appended: " << large << " s";
    EXPECT_LT(sorted, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListControls, testing::Values(kListBox, kComboBox),
                         [](const testing::TestParamInfo<SListKind>& info) {
                             return info.param.add == LB_ADDSTRING ? "ListBox" : "ComboBox";
                         });

} // namespace
