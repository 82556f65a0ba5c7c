// List and combo boxes at scale: each item message changes one row of the toolkit's list (never
// the whole list), WM_SETREDRAW holds every update back until redrawing resumes and then makes
// one, and a long list fills in linear time. The work is counted on the toolkit's item model.
// A list box's rows are as high as its font, and what it reports, hit-tests and shows agree.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/qtwidget.h"

#include "gdi/wingdi.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <cstring>
#include <ctime>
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

// The processor time this thread has used: a loaded machine that takes the processor away
// between two items (other tests, a build) does not count, as it did on the clock on the wall,
// where a pause during the long fill made it look quadratic.
double ListThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A 10,000-item list fills item by item in linear time: one row inserted per item; ten times
// the items take about ten times as long (not a hundred: nothing is redone for the whole list
// on each item), and a sorted list, which finds each item's place by a binary search, takes a
// few times as long as one that appends (a search through the list would take hundreds).
// Nothing is waited for: the fill is the thread's own work, measured in its processor time.
TEST_P(ListControls, TenThousandItemsFillInLinearTime)
{
    const SListKind& kind = GetParam();
    auto fill = [&](int items, bool sorted, SModelWork* work) {
        HWND control = Make(sorted ? kind.sortStyle : 0);
        CModelCounter counter(ModelOf(control));
        const double start = ListThreadSeconds();
        for (int i = 0; i < items; ++i) {
            // Keys from both ends, so that a sorted list puts them all over the list.
            int key = i % 2 ? i : items - i;
            SendMessageA(control, kind.add, 0, LPARAM(("Item " + std::to_string(key)).c_str()));
        }
        const double seconds = ListThreadSeconds() - start;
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

class ListBoxRows : public testing::Test
{
protected:
    void SetUp() override
    {
        m_parent = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
        LOGFONTA log{};
        log.lfHeight = -11;
        std::strcpy(log.lfFaceName, "MS Shell Dlg");
        m_small = CreateFontIndirectA(&log);
        log.lfHeight = -32;
        std::strcpy(log.lfFaceName, "Arial");
        m_large = CreateFontIndirectA(&log);
    }
    void TearDown() override
    {
        DestroyWindow(m_parent);
        DeleteObject(m_small);
        DeleteObject(m_large);
    }
    // Ten items, "A" to "J", in a list whose client area is 150 high.
    HWND Make(DWORD style, DWORD exStyle = 0)
    {
        HWND list =
            CreateWindowExA(exStyle, WC_LISTBOXA, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | style, 10, 10, 200,
                            150, m_parent, reinterpret_cast<HMENU>(uintptr_t(100)), nullptr, nullptr);
        RECT window, client;
        GetWindowRect(list, &window);
        GetClientRect(list, &client);
        SetWindowPos(list, nullptr, 0, 0, 200, 150 + (window.bottom - window.top) - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER);
        for (char c = 'A'; c <= 'J'; ++c)
            SendMessageA(list, LB_ADDSTRING, 0, LPARAM(std::string(1, c).c_str()));
        return list;
    }
    static int FontHeight(HWND list, HFONT font)
    {
        HDC dc = GetDC(list);
        HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(list, dc);
        return int(metrics.tmHeight);
    }
    // The row the widget shows at a point of the list's client area, -1 for none.
    static int ShownAt(HWND list, POINT point)
    {
        auto* widget = qobject_cast<QListWidget*>(WidgetFromHandle(list));
        if (!widget)
            return -2;
        ClientToScreen(list, &point);
        QModelIndex index = widget->indexAt(widget->viewport()->mapFromGlobal(QPoint(point.x, point.y)));
        return index.isValid() ? index.row() : -1;
    }
    // A click of the user at a point of the client area, through the widget.
    static void ClickAt(HWND list, POINT point)
    {
        QWidget* viewport = qobject_cast<QListWidget*>(WidgetFromHandle(list))->viewport();
        ClientToScreen(list, &point);
        QPointF global(point.x, point.y);
        QPointF local = viewport->mapFromGlobal(global);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, local, global, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &event);
        }
    }

    HWND m_parent = nullptr;
    HFONT m_small = nullptr;
    HFONT m_large = nullptr;
};

// Clicks at the centre of each reported rectangle land on that item, at the top and scrolled to
// the end, for fonts smaller and larger than the system font and with or without a frame.
TEST_F(ListBoxRows, RectanglesHitTestsAndRowsAgreeForAnyFont)
{
    struct SCase
    {
        const char* name;
        HFONT font;
        DWORD style, exStyle;
    };
    const SCase cases[] = {
        {"system font", nullptr, WS_BORDER, 0},
        {"small font", m_small, 0, 0},
        {"large font", m_large, 0, WS_EX_CLIENTEDGE},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND list = Make(LBS_NOTIFY | c.style, c.exStyle);
        if (c.font)
            SendMessageA(list, WM_SETFONT, WPARAM(c.font), TRUE);
        const int height = FontHeight(list, c.font);
        ASSERT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), height);
        RECT client;
        GetClientRect(list, &client);
        ASSERT_EQ(client.bottom, 150);
        const int shown = std::min(10, 150 / height);
        for (int top : {0, 9}) {
            SendMessageA(list, LB_SETTOPINDEX, WPARAM(top), 0);
            PumpUntil([] { return true; });
            const int first = int(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
            EXPECT_EQ(first, top == 0 ? 0 : 10 - shown);
            for (int i = first; i < first + shown; ++i) {
                SCOPED_TRACE(testing::Message() << "top " << first << " item " << i);
                RECT item{};
                ASSERT_EQ(SendMessageA(list, LB_GETITEMRECT, WPARAM(i), LPARAM(&item)), 0);
                EXPECT_EQ(item.top, (i - first) * height);
                EXPECT_EQ(item.bottom - item.top, height);
                POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
                EXPECT_EQ(SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(centre.x, centre.y)),
                          MAKELRESULT(i, 0));
                EXPECT_EQ(ShownAt(list, centre), i);
                ClickAt(list, centre);
                EXPECT_TRUE(PumpUntil([&] { return SendMessageA(list, LB_GETCURSEL, 0, 0) == i; }));
            }
        }
        DestroyWindow(list);
    }
}

// The top item keeps the last page full, whatever asks for it; points off the items are told.
TEST_F(ListBoxRows, TheTopItemKeepsTheLastPageFull)
{
    HWND list = Make(0);
    SendMessageA(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(30, 0)); // five rows
    struct SCase
    {
        WPARAM asked;
        LRESULT result;
        int top;
    };
    const SCase cases[] = {{3, 0, 3}, {5, 0, 5}, {6, 0, 5}, {9, 0, 5}, {10, LB_ERR, 5}, {0, 0, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(SendMessageA(list, LB_SETTOPINDEX, c.asked, 0), c.result);
        EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), c.top);
    }
    // The wheel stops at the last page; taller rows, a larger list and fewer items move it back.
    SendMessageA(list, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA * 5)), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 5);
    SendMessageA(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(50, 0)); // three rows
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 5);
    SendMessageA(list, WM_SETFONT, WPARAM(m_large), FALSE);
    const int shown = 150 / int(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), std::min(5, 10 - shown));
    SendMessageA(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(30, 0));
    SendMessageA(list, LB_SETTOPINDEX, 5, 0);
    for (int i = 0; i < 3; ++i)
        SendMessageA(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 2);
    RECT window;
    GetWindowRect(list, &window);
    SetWindowPos(list, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + 60,
                 SWP_NOMOVE | SWP_NOZORDER); // seven rows
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(256, 0)), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), 30);

    // LB_ITEMFROMPOINT gives the nearest item, and says when the point is not on one.
    struct SPoint
    {
        int x, y;
        LRESULT expected;
    };
    const SPoint points[] = {
        {5, 0, MAKELRESULT(0, 0)},   {5, 29, MAKELRESULT(0, 0)},   {5, 30, MAKELRESULT(1, 0)},
        {5, 209, MAKELRESULT(6, 0)}, {5, 215, MAKELRESULT(6, 1)},  {5, -3, MAKELRESULT(0, 1)},
        {-1, 40, MAKELRESULT(1, 1)}, {500, 40, MAKELRESULT(1, 1)},
    };
    for (const SPoint& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y)), p.expected);
    }
    DestroyWindow(list);
}

// An owner-drawn list keeps the height its owner gave when its font changes.
TEST_F(ListBoxRows, AnOwnerDrawnListKeepsItsHeight)
{
    HWND list = Make(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
    SendMessageA(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(22, 0));
    SendMessageA(list, WM_SETFONT, WPARAM(m_large), FALSE);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), 22);
    RECT item{};
    SendMessageA(list, LB_GETITEMRECT, 2, LPARAM(&item));
    EXPECT_EQ(item.top, 44);
    EXPECT_EQ(ShownAt(list, POINT{20, 55}), 2);
    DestroyWindow(list);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListControls, testing::Values(kListBox, kComboBox),
                         [](const testing::TestParamInfo<SListKind>& info) {
                             return info.param.add == LB_ADDSTRING ? "ListBox" : "ComboBox";
                         });

} // namespace
