// Every modal loop (a message box of each kind, a dialog from a template, the colour and file
// dialogs, a popup menu) tells the thread's observer before anything of it shows and after it
// ended; a loop the observer refuses shows nothing (no WM_INITDIALOG, no beep, no menu loop, the
// hook never asked) and ends at once as cancelled. Observers nest.
#include "uitest.h"

#include "ui/colordlg.h"
#include "ui/commdlg.h"
#include "ui/filedialog.h"
#include "ui/modal.h"

#include "base/modalobserver.h"
#include "base/trace.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// Records what it is told, in order, with the other events of the test ("begins", "ends").
class CObserver final : public IModalLoopObserver
{
public:
    explicit CObserver(std::vector<std::string>& events, bool refuse) : m_events(events), m_refuse(refuse) {}
    bool ModalLoopBegins() override
    {
        m_events.push_back(m_refuse ? "refused" : "begins");
        return !m_refuse;
    }
    void ModalLoopEnded() override { m_events.push_back("ends"); }

private:
    std::vector<std::string>& m_events;
    bool m_refuse;
};

std::vector<std::string>* g_beeps = nullptr;

void RecordBeep(UINT)
{
    if (g_beeps)
        g_beeps->push_back("beep");
}

INT_PTR CALLBACK RecordingDialogProc(HWND, UINT message, WPARAM, LPARAM param)
{
    if (message == WM_INITDIALOG)
        reinterpret_cast<std::vector<std::string>*>(param)->push_back("init");
    return FALSE;
}

class ModalObserver : public testing::Test
{
protected:
    void SetUp() override
    {
        g_beeps = &m_events;
        m_previousBeep = SetMessageBeepHandler(&RecordBeep);
        m_owner = CreateTestWindow(
            [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (message == WM_ENTERMENULOOP)
                    m_events.push_back("menu loop");
                return std::nullopt;
            },
            nullptr, WS_POPUP | WS_VISIBLE);
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            m_events.push_back("hook");
            return loop.kind == EModalKind::Menu ? 0 : IDCANCEL;
        });
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        SetMessageBeepHandler(m_previousBeep);
        g_beeps = nullptr;
        DestroyWindow(m_owner);
    }

    std::vector<std::string> m_events;
    HWND m_owner = nullptr;
    MessageBeepHandler m_previousBeep = nullptr;
};

TEST_F(ModalObserver, EveryLoopIsToldAndARefusedOneShowsNothingAndEndsCancelled)
{
    SDialogTemplate plain;
    plain.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    plain.caption = "Plain";
    plain.cx = 80;
    plain.cy = 40;
    struct SCase
    {
        const char* name;
        std::function<INT_PTR(ModalObserver&, std::vector<std::string>&)> run;
        std::vector<std::string> shown; // what a loop let begin does between the observer's calls
        INT_PTR shownAnswer;            // the hook answers Cancel (a menu 0)
        INT_PTR refusedAnswer;
    };
    auto box = [this](UINT type) {
        return [this, type](ModalObserver&, std::vector<std::string>&) {
            return INT_PTR(MessageBoxA(m_owner, "Sure?", "Unit", type));
        };
    };
    const SCase cases[] = {
        // Refused, a box answers as Escape would, and one Escape does not close never agrees.
        {"a box with OK", box(MB_OK), {"beep", "hook"}, IDCANCEL, IDOK},
        {"a box with OK and Cancel",
         box(MB_OKCANCEL | MB_ICONQUESTION),
         {"beep", "hook"},
         IDCANCEL,
         IDCANCEL},
        {"a box with Yes and No", box(MB_YESNO), {"beep", "hook"}, IDCANCEL, IDNO},
        {"a box with Yes, No and Cancel", box(MB_YESNOCANCEL), {"beep", "hook"}, IDCANCEL, IDCANCEL},
        {"a box with Abort, Retry and Ignore", box(MB_ABORTRETRYIGNORE), {"beep", "hook"}, IDCANCEL, IDABORT},
        {"a box with Retry and Cancel", box(MB_RETRYCANCEL), {"beep", "hook"}, IDCANCEL, IDCANCEL},
        {"a dialog from a template",
         [&](ModalObserver&, std::vector<std::string>& events) {
             return DialogBoxIndirectParamA(nullptr, &plain, m_owner, RecordingDialogProc, LPARAM(&events));
         },
         {"init", "hook"},
         IDCANCEL,
         IDCANCEL},
        {"the colour dialog",
         [](ModalObserver&, std::vector<std::string>&) {
             CColorDialog dialog(RGB(1, 2, 3));
             return dialog.DoModal();
         },
         {"hook"},
         IDCANCEL,
         IDCANCEL},
        {"the file dialog",
         [this](ModalObserver&, std::vector<std::string>&) {
             char file[MAX_PATH] = "";
             OPENFILENAMEA ofn{};
             ofn.lStructSize = sizeof ofn;
             ofn.hwndOwner = m_owner;
             ofn.lpstrFile = file;
             ofn.nMaxFile = sizeof file;
             return INT_PTR(GetOpenFileNameA(&ofn));
         },
         {"hook"},
         FALSE,
         FALSE},
        {"a popup menu",
         [this](ModalObserver&, std::vector<std::string>&) {
             HMENU menu = CreatePopupMenu();
             AppendMenuA(menu, MF_STRING, 10, "&Open");
             const INT_PTR chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, m_owner, nullptr);
             DestroyMenu(menu);
             return chosen;
         },
         {"menu loop", "hook"},
         0,
         0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool refuse : {false, true}) {
            SCOPED_TRACE(refuse ? "refused" : "let begin");
            m_events.clear();
            CObserver observer(m_events, refuse);
            CModalLoopObserverScope scope(&observer);
            const INT_PTR answer = c.run(*this, m_events);
            if (refuse) {
                EXPECT_EQ(m_events, std::vector<std::string>{"refused"});
                EXPECT_EQ(answer, c.refusedAnswer);
                continue;
            }
            std::vector<std::string> expected{"begins"};
            expected.insert(expected.end(), c.shown.begin(), c.shown.end());
            expected.push_back("ends");
            EXPECT_EQ(m_events, expected);
            EXPECT_EQ(answer, c.shownAnswer);
        }
    }
    EXPECT_EQ(ThreadModalLoopObserver(), nullptr);
}

TEST_F(ModalObserver, ObserversNestAndLoopsEndInReverseOrder)
{
    std::vector<std::string> outerEvents;
    CObserver outer(outerEvents, false);
    CModalLoopObserverScope outerScope(&outer);
    {
        // A box shown while the inner observer is installed is its alone.
        CObserver inner(m_events, true);
        CModalLoopObserverScope innerScope(&inner);
        EXPECT_EQ(MessageBoxA(m_owner, "x", "Unit", MB_OKCANCEL), IDCANCEL);
    }
    EXPECT_EQ(m_events, std::vector<std::string>{"refused"});
    EXPECT_EQ(ThreadModalLoopObserver(), &outer);
    // Loops end in the reverse order they began: one begun inside another's wait is told inside.
    SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
        if (loop.text == "outer")
            MessageBoxA(m_owner, "inner", "Unit", MB_OK);
        return IDOK;
    });
    EXPECT_EQ(MessageBoxA(m_owner, "outer", "Unit", MB_OK), IDOK);
    EXPECT_EQ(outerEvents, (std::vector<std::string>{"begins", "begins", "ends", "ends"}));
}

} // namespace
