// The history pages' decisions without their widgets: the colours new logged tags take, the
// time span in days, hours and minutes, the list's buttons and moves, applying the working copy
// of the logged tags to a control, and the chronology's address ranges.
#include "historylisttest.h"
#include "historypagetest.h"

#include "history/dynchronoctrl.h"
#include "history/dynsamplingctrl.h"
#include "history/historypagelogic.h"
#include "history/historypages.h"
#include "tagbrowser/loggedtagsheet.h"
#include "tagbrowser/loggedtagsheetpages.h"

#include "../../framework/tests/fakecontainer.h"

#include "bundleresources.h"
#include "language.h"

#include "com/dispatch.h"
#include "ui/commctrl.h"
#include "ui/colorwell.h"
#include "ui/dialog.h"
#include "ui/filedialog.h"
#include "ui/listview.h"
#include "ui/modal.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <functional>
#include <string>
#include <vector>

namespace {

// What a control hears of its collection: curves made, removed and rebuilt.
class CRecordingOwner : public CLoggedTagOwner
{
public:
    // Each notification is written as "added NAME at INDEX" or "removed NAME at INDEX", in the
    // order it arrives. The merge fixture's callback appends "reconfigured" entries to the same
    // list, so one vector shows the order of all three kinds.
    std::vector<std::string> events;

    CBaseChart* GetAppearance() override { return nullptr; }
    CString GetStationFile() override { return CString(); }
    void OnLoggedTagModified() override {}
    // Only the low 24 bits of the colour are kept and the top byte is dropped; for example,
    // 0x80123456 becomes 0x123456.
    COLORREF TranslateLoggedTagColor(OLE_COLOR color) override { return color & 0xFFFFFF; }
    BOOL IsUserMode() override { return TRUE; }
    IGlimmarViewDoc* GetLoggedTagContainerDoc() override { return nullptr; }
    IGlimmarViewDoc2* GetLoggedTagContainerDoc2() override { return nullptr; }
    // The index is read when the notification arrives, so the string records the tag's position at
    // that moment. This is why the merge tests expect "removed level at 0" after flow has already
    // gone.
    void OnLoggedTagAdded(CLoggedTag* tag) override
    {
        events.push_back("added " + std::string(tag->m_name) + " at " + std::to_string(tag->m_index));
    }
    void OnLoggedTagRemoved(CLoggedTag* tag) override
    {
        events.push_back("removed " + std::string(tag->m_name) + " at " + std::to_string(tag->m_index));
    }
    void OnLoggedTagsChanged() override {}
};

// A collection of the test's own, given back at the end.
struct SCollection
{
    // The owner defaults to null, so a working copy has nobody to notify. The fixture gives only
    // the control's collection the recording owner.
    explicit SCollection(CLoggedTagOwner* owner = nullptr) : tags(new CLoggedTagCollection(owner)) {}
    // The reference taken at construction is given back when the test's scope ends.
    ~SCollection() { tags->Release(); }
    CLoggedTagCollection* operator->() const { return tags; }
    CLoggedTagCollection& operator*() const { return *tags; }
    CLoggedTagCollection* tags;
};

// A table tag (equal tags share the table index) joined to a collection.
CLoggedTag* AddTableTag(CLoggedTagCollection& tags, int tableIndex, const char* name, OLE_COLOR color = 0,
                        BOOL raw = FALSE)
{
    // m_isChronology is FALSE, which makes this a table tag. The colour and raw flag default to 0
    // and FALSE unless a test sets them.
    auto* tag = new CLoggedTag();
    tag->m_isChronology = FALSE;
    tag->m_tableIndex = tableIndex;
    tag->m_name = name;
    tag->m_color = color;
    tag->m_displayRawData = raw;
    tags.Add(tag);
    // The reference from creation is dropped after Add, so the collection's hold is what keeps the
    // tag. The returned pointer stays usable only while the tag is in the collection.
    tag->ExternalRelease();
    return tag;
}

// Each tag is written as name@m_index, so one comparison checks both the order and that each tag's
// stored index matches its slot. After c moves up, for example, this gives "a@0", "c@1", "b@2".
std::vector<std::string> Names(const CLoggedTagCollection& tags)
{
    std::vector<std::string> names;
    for (INT_PTR i = 0; i < tags.GetSize(); ++i)
        names.push_back(std::string(tags.GetTag(i)->m_name) + "@" + std::to_string(tags.GetTag(i)->m_index));
    return names;
}

// ---- Colours of new tags

TEST(LoggedTagColors, SevenAddsTakeTheSixColoursInOrderThenTheSeventhKeepsItsOwn)
{
    SCollection working;
    const OLE_COLOR own = 0x123456;
    // These are the six defaults in order, then the fallback passed as `own`, which is returned
    // once all six are taken.
    const std::vector<OLE_COLOR> expected = {0x0000FF, 0x008000, 0x800000, 0xFF00FF, 0xFFFF00, 0x505050, own};
    for (size_t i = 0; i < expected.size(); ++i) {
        // The colour is picked before each add and then added, so the next pick sees it as used.
        const OLE_COLOR color = PickLoggedTagColor(*working, own);
        EXPECT_EQ(color, expected[i]) << "add " << i + 1;
        AddTableTag(*working, int(i), "t", color);
    }
}

TEST(LoggedTagColors, AFreedColourIsTakenAgainBeforeLaterOnes)
{
    struct SCase
    {
        const char* what;
        std::vector<OLE_COLOR> used;
        OLE_COLOR expected;
    };
    // "Red removed after green" leaves only green in use, so 0x0000FF is free first. A near value
    // such as 0x0000FE does not count as a default. With all six defaults in use, the fallback
    // 0x777777 comes back.
    const SCase cases[] = {
        {"none used", {}, 0x0000FF},
        {"red removed after green", {0x008000}, 0x0000FF},
        {"a gap in the middle", {0x0000FF, 0x008000, 0xFF00FF}, 0x800000},
        {"colours of no list do not count", {0x0000FE, 0x0000FF}, 0x008000},
        {"all six, in any order", {0x505050, 0xFFFF00, 0xFF00FF, 0x800000, 0x008000, 0x0000FF}, 0x777777},
    };
    for (const SCase& c : cases) {
        SCollection working;
        for (size_t i = 0; i < c.used.size(); ++i)
            AddTableTag(*working, int(i), "t", c.used[i]);
        // Each case builds a fresh collection, so no colours leak from one case to the next.
        EXPECT_EQ(PickLoggedTagColor(*working, 0x777777), c.expected) << c.what;
    }
}

// ---- The time span

TEST(TimeSpan, SplitsAtTheHalfSecondAwayFromZero)
{
    struct SCase
    {
        double span;
        STimeSpanParts expected;
    };
    // The span is in days. The expected parts are consistent with rounding to whole seconds at the
    // half second, away from zero, and then dropping the leftover seconds. So 59.6 s becomes 60 s,
    // which is 1 minute, while 59.4 s becomes 59 s, which is 0 minutes. Negative spans give parts
    // that are all negative or zero; for example, -(1 h 30 min) gives 0, -1, -30.
    const SCase cases[] = {
        {1.5, {1, 12, 0}},
        {0.999999, {1, 0, 0}},             // about 86 399.9 s rounds up to a whole day
        {0.0, {0, 0, 0}},
        {1.0 / 1440 - 0.4 / 86400, {0, 0, 1}}, // 59.6 s
        {1.0 / 1440 - 0.6 / 86400, {0, 0, 0}}, // 59.4 s
        {2 + 23.0 / 24 + 59.0 / 1440, {2, 23, 59}},
        {-1.5, {-1, -12, 0}},
        {-0.999999, {-1, 0, 0}},
        {-(1.0 / 24 + 30.0 / 1440), {0, -1, -30}},
    };
    for (const SCase& c : cases) {
        // Each case is split on its own, and all three parts are compared so a failure names the
        // span.
        const STimeSpanParts parts = SplitTimeSpan(c.span);
        EXPECT_EQ(parts.days, c.expected.days) << c.span;
        EXPECT_EQ(parts.hours, c.expected.hours) << c.span;
        EXPECT_EQ(parts.minutes, c.expected.minutes) << c.span;
    }
}

TEST(TimeSpan, SplitThenJoinedGivesTheSpanToTheMinute)
{
    // Every span here is a whole number of minutes, so joining the parts again must give it back
    // to within 1e-9 days.
    for (double span : {1.5, 0.25, 7.0 + 5.0 / 1440, -1.5, -0.75}) {
        const STimeSpanParts parts = SplitTimeSpan(span);
        EXPECT_NEAR(JoinTimeSpan(parts.days, parts.hours, parts.minutes), span, 1e-9) << span;
    }
    EXPECT_DOUBLE_EQ(JoinTimeSpan(1, 12, 0), 1.5);
    // The parts need not be below their unit's limit: 90 minutes join to 90/1440 = 1/16 day.
    EXPECT_DOUBLE_EQ(JoinTimeSpan(0, 0, 90), 1.0 / 16);
}

TEST(TimeSpan, ASpanBeyondTheIntegersDoesNotWrap)
{
    // A span too large for an int is clamped rather than wrapped. The negative limit expected is
    // -2147483647, not INT_MIN, and NaN gives the positive limit.
    EXPECT_EQ(SplitTimeSpan(1e30).days, 2147483647);
    EXPECT_EQ(SplitTimeSpan(-1e30).days, -2147483647);
    EXPECT_EQ(SplitTimeSpan(std::nan("")).days, 2147483647);
}

// ---- The list's buttons and moves

TEST(LoggedTagList, ButtonsFollowTheSelection)
{
    struct SCase
    {
        int selection;
        int count;
        SLoggedTagButtons expected;
    };
    // Remove and edit follow whether the selection is a row inside 0..count-1. Move-up also needs
    // the selection to be above 0. A selection of -1, a selection equal to count, or an empty list
    // disables all three buttons.
    const SCase cases[] = {
        {-1, 3, {false, false, false}}, {0, 3, {true, true, false}}, {2, 3, {true, true, true}},
        {3, 3, {false, false, false}},  {0, 0, {false, false, false}},
    };
    for (const SCase& c : cases) {
        const SLoggedTagButtons buttons = LoggedTagButtons(c.selection, c.count);
        EXPECT_EQ(buttons.remove, c.expected.remove) << c.selection << "/" << c.count;
        EXPECT_EQ(buttons.edit, c.expected.edit) << c.selection << "/" << c.count;
        EXPECT_EQ(buttons.moveUp, c.expected.moveUp) << c.selection << "/" << c.count;
    }
}

TEST(LoggedTagList, MoveUpSwapsWithThePreviousAndLeavesTheFirstWhereItIs)
{
    SCollection working;
    AddTableTag(*working, 0, "a");
    AddTableTag(*working, 1, "b");
    AddTableTag(*working, 2, "c");

    // The return value is the selection after the move: row 2 swaps with row 1 and the selection
    // follows it to 1. The indices are renumbered as well, so c is now @1 and b is @2.
    EXPECT_EQ(MoveLoggedTagUp(*working, 2), 1);
    EXPECT_EQ(Names(*working), (std::vector<std::string>{"a@0", "c@1", "b@2"}));
    EXPECT_EQ(MoveLoggedTagUp(*working, 0), 0);
    // An index past the end leaves the list as it is and comes back unchanged as 7, the same way
    // the first row gives back 0.
    EXPECT_EQ(MoveLoggedTagUp(*working, 7), 7);
    EXPECT_EQ(Names(*working), (std::vector<std::string>{"a@0", "c@1", "b@2"}));
}

// ---- Applying the working copy to the control

class LoggedTagMerge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The control gets three tags, and the working copy gets equal tags at the same table
        // indices.
        AddTableTag(*control, 0, "flow", 0x0000FF);
        AddTableTag(*control, 1, "level", 0x008000);
        AddTableTag(*control, 2, "pressure", 0x800000);
        for (INT_PTR i = 0; i < control->GetSize(); ++i)
            AddTableTag(*working, int(i), control->GetTag(i)->m_name, control->GetTag(i)->m_color);
        // The events are cleared after setup, so each test sees only the notifications the merge
        // itself causes.
        owner.events.clear();
    }

    SLoggedTagMerge Merge()
    {
        // The callback is called for each tag the merge reconfigures. It writes into the same
        // events list, so its order against the add and remove notifications can be checked.
        return MergeLoggedTags(*control, *working, [this](CLoggedTag* tag) {
            owner.events.push_back("reconfigured " + std::string(tag->m_name) + " at " +
                                   std::to_string(tag->m_index));
        });
    }

    // The owner is declared before `control`. Members are destroyed in reverse order, so the
    // control's collection is released while the owner still exists.
    CRecordingOwner owner;
    SCollection control{&owner};
    SCollection working;
};

TEST_F(LoggedTagMerge, ARenameOrRecolourUpdatesTheTagInPlaceWithoutADownload)
{
    CLoggedTag* const level = control->GetTag(1);
    working->GetTag(1)->m_name = "tank level";
    working->GetTag(2)->m_color = 0xFF00FF;

    const SLoggedTagMerge merge = Merge();

    // A rename and a recolour are both applied in place, and every tag, changed or not, is
    // reconfigured in row order.
    EXPECT_FALSE(merge.downloadNeeded);
    EXPECT_EQ(merge.owner, &owner);
    EXPECT_EQ(control->GetTag(1), level); // the same tag: its curve stays
    EXPECT_EQ(Names(*control), (std::vector<std::string>{"flow@0", "tank level@1", "pressure@2"}));
    EXPECT_EQ(control->GetTag(2)->m_color, OLE_COLOR(0xFF00FF));
    EXPECT_EQ(level->m_owner, &owner);
    EXPECT_EQ(owner.events, (std::vector<std::string>{"reconfigured flow at 0", "reconfigured tank level at 1",
                                                      "reconfigured pressure at 2"}));
}

TEST_F(LoggedTagMerge, ARawDataChangeDownloads)
{
    working->GetTag(0)->m_displayRawData = TRUE;
    // A changed raw-data flag needs a download. Once the control holds the flag, a second merge
    // finds nothing different.
    EXPECT_TRUE(Merge().downloadNeeded);
    EXPECT_TRUE(control->GetTag(0)->m_displayRawData);
    // Applied again, nothing changed: no second download.
    EXPECT_FALSE(Merge().downloadNeeded);
}

TEST_F(LoggedTagMerge, ARemovalTakesTheCurveAndTheLaterTagsMoveUp)
{
    working->RemoveAt(0);
    const SLoggedTagMerge merge = Merge();
    EXPECT_FALSE(merge.downloadNeeded);
    EXPECT_EQ(Names(*control), (std::vector<std::string>{"level@0", "pressure@1"}));
    // The removal is notified first, at flow's old index. The remaining tags are then reconfigured
    // at their new indices, with no download because their settings did not change.
    EXPECT_EQ(owner.events, (std::vector<std::string>{"removed flow at 0", "reconfigured level at 0",
                                                      "reconfigured pressure at 1"}));
}

TEST_F(LoggedTagMerge, RemovingAllAndAddingOneLeavesOnlyTheNewWithADownload)
{
    working->RemoveAll();
    // Table index 9 does not matter for the position: the new tag lands at index 0 of the emptied
    // control.
    AddTableTag(*working, 9, "temperature", 0x505050);
    const SLoggedTagMerge merge = Merge();
    EXPECT_TRUE(merge.downloadNeeded);
    ASSERT_EQ(Names(*control), (std::vector<std::string>{"temperature@0"}));
    EXPECT_EQ(control->GetTag(0)->m_owner, &owner);
    EXPECT_EQ(control->GetTag(0)->m_color, OLE_COLOR(0x505050));
    EXPECT_NE(control->GetTag(0), working->GetTag(0)); // a tag of its own, not the page's
    // Each removal shifts the remaining tags up, so all three are removed at index 0. The new tag
    // is added only after the old ones are gone.
    EXPECT_EQ(owner.events, (std::vector<std::string>{"removed flow at 0", "removed level at 0",
                                                      "removed pressure at 0", "added temperature at 0"}));
}

TEST_F(LoggedTagMerge, AnEmptyControlTakesTheWorkingTagsAndDownloads)
{
    SCollection empty(&owner);
    // A null callback is accepted. The owner reported comes from the control's collection, because
    // the working copy has none.
    const SLoggedTagMerge merge = MergeLoggedTags(*empty, *working, nullptr);
    EXPECT_TRUE(merge.downloadNeeded);
    EXPECT_EQ(merge.owner, &owner);
    EXPECT_EQ(Names(*empty), (std::vector<std::string>{"flow@0", "level@1", "pressure@2"}));
}

// ---- The chronology's ranges

TEST(ChronoRange, TakesEveryAddressAndRefusesAnEmptyOrReversedRange)
{
    struct SCase
    {
        long first;
        long last;
        UINT expected;
    };
    // A result of 0 means the range is accepted; otherwise the result is the message's string id.
    // First must be strictly below last, and both must lie in 0..65535, so equal addresses are
    // refused with the order message.
    const SCase cases[] = {
        {100, 200, 0},
        {0, 65535, 0},
        {32767, 40000, 0}, // above the old limit: addresses run to 65535
        {10, 10, IDS_CHRONO_RANGE_ORDER},
        {200, 100, IDS_CHRONO_RANGE_ORDER},
        {-1, 10, AFX_IDP_PARSE_INT_RANGE},
        {100, 65536, AFX_IDP_PARSE_INT_RANGE},
        {65536, 65537, AFX_IDP_PARSE_INT_RANGE},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CheckChronoRange(c.first, c.last), c.expected) << c.first << ".." << c.last;
}

TEST(ChronoRange, ItemDataHoldsTheFirstLowAndTheLastHigh)
{
    // First goes in the low 16 bits and last in the high 16 bits: 100 is 0x64 and 200 is 0xC8,
    // giving 0x00C80064. The (65535, 1) case shows that packing itself checks no order.
    EXPECT_EQ(PackChronoRange(100, 200), DWORD(0x00C80064));
    EXPECT_EQ(PackChronoRange(0, 65535), DWORD(0xFFFF0000));
    EXPECT_EQ(PackChronoRange(65535, 1), DWORD(0x0001FFFF));
}

// ---- The pages over controls

using ChartLayoutPage = HistoryPageTest<CDynChartCtrl>;

TEST_F(ChartLayoutPage, ShowsTheSpanInPartsAndWritesTheJoinedSpan)
{
    // The values are put before Open, so the page reads them when it starts. With automatic
    // scaling off, the span fields must be enabled.
    PutNumber("TimeScaleSize", 1.5);
    PutNumber("TimeScaleAutomatic", 0);
    HWND page = Open(&DynChartPropPageLayoutFactory);
    ASSERT_TRUE(page);
    EXPECT_EQ(Text(page, IDC_HISTORY_DAYS), "1");
    EXPECT_EQ(Text(page, IDC_HISTORY_HOURS), "12");
    EXPECT_EQ(Text(page, IDC_HISTORY_MINUTES), "0");
    for (int id : {IDC_HISTORY_DAYS, IDC_HISTORY_HOURS, IDC_HISTORY_MINUTES_SPIN, IDC_HISTORY_DAYS_SPIN})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;

    // Only the minutes changed: the whole span is written.
    Type(page, IDC_HISTORY_MINUTES, "30");
    // S_OK from IsPageDirty means the page has changes to apply.
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
    ASSERT_EQ(m_page->Apply(), S_OK);
    // Changing only the minutes field still writes the whole span: 1 day 12 h 30 min, which is 1.5
    // + 30/1440 days.
    EXPECT_NEAR(GetNumber("TimeScaleSize"), 1.5 + 30.0 / 1440, 1e-9);
}

TEST_F(ChartLayoutPage, TheAutomaticScaleDisablesTheSpan)
{
    PutNumber("TimeScaleAutomatic", 1);
    HWND page = Open(&DynChartPropPageLayoutFactory);
    ASSERT_TRUE(page);
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_HISTORY_AUTOMATIC), UINT(BST_CHECKED));
    // This loop walks every id from IDC_HISTORY_DAYS through IDC_HISTORY_DAYS_SPIN, so it relies
    // on those ids being contiguous.
    for (int id = int(IDC_HISTORY_DAYS); id <= int(IDC_HISTORY_DAYS_SPIN); ++id)
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    // CheckDlgButton sends no notification, so the state is set first and the page reacts only at
    // the Click that follows.
    CheckDlgButton(page, IDC_HISTORY_AUTOMATIC, BST_UNCHECKED);
    Click(page, IDC_HISTORY_AUTOMATIC);
    for (int id = int(IDC_HISTORY_DAYS); id <= int(IDC_HISTORY_DAYS_SPIN); ++id)
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(GetNumber("TimeScaleAutomatic"), 0);
}

using ChronoPage = HistoryPageTest<CDynChronoCtrl>;

std::vector<std::string> Rows(HWND page)
{
    std::vector<std::string> rows;
    HWND list = GetDlgItem(page, IDC_HISTORY_RANGES);
    // Rows reads each row's first two columns, the first and last address, and joins them as
    // "first-last".
    CListCtrl* ranges = static_cast<CListCtrl*>(CWnd::FromHandle(list));
    for (int row = 0; row < ranges->GetItemCount(); ++row)
        rows.push_back(std::string(ranges->GetItemText(row, 0).GetString()) + "-" +
                       ranges->GetItemText(row, 1).GetString());
    return rows;
}

TEST_F(ChronoPage, ListsTheRangesAndAppliesAddedAndRemovedOnesInRowOrder)
{
    // The ranges are added to the control before Open, so the page lists them in the order they
    // were added.
    ASSERT_EQ(m_control->AddRange(100, 200), S_OK);
    ASSERT_EQ(m_control->AddRange(300, 65535), S_OK);
    HWND page = Open(&DynChronoPropPageFactory);
    ASSERT_TRUE(page);
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"100-200", "300-65535"}));

    // The dialog: (10, 10) refused with its message and the dialog kept; then a range past 32767.
    std::vector<std::string> boxes;
    int dialogs = 0;
    // The hook sees every modal loop. A message box is recorded and dismissed with IDOK; the range
    // dialog is filled in twice during a single call.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog) {
            boxes.push_back(loop.text);
            return IDOK;
        }
        ++dialogs;
        SetDlgItemTextA(loop.window, IDC_HISTORY_RANGE_FIRST, "10");
        SetDlgItemTextA(loop.window, IDC_HISTORY_RANGE_LAST, "10");
        // Sending OK with 10..10 raises the order message box through this same hook, nested
        // inside the call. The IsWindow check after it shows that the refused dialog stays open
        // for the second try.
        SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(IsWindow(loop.window));
        SetDlgItemTextA(loop.window, IDC_HISTORY_RANGE_FIRST, "40000");
        SetDlgItemTextA(loop.window, IDC_HISTORY_RANGE_LAST, "65535");
        SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return kModalContinue;
    });
    Click(page, IDC_HISTORY_ADD_RANGE);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(boxes, (std::vector<std::string>{"The first address must be below the last."}));
    // One dialog and one message box appeared, and the accepted range is appended after the
    // existing rows.
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"100-200", "300-65535", "40000-65535"}));

    CListCtrl* ranges = static_cast<CListCtrl*>(CWnd::FromHandle(GetDlgItem(page, IDC_HISTORY_RANGES)));
    // Selecting row 0 and removing it changes only the page. Apply then writes the remaining rows
    // to the control in row order.
    ranges->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    Click(page, IDC_HISTORY_REMOVE_RANGES);
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"300-65535", "40000-65535"}));

    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(m_control->GetRanges(), (std::vector<SChronoRange>{{300, 65535}, {40000, 65535}}));
}

TEST_F(ChronoPage, TheDigitalChoiceIsTheSecondButton)
{
    for (bool digital : {true, false}) {
        ASSERT_EQ(m_control->SetDigital(digital ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        HWND page = Open(&DynChronoPropPageFactory);
        ASSERT_TRUE(page);
        // The digital choice is the second radio button, so the analog button is checked exactly
        // when the control is not digital.
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_HISTORY_ANALOG), UINT(digital ? BST_UNCHECKED : BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_HISTORY_DIGITAL), UINT(digital ? BST_CHECKED : BST_UNCHECKED));
        // The other button, applied.
        CheckRadioButton(page, IDC_HISTORY_ANALOG, IDC_HISTORY_DIGITAL, digital ? IDC_HISTORY_ANALOG : IDC_HISTORY_DIGITAL);
        Click(page, digital ? IDC_HISTORY_ANALOG : IDC_HISTORY_DIGITAL);
        ASSERT_EQ(m_page->Apply(), S_OK);
        EXPECT_EQ(bool(m_control->IsDigital()), !digital);
        // The page is torn down and m_page is cleared on each pass, so the next Open starts from
        // no page.
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        m_page = nullptr;
    }
}

TEST_F(ChronoPage, TheRangeDialogTakesEveryAddressAndNoMore)
{
    struct SCase
    {
        const char* first;
        const char* last;
        bool accepted;
    };
    const SCase cases[] = {
        {"0", "65535", true}, {"32767", "32768", true}, {"100", "65536", false}, {"65536", "65537", false},
        {"-1", "5", false},   {"200", "100", false},
    };
    HWND page = Open(&DynChronoPropPageFactory);
    ASSERT_TRUE(page);
    for (const SCase& c : cases) {
        bool refused = false;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::Dialog) {
                refused = true;
                return IDOK;
            }
            SetDlgItemTextA(loop.window, IDC_HISTORY_RANGE_FIRST, c.first);
            SetDlgItemTextA(loop.window, IDC_HISTORY_RANGE_LAST, c.last);
            SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // The refusal box is shown during the SendMessage above, so `refused` is already set
            // here. A refused dialog is then ended with IDCANCEL instead of being left waiting.
            return refused ? IDCANCEL : kModalContinue;
        });
        // The page stays open across the cases and rows accumulate, so only the change in row
        // count is compared.
        const size_t before = Rows(page).size();
        Click(page, IDC_HISTORY_ADD_RANGE);
        EXPECT_EQ(refused, !c.accepted) << c.first << ".." << c.last;
        EXPECT_EQ(Rows(page).size(), before + (c.accepted ? 1 : 0)) << c.first << ".." << c.last;
    }
}

using LoggedTagsPage = HistoryPageTest<CDynChartCtrl>;

// The colour chosen on the tag sheet's second page (its colour well); false when that page or
// its well is not there.
bool ChooseSheetColor(CLoggedTagPropSheet& sheet, OLE_COLOR color)
{
    // Page index 1 is the sheet's second page. The colour well is looked up on whichever page is
    // active after the switch.
    if (!sheet.SetActivePage(1))
        return false;
    auto* well =
        dynamic_cast<CColorWell*>(CWnd::FromHandle(::GetDlgItem(sheet.GetActivePage()->m_hWnd, IDC_LOGGEDTAG_COLOR)));
    // If the child with that id is not a CColorWell, the cast gives null and the caller is told no
    // colour was set.
    if (!well)
        return false;
    well->SetColor(color);
    return true;
}

std::vector<std::string> Entries(HWND page)
{
    std::vector<std::string> entries;
    // Each entry is its list text plus its item data, written as six hex digits; these tests use
    // the item data as the entry's colour.
    const int count = int(SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[64] = {};
        SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_GETTEXT, WPARAM(i), LPARAM(text));
        char color[16];
        std::snprintf(color, sizeof color, "%06lX",
                      static_cast<unsigned long>(SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_GETITEMDATA, WPARAM(i), 0)));
        entries.push_back(std::string(text) + " " + color);
    }
    return entries;
}

TEST_F(LoggedTagsPage, SevenAddsTakeTheDefaultColoursAndTheFirstCannotMoveUp)
{
    HWND page = Open(&DynChartPropPageFactory);
    ASSERT_TRUE(page);
    int sheets = 0;
    // Each sheet is accepted straight away with IDOK, without any edits, so each added tag keeps
    // the colour the page picked for it.
    SetModalLoopHook([&](const SModalLoop&) -> INT_PTR {
        ++sheets;
        return IDOK;
    });
    for (int i = 0; i < 7; ++i)
        Click(page, IDC_HISTORY_ADD_TAG);
    EXPECT_EQ(sheets, 7);
    const std::vector<std::string> entries = Entries(page);
    ASSERT_EQ(entries.size(), 7u);
    // The six defaults come in order, and the seventh entry is expected to be 000000 once all six
    // are taken.
    const char* const colors[] = {"0000FF", "008000", "800000", "FF00FF", "FFFF00", "505050", "000000"};
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].substr(entries[i].size() - 6), colors[i]) << i;
    // The last one added is selected.
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_GETCURSEL, 0, 0), 6);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_HISTORY_MOVE_TAG_UP)));
    SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_SETCURSEL, 0, 0);
    // LB_SETCURSEL does not notify the parent, so the test sends LBN_SELCHANGE itself for the page
    // to update its buttons.
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_HISTORY_TAGS, LBN_SELCHANGE), LPARAM(GetDlgItem(page, IDC_HISTORY_TAGS)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_HISTORY_MOVE_TAG_UP)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_HISTORY_REMOVE_TAG)));
}

TEST_F(LoggedTagsPage, EditsCopiesAndARemovalReachesTheControlOnlyWhenApplied)
{
    // The table indices are 1 and 2, but Names shows @0 and @1, because m_index is the tag's
    // position and not its table index.
    AddTableTag(*m_control->GetLoggedTags(), 1, "flow", 0x0000FF);
    AddTableTag(*m_control->GetLoggedTags(), 2, "level", 0x008000);
    HWND page = Open(&DynChartPropPageFactory);
    ASSERT_TRUE(page);
    EXPECT_EQ(Entries(page), (std::vector<std::string>{"flow 0000FF", "level 008000"}));
    EXPECT_EQ(Text(page, IDC_HISTORY_STATION_FILE), "(no station file)");

    // Here no selection notification is sent, so the page has to read the current selection when
    // the remove button is clicked.
    SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_SETCURSEL, 0, 0);
    Click(page, IDC_HISTORY_REMOVE_TAG);
    EXPECT_EQ(Entries(page), (std::vector<std::string>{"level 008000"}));
    // The removal reaches only the page's copy; the control still holds both tags until Apply.
    EXPECT_EQ(Names(*m_control->GetLoggedTags()), (std::vector<std::string>{"flow@0", "level@1"}));

    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(Names(*m_control->GetLoggedTags()), (std::vector<std::string>{"level@0"}));
}

// Editing an entry through the logged-tag sheet. A rename refills the list; a recolour
// changes only that entry. The second entry's colour is changed in the list beforehand,
// so a refill shows up as that colour coming back.
TEST_F(LoggedTagsPage, ARenameInTheSheetRefillsTheListARecolourChangesOnlyTheEntry)
{
    struct SCase
    {
        const char* name; // null: left as it is
        OLE_COLOR color;  // 0: left as it is
        std::vector<std::string> entries;
    };
    // A recolour alone leaves level at 123456; any rename refills the list, even when the colour
    // changes too.
    const SCase cases[] = {
        {"flow2", 0, {"flow2 0000FF", "level 008000"}},
        {nullptr, 0x00FF00, {"flow 00FF00", "level 123456"}},
        {"flow3", 0x00FF00, {"flow3 00FF00", "level 008000"}},
    };
    for (const SCase& c : cases) {
        AddTableTag(*m_control->GetLoggedTags(), 1, "flow", 0x0000FF);
        AddTableTag(*m_control->GetLoggedTags(), 2, "level", 0x008000);
        HWND page = Open(&DynChartPropPageFactory);
        ASSERT_TRUE(page);
        SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_SETITEMDATA, 1, LPARAM(0x123456));
        SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_SETCURSEL, 0, 0);
        int sheets = 0;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            ++sheets;
            auto* sheet = dynamic_cast<CLoggedTagPropSheet*>(CWnd::FromHandle(loop.window));
            // Anything that is not the tag sheet is cancelled, so a stray box cannot accept an
            // edit.
            if (loop.kind != EModalKind::Dialog || !sheet)
                return IDCANCEL;
            if (c.name)
                ::SetDlgItemTextA(sheet->SelectionPage().m_hWnd, IDC_LOGGEDTAG_NAME, c.name);
            // If the colour page or its well cannot be reached, the sheet is cancelled, so the
            // entries comparison fails instead of passing with a partial edit.
            if (c.color && !ChooseSheetColor(*sheet, c.color))
                return IDCANCEL;
            sheet->PressButton(PSBTN_OK);
            return kModalContinue;
        });
        Click(page, IDC_HISTORY_EDIT_TAG);
        // The hook is cleared right after the click, because its lambda holds references to this
        // pass's locals.
        SetModalLoopHook(nullptr);
        EXPECT_EQ(sheets, 1);
        EXPECT_EQ(Entries(page), c.entries) << (c.name ? c.name : "recolour");
        // The control keeps its tags until the page is applied.
        EXPECT_EQ(Names(*m_control->GetLoggedTags()), (std::vector<std::string>{"flow@0", "level@1"}));
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        m_page = nullptr;
        // The control is emptied, so the next case starts again with only its own two tags.
        m_control->GetLoggedTags()->RemoveAll();
    }
}

// Browse: the file chosen becomes the station file, its name shows, and apply writes it.
TEST_F(LoggedTagsPage, BrowseTakesTheChosenStationFile)
{
    char folder[] = "/tmp/qx-historypage-XXXXXX";
    // mkdtemp replaces the XXXXXX with a new, unique folder name. The station file written inside
    // it then exists when the dialog returns its path.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/plant.dlr";
    std::ofstream(path) << "station\n";
    HWND page = Open(&DynChartPropPageFactory);
    ASSERT_TRUE(page);
    // With no container site, the browse button starts out visible.
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(page, IDC_HISTORY_BROWSE), GWL_STYLE) & WS_VISIBLE);
    int dialogs = 0;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        ++dialogs;
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        // The chosen path is typed into the dialog's name field, and IDOK ends the dialog as if
        // the user had accepted it.
        SetDlgItemTextA(loop.window, kFileDialogName, path.c_str());
        return IDOK;
    });
    Click(page, IDC_HISTORY_BROWSE);
    SetModalLoopHook(nullptr);
    EXPECT_EQ(dialogs, 1);
    // The page shows only the file's name, but the full path is what Apply writes and what the
    // StationFile property returns.
    EXPECT_EQ(Text(page, IDC_HISTORY_STATION_FILE), "plant.dlr");
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
    ASSERT_EQ(m_page->Apply(), S_OK);
    VARIANT file;
    VariantInit(&file);
    ASSERT_EQ(InvokeByName(m_control->GetIDispatch(FALSE), "StationFile", DISPATCH_PROPERTYGET, {}, &file), S_OK);
    ASSERT_EQ(file.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(file.bstrVal), path);
    VariantClear(&file);
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing at the end of the test.
    std::filesystem::remove_all(folder, ignored);
}

// The browse button shows only outside the form viewer (the viewer's form names the station).
TEST_F(LoggedTagsPage, TheBrowseButtonIsHiddenInTheViewer)
{
    struct SCase
    {
        bool document;
        LONG createdBy; // -1: not answered
        bool shown;
    };
    // The button is hidden only when the site offers a document and answers CreatedBy with 1. An
    // answer of 0, no answer, or no document leaves it shown.
    const SCase cases[] = {{true, 1, false}, {true, 0, true}, {true, -1, true}, {false, 1, true}};
    for (const SCase& c : cases) {
        CComPtr<fakecontainer::CFakeSite> site(new fakecontainer::CFakeSite);
        site->offerDocument = c.document;
        if (c.createdBy >= 0)
            site->SetNamedValue("CreatedBy", c.createdBy);
        fakecontainer::CSiteScope scope(*m_control, site.Get());
        HWND page = Open(&DynChartPropPageFactory);
        ASSERT_TRUE(page);
        EXPECT_EQ((GetWindowLongA(GetDlgItem(page, IDC_HISTORY_BROWSE), GWL_STYLE) & WS_VISIBLE) != 0, c.shown)
            << c.document << " " << c.createdBy;
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        m_page = nullptr;
    }
}

// Applied after a change of a tag's colour only, the page starts no download; after a change
// of its raw-data flag in the sheet, it starts DownloadData (the control's status: requested).
TEST_F(LoggedTagsPage, ApplyingARawDataChangeStartsADownloadAColourChangeDoesNot)
{
    for (bool raw : {false, true}) {
        AddTableTag(*m_control->GetLoggedTags(), 1, "flow", 0x0000FF);
        // Each pass starts from a control with no download, so any change of Status comes from
        // this pass's Apply.
        ASSERT_EQ(GetNumber("Status"), kChartNoDownload);
        HWND page = Open(&DynChartPropPageFactory);
        ASSERT_TRUE(page);
        SendDlgItemMessageA(page, IDC_HISTORY_TAGS, LB_SETCURSEL, 0, 0);
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            auto* sheet = dynamic_cast<CLoggedTagPropSheet*>(CWnd::FromHandle(loop.window));
            if (loop.kind != EModalKind::Dialog || !sheet)
                return IDCANCEL;
            HWND selection = sheet->SelectionPage().m_hWnd;
            if (raw) {
                CheckDlgButton(selection, IDC_LOGGEDTAG_RAW_DATA, BST_CHECKED);
            } else if (!ChooseSheetColor(*sheet, 0x00FF00)) {
                return IDCANCEL;
            }
            sheet->PressButton(PSBTN_OK);
            return kModalContinue;
        });
        Click(page, IDC_HISTORY_EDIT_TAG);
        SetModalLoopHook(nullptr);
        // Editing in the sheet changes only the page's copy; the download status can move only at
        // Apply.
        EXPECT_EQ(GetNumber("Status"), kChartNoDownload) << "nothing before apply";
        ASSERT_EQ(m_page->Apply(), S_OK);
        EXPECT_EQ(m_control->GetLoggedTags()->GetTag(0)->m_displayRawData != FALSE, raw);
        // Only the raw-data change brings the status to requested; a colour change leaves it at no
        // download.
        EXPECT_EQ(GetNumber("Status"), raw ? kChartRequested : kChartNoDownload) << raw;
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        m_page = nullptr;
        m_control->GetLoggedTags()->RemoveAll();
    }
}

// ---- The pages as pictures, for looking at

// The page drawn off-screen and saved: something besides the background must show.
void ExpectDrawn(HWND page, const char* file)
{
    ASSERT_TRUE(page);
    // Both the parent and the page are shown, and events are processed a few times so pending
    // paints run before the grab.
    ShowWindow(GetParent(page), SW_SHOW);
    ShowWindow(page, SW_SHOW);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const QSize size = SaveShown(GetParent(page), file);
    // An empty size means the window could not be grabbed.
    ASSERT_FALSE(size.isEmpty()) << file;
    const QImage shown(file);
    ASSERT_FALSE(shown.isNull()) << file;
    // The bottom-right pixel is taken as the background. The scan then checks every second pixel
    // in each direction and stops at the first one that differs.
    const QRgb background = shown.pixel(shown.width() - 1, shown.height() - 1);
    bool drawn = false;
    for (int y = 0; y < shown.height() && !drawn; y += 2)
        for (int x = 0; x < shown.width() && !drawn; x += 2)
            drawn = shown.pixel(x, y) != background;
    EXPECT_TRUE(drawn) << file;
}

TEST_F(LoggedTagsPage, DrawnWithTwoTags)
{
    AddTableTag(*m_control->GetLoggedTags(), 1, "flow", 0x0000FF);
    AddTableTag(*m_control->GetLoggedTags(), 2, "level", 0x008000);
    ExpectDrawn(Open(&DynChartPropPageFactory), "historypage_tags.png");
}

TEST_F(ChartLayoutPage, Drawn)
{
    PutNumber("TimeScaleSize", 1.5);
    ExpectDrawn(Open(&DynChartPropPageLayoutFactory), "historypage_layout.png");
}

TEST_F(ChronoPage, DrawnWithTwoRanges)
{
    ASSERT_EQ(m_control->AddRange(100, 200), S_OK);
    ASSERT_EQ(m_control->AddRange(40000, 65535), S_OK);
    ExpectDrawn(Open(&DynChronoPropPageFactory), "historypage_chrono.png");
}

using SamplingLayoutPage = HistoryPageTest<CDynSamplingCtrl>;

// The page shows the control's flag and writes the other state back, both ways.
TEST_F(SamplingLayoutPage, ShowsTheMillisecondsFlagAndAppliesTheOtherState)
{
    // A property the control does not answer shows a box: noted, so the test fails, not hangs.
    std::vector<std::string> boxes;
    // Every modal loop's text is recorded and the box dismissed, so a missing property fails the
    // final check instead of blocking the test.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        boxes.push_back(loop.text);
        return IDOK;
    });
    for (bool shown : {true, false}) {
        ASSERT_EQ(m_control->SetShowMilliseconds(shown ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        HWND page = Open(&DynSamplingPropPageLayoutFactory);
        ASSERT_TRUE(page);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_HISTORY_MILLISECONDS), UINT(shown ? BST_CHECKED : BST_UNCHECKED))
            << shown;
        // As with the other check boxes, the state is set first and the Click that follows
        // delivers the notification the page reacts to.
        CheckDlgButton(page, IDC_HISTORY_MILLISECONDS, shown ? BST_UNCHECKED : BST_CHECKED);
        Click(page, IDC_HISTORY_MILLISECONDS);
        EXPECT_EQ(m_page->IsPageDirty(), S_OK) << shown;
        ASSERT_EQ(m_page->Apply(), S_OK);
        // The flag read back from the control must be the flipped value, in both directions.
        EXPECT_EQ(GetNumber("ShowMilliseconds") != 0, !shown) << shown;
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        m_page = nullptr;
    }
    // gtest evaluates the streamed message only when the check fails, so front() is reached only
    // when boxes is not empty.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(SamplingLayoutPage, Drawn)
{
    ExpectDrawn(Open(&DynSamplingPropPageLayoutFactory), "historypage_sampling.png");
}

} // namespace
