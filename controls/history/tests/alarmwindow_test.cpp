// The alarm list window's rules: the order of the rows by each column, which tool-bar buttons
// the operator has and where they go, when they are enabled, and what the context menu offers.
#include "history/alarmlistdlg.h"
#include "history/alarmlistwnd.h"
#include "history/alarmrows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Reduces a comparison to -1, 0 or 1, so the test does not depend on how large a value the
// comparer returns.
int Sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Each case is run twice with the sides swapped, and the swapped result must be the negation, so
// every ordering is checked for antisymmetry.
TEST(AlarmWindow, RowsCompareByTheirColumnWithTimesUnsignedAndTextsWithoutCase)
{
    // The values one alarm shows in its row; status is not an alarm field and goes to the comparer
    // beside it.
    struct SSide
    {
        ULONG time;
        ULONG endTime;
        LONG index;
        const char* message;
        const char* addressee;
        const char* status;
    };
    struct SCase
    {
        int column;
        SSide a;
        SSide b;
        int expected;
    };
    // Column -1 orders the first pair the way the time column does, while an unknown column such
    // as 42 compares equal. Case is proven ignored by "alpha" before "Beta" and "ack" before
    // "Unack", which a case-sensitive compare would reverse. Index compares as a signed number, -1
    // before 1, and as a value, 300 after 7, not as text.
    const SCase cases[] = {
        // A time past 2038 reads as a negative number when signed, and must still sort last.
        {-1, {0x80000000u, 0, 1, "", "", ""}, {1, 0, 2, "", "", ""}, 1},
        {kAlarmColumnTime, {0x80000000u, 0, 1, "", "", ""}, {1, 0, 2, "", "", ""}, 1},
        {kAlarmColumnTime, {5, 0, 1, "", "", ""}, {5, 0, 2, "", "", ""}, 0},
        {kAlarmColumnMessage, {1, 0, 1, "pump failed", "", ""}, {2, 0, 2, "PUMP FAILED", "", ""}, 0},
        {kAlarmColumnMessage, {1, 0, 1, "alpha", "", ""}, {2, 0, 2, "Beta", "", ""}, -1},
        {kAlarmColumnIndex, {1, 0, -1, "", "", ""}, {1, 0, 1, "", "", ""}, -1},
        {kAlarmColumnIndex, {1, 0, 300, "", "", ""}, {1, 0, 7, "", "", ""}, 1},
        {kAlarmColumnAddressee, {1, 0, 1, "", "night shift", ""}, {1, 0, 2, "", "Day shift", ""}, 1},
        {kAlarmColumnStatus, {1, 0, 1, "", "", "ack"}, {1, 0, 2, "", "", "Unack"}, -1},
        {kAlarmColumnEndTime, {1, 0xFFFFFFF0u, 1, "", "", ""}, {1, 2, 2, "", "", ""}, 1},
        // The state column shows images only: it never reorders the rows.
        {kAlarmColumnState, {1, 0, 1, "a", "a", "a"}, {9, 9, 9, "b", "b", "b"}, 0},
        {42, {1, 0, 1, "a", "a", "a"}, {9, 9, 9, "b", "b", "b"}, 0},
    };
    for (const SCase& c : cases) {
        CAlarm a;
        CAlarm b;
        // Fills both alarms from their sides in one loop, so the two always carry the same kind of
        // data.
        for (auto [alarm, side] : {std::pair{&a, &c.a}, std::pair{&b, &c.b}}) {
            alarm->m_timeStamp = side->time;
            alarm->m_endTimeStamp = side->endTime;
            alarm->m_index = side->index;
            alarm->m_message = side->message;
            alarm->m_addresseeText = side->addressee;
        }
        // The status texts are passed separately because the comparer takes the displayed status,
        // not a field of CAlarm.
        EXPECT_EQ(Sign(CompareAlarmsByColumn(a, b, c.column, c.a.status, c.b.status)), c.expected)
            << "column " << c.column;
        EXPECT_EQ(Sign(CompareAlarmsByColumn(b, a, c.column, c.b.status, c.a.status)), -c.expected)
            << "column " << c.column << ", reversed";
    }
}

// In these cases the two acknowledge buttons are available only when the level is non-zero and no
// higher than the access level: 2 at 2 and 3 at 3 pass, while 3 at 2 and 2 at 0 fail. The print
// button simply follows the print flag.
TEST(AlarmWindow, TheAcknowledgeButtonsNeedALevelTheEngineHasAndPrintItsProperty)
{
    struct SCase
    {
        long level;
        unsigned long access;
        bool print;
        AlarmButtonFlags expected;
    };
    const SCase cases[] = {
        {0, 3, true, {false, false, true}},  // not acknowledgeable at all
        {2, 2, true, {true, true, true}},
        {3, 2, false, {false, false, false}}, // until the access level rises
        {3, 3, false, {true, true, false}},
        {2, 0, true, {false, false, true}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(AlarmButtonsAvailable(c.level, c.access, c.print), c.expected)
            << c.level << " at " << c.access;
}

TEST(AlarmWindow, ShownButtonsStandInARowAboveTheListAndNoneLeavesTheListTenPixelsDown)
{
    // A 400 by 300 client area: buttons are 24 pixels square from (10,10), placed side by side
    // with no gap, and the list runs to 10 pixels inside the right and bottom edges.
    const CRect client(0, 0, 400, 300);
    struct SCase
    {
        AlarmButtonFlags available;
        bool toolbar;
        std::array<CRect, 3> buttons;
        CRect list;
    };
    // With the buttons shown, the list starts 10 pixels below their bottom edge, at 34 + 10 = 44.
    const SCase cases[] = {
        {{true, true, true}, true, {CRect(10, 10, 34, 34), CRect(34, 10, 58, 34), CRect(58, 10, 82, 34)},
         CRect(10, 44, 390, 290)},
        // The print button alone takes the first place.
        {{false, false, true}, true, {CRect(), CRect(), CRect(10, 10, 34, 34)}, CRect(10, 44, 390, 290)},
        {{true, true, true}, false, {CRect(), CRect(), CRect()}, CRect(10, 10, 390, 290)},
        {{false, false, false}, true, {CRect(), CRect(), CRect()}, CRect(10, 10, 390, 290)},
    };
    for (const SCase& c : cases) {
        const SAlarmLayout layout = LayoutAlarmWindow(c.available, c.toolbar, client);
        for (size_t b = 0; b < 3; ++b) {
            // An empty rectangle in a case means that button is hidden; positions are compared
            // only for shown buttons.
            EXPECT_EQ(layout.shown[b], !c.buttons[b].IsRectEmpty()) << b;
            if (layout.shown[b]) {
                EXPECT_EQ(layout.buttons[b], c.buttons[b]) << b;
            }
        }
        EXPECT_EQ(layout.list, c.list);
    }
}

// In user mode each enabled flag equals the matching rows flag, and design mode clears all three
// even when the rows allow them.
TEST(AlarmWindow, ButtonsAreEnabledByWhatTheRowsAllowAndNeverInDesignMode)
{
    struct SCase
    {
        bool userMode;
        SAlarmRowsState rows;
        AlarmButtonFlags expected;
    };
    const SCase cases[] = {
        {false, {true, true, true}, {false, false, false}},
        {true, {false, false, false}, {false, false, false}},
        {true, {false, true, true}, {false, true, true}},   // the selection is acknowledged already
        {true, {false, false, true}, {false, false, true}}, // every row acknowledged
        {true, {true, true, true}, {true, true, true}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(AlarmButtonsEnabled(c.userMode, c.rows), c.expected);
}

// The menu plan picks submenu 0 when a row is selected and 1 otherwise. An operation the operator
// lacks is deleted; an available one is greyed when the rows do not allow it. Deletion wins, as in
// the level-0 case, where rows allowing everything still lose the first two commands.
TEST(AlarmWindow, TheContextMenuGreysWhatCannotBeDoneAndDropsWhatTheOperatorMayNotDo)
{
    using E = EMenuCommand;
    struct SCase
    {
        const char* what;
        bool selected;
        AlarmButtonFlags available;
        SAlarmRowsState rows;
        int subMenu;
        std::array<E, 3> commands;
    };
    const SCase cases[] = {
        {"an empty list", false, {true, true, true}, {}, 1, {E::Greyed, E::Greyed, E::Greyed}},
        {"rows, none selected", false, {true, true, true}, {false, true, true}, 1,
         {E::Greyed, E::Enabled, E::Enabled}},
        {"a selection to acknowledge", true, {true, true, true}, {true, true, true}, 0,
         {E::Enabled, E::Enabled, E::Enabled}},
        {"a selection all acknowledged", true, {true, true, true}, {false, false, true}, 0,
         {E::Greyed, E::Greyed, E::Enabled}},
        {"level 0", true, {false, false, true}, {true, true, true}, 0, {E::Deleted, E::Deleted, E::Enabled}},
        {"printing off", false, {true, true, false}, {false, true, true}, 1,
         {E::Greyed, E::Enabled, E::Deleted}},
    };
    for (const SCase& c : cases) {
        // The plan is computed without a window or menu, so these rules are tested on their own.
        const SAlarmMenuPlan plan = PlanAlarmContextMenu(c.selected, c.available, c.rows);
        EXPECT_EQ(plan.subMenu, c.subMenu) << c.what;
        EXPECT_EQ(plan.commands, c.commands) << c.what;
    }
}

// A template from the bundle is used only when it holds a Button 203, 204 and 206 and a
// SysListView32 202, with class names compared without regard to case and extra items allowed.
// Otherwise the built-in template is chosen.
TEST(AlarmWindow, AnEditedOrMissingTemplateLeavesTheWindowMadeFromTheBuiltInOne)
{
    auto item = [](const char* className, int id) {
        SDialogItemTemplate made;
        made.className = className;
        made.id = id;
        return made;
    };
    SDialogTemplate whole;
    whole.id = IDD_ALARMLIST;
    whole.items = {item("Button", 203), item("Button", 204), item("Button", 206), item("SysListView32", 202)};
    struct SCase
    {
        const char* what;
        std::vector<SDialogItemTemplate> items; // none: no template at all
        bool bundles;
    };
    const SCase cases[] = {
        {"the whole template", whole.items, true},
        {"the class named in another case",
         {item("BUTTON", 203), item("button", 204), item("Button", 206), item("syslistview32", 202),
          item("Static", -1)},
         true},
        {"no template", {}, false},
        {"no list", {item("Button", 203), item("Button", 204), item("Button", 206)}, false},
        {"no print button", {item("Button", 203), item("Button", 204), item("SysListView32", 202)}, false},
        {"the list an edit",
         {item("Button", 203), item("Button", 204), item("Button", 206), item("Edit", 202)},
         false},
    };
    for (const SCase& c : cases) {
        // Copies the whole template so that each case differs from it in its items only.
        SDialogTemplate bundle = whole;
        bundle.items = c.items;
        // An empty item list is passed as no template at all. The identity check works because the
        // chooser returns a reference to the template it was given, not a copy.
        const SDialogTemplate& chosen = ChooseAlarmListTemplate(c.items.empty() ? nullptr : &bundle);
        EXPECT_EQ(&chosen == &bundle, c.bundles) << c.what;
        // Whichever it is, it holds what the window attaches.
        for (int id : {202, 203, 204, 206}) {
            bool found = false;
            for (const SDialogItemTemplate& held : chosen.items)
                found = found || held.id == id;
            EXPECT_TRUE(found) << c.what << ": item " << id;
        }
    }
}

} // namespace
