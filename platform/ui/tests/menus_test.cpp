// Popup menus without the modal hook: the toolkit's own menu is shown, and what the user does
// in it (pick an item, dismiss it) ends TrackPopupMenu at once, with no message to wake it.
#include "uitest.h"

#include "ui/modal.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// How long the guard lets a popup loop run before it wakes the loop with a message; the loop
// must have ended long before (a user's pick ends it at once).
constexpr int kGuardMs = 20000;
// The user acts a little after the menu is up, so that the loop has gone to sleep in its wait
// by then (on a slow machine it may not have: the test then only checks the loop's end).
constexpr int kUserDelayMs = 100;
constexpr UINT kMarker = 0x7777;

enum class EUserDoes { PickByKeys, TriggerAction, HideMenu, PressEscape };

struct SCase
{
    const char* name;
    EUserDoes user;
    UINT flags;
    BOOL expected;
    UINT command; // the WM_COMMAND the owner gets afterwards, 0: none

    friend void PrintTo(const SCase& c, std::ostream* os) { *os << c.name; }
};

class Menus : public testing::TestWithParam<SCase>
{
protected:
    void SetUp() override
    {
        m_previous = SetModalLoopHook(nullptr);
        m_menu = CreatePopupMenu();
        AppendMenuA(m_menu, MF_STRING, 10, "&Open");
        AppendMenuA(m_menu, MF_STRING, 11, "&Save");
        m_owner = CreateTestWindow(
            [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message == WM_COMMAND)
                    m_commands.push_back(UINT(wParam));
                return std::nullopt;
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    }
    void TearDown() override
    {
        DestroyWindow(m_owner);
        DestroyMenu(m_menu);
        SetModalLoopHook(m_previous);
    }

    HMENU m_menu = nullptr;
    HWND m_owner = nullptr;
    std::vector<UINT> m_commands;
    ModalLoopHook m_previous;
};

TEST_P(Menus, WhatTheUserDoesInTheToolkitsMenuEndsTheLoop)
{
    const SCase& c = GetParam();
    bool acted = false;
    bool guardFired = false;
    // The user, once the menu is up: nothing reaches the thread's queue but what Qt does.
    QTimer::singleShot(kUserDelayMs, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        acted = true;
        QAction* save = menu->actions().value(1);
        switch (c.user) {
        case EUserDoes::PickByKeys: {
            menu->setActiveAction(save);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
            break;
        }
        case EUserDoes::TriggerAction:
            save->trigger();
            break;
        case EUserDoes::HideMenu:
            menu->hide();
            break;
        case EUserDoes::PressEscape: {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
            break;
        }
        }
    });
    // Should the loop miss what the user did, a message wakes it late and the test says so.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        PostMessageA(m_owner, WM_NULL, 0, 0);
    });
    guard.start(kGuardMs);
    BOOL result = TrackPopupMenu(m_menu, c.flags, 10, 10, 0, m_owner, nullptr);
    EXPECT_TRUE(acted) << c.name;
    EXPECT_FALSE(guardFired) << c.name << ": the loop ended only when a message came";
    EXPECT_EQ(result, c.expected) << c.name;
    guard.stop();
    // A command the menu posted comes before a message posted after it.
    PostMessageA(m_owner, WM_COMMAND, kMarker, 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_commands.empty() && m_commands.back() == kMarker; }));
    m_commands.pop_back();
    EXPECT_EQ(m_commands, c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{}) << c.name;
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Toolkit, Menus,
                         testing::Values(SCase{"picked by keys", EUserDoes::PickByKeys, TPM_RETURNCMD, 11, 0},
                                         SCase{"action triggered, command posted", EUserDoes::TriggerAction,
                                               0, TRUE, 11},
                                         SCase{"menu hidden", EUserDoes::HideMenu, TPM_RETURNCMD, 0, 0},
                                         SCase{"dismissed by Escape", EUserDoes::PressEscape, 0, FALSE, 0}),
                         [](const testing::TestParamInfo<SCase>& info) {
                             switch (info.param.user) {
                             case EUserDoes::PickByKeys:
                                 return "PickByKeys";
                             case EUserDoes::TriggerAction:
                                 return "TriggerAction";
                             case EUserDoes::HideMenu:
                                 return "HideMenu";
                             default:
                                 return "PressEscape";
                             }
                         });

} // namespace

// A program or a test answers a popup menu through the modal hook. The menu is whole once it is
// up, and what the loop would serve before its first idle moment (a message that brings up a
// box, taking the focus from the menu) may close it: the hook is asked before anything else.
TEST(MenusHooked, TheHookIsAskedEveryTimeAndItsAnswerIsTheChoice)
{
    constexpr UINT kShowBox = WM_APP + 7;
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 10, "&Open");
    AppendMenuA(menu, MF_STRING, 11, "&Save");
    std::vector<UINT> commands;
    std::vector<EModalKind> asked;
    HWND owner = CreateTestWindow(
        [&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_COMMAND)
                commands.push_back(UINT(wParam));
            if (message == kShowBox)
                MessageBoxA(window, "The connection went down.", "Unit", MB_OK);
            return std::nullopt;
        },
        nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    bool popupUp = false;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        asked.push_back(loop.kind);
        if (loop.kind != EModalKind::Menu)
            return IDOK;
        popupUp = QApplication::activePopupWidget() != nullptr;
        return 11;
    });
    struct SCase
    {
        const char* name;
        bool boxPending; // a message that brings up a box waits in the queue
        UINT flags;
        BOOL expected;
    };
    const SCase cases[] = {
        {"nothing pending", false, TPM_RETURNCMD, 11},
        {"a box pending", true, TPM_RETURNCMD, 11},
        {"a box pending, command posted", true, 0, TRUE},
    };
    // The race showed in about one run of five: many runs make a miss plain.
    for (int run = 0; run < 20; ++run)
        for (const SCase& c : cases) {
            asked.clear();
            commands.clear();
            popupUp = false;
            if (c.boxPending)
                PostMessageA(owner, kShowBox, 0, 0);
            const BOOL result = TrackPopupMenu(menu, c.flags, 10 + run, 10, 0, owner, nullptr);
            ASSERT_FALSE(asked.empty()) << c.name << ", run " << run;
            EXPECT_EQ(asked.front(), EModalKind::Menu) << c.name << ", run " << run;
            EXPECT_TRUE(popupUp) << c.name << ", run " << run;
            EXPECT_EQ(result, c.expected) << c.name << ", run " << run;
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.name << ", run " << run;
            // The box comes when its message is served, in the menu's loop or after it.
            ASSERT_TRUE(PumpUntil([&] {
                return asked.size() == (c.boxPending ? 2u : 1u) && (c.flags ? true : !commands.empty());
            })) << c.name;
            EXPECT_EQ(commands, c.flags ? std::vector<UINT>{} : std::vector<UINT>{11}) << c.name;
        }
    SetModalLoopHook(previous);
    DestroyWindow(owner);
    DestroyMenu(menu);
}
