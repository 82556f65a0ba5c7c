// The modal loop every dialog, message box and menu runs, and its hook.
#include "ui/modal.h"
#include "ui/uicore.h"

#include "base/modalobserver.h"
#include "base/trace.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>
#include <mutex>

namespace {

std::mutex g_modalLock;
ModalLoopHook g_hook;
std::atomic<unsigned> g_loopsInsideSends{0};
// The watches told of each loop under way (CModalLoopBegin), by its beginning.
thread_local std::vector<std::pair<const void*, std::unique_ptr<CModalLoopWatches>>> t_loopWatches;

ModalLoopHook CurrentHook()
{
    std::lock_guard<std::mutex> guard(g_modalLock);
    return g_hook;
}

} // namespace

ModalLoopHook SetModalLoopHook(ModalLoopHook hook)
{
    std::lock_guard<std::mutex> guard(g_modalLock);
    ModalLoopHook old = std::move(g_hook);
    g_hook = std::move(hook);
    return old;
}

unsigned ModalLoopsInsideSends()
{
    return g_loopsInsideSends.load();
}

void RunModalLoop(const SModalLoop& loop, const std::function<bool()>& running,
                  const std::function<void(INT_PTR)>& end, const std::function<BOOL(MSG*)>& filter)
{
    if (qxui::InWaitedSend()) {
        ++g_loopsInsideSends;
        static const char* const kinds[] = {"dialog", "message box", "menu"};
        Trace("ui", "a %s's modal loop begins inside another thread's SendMessage: that thread waits on the user%s%s",
              kinds[int(loop.kind)], loop.text.empty() ? "" : ": ", loop.text.c_str());
    }
    bool asked = false;
    auto ask = [&] {
        asked = true;
        if (ModalLoopHook hook = CurrentHook()) {
            INT_PTR answer = hook(loop);
            if (answer != kModalContinue) {
                end(answer);
                return;
            }
        }
        if (loop.owner && loop.kind != EModalKind::Menu)
            ::SendMessageA(loop.owner, WM_ENTERIDLE, 0, LPARAM(loop.window));
    };
    // A menu is whole once it is up, and what the loop would serve first (a message that brings
    // up a box, taking the focus) may close it before the hook had its say.
    if (loop.kind == EModalKind::Menu && running())
        ask();
    MSG msg;
    while (running()) {
        if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!asked) {
                ask();
                continue;
            }
            // What ends the loop may come from Qt without any message (a menu's choice).
            qxui::WaitMessageUntil([&] { return !running(); });
            continue;
        }
        if (!::GetMessageA(&msg, nullptr, 0, 0)) {
            // The thread is asked to end: so is this loop, and the loop outside sees it too.
            ::PostQuitMessage(int(msg.wParam));
            end(IDCANCEL);
            break;
        }
        if (filter && filter(&msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

qxui::CModalLoopBegin::CModalLoopBegin()
{
    IModalLoopObserver* observer = ThreadModalLoopObserver();
    if (observer && !observer->ModalLoopBegins()) {
        m_refused = true;
        return;
    }
    m_observer = observer;
    t_loopWatches.emplace_back(this, std::make_unique<CModalLoopWatches>(RunningProcedureWindow()));
}

qxui::CModalLoopBegin::~CModalLoopBegin()
{
    if (m_refused)
        return;
    std::unique_ptr<CModalLoopWatches> watches;
    for (auto loop = t_loopWatches.rbegin(); loop != t_loopWatches.rend(); ++loop)
        if (loop->first == this) {
            watches = std::move(loop->second);
            t_loopWatches.erase(std::next(loop).base());
            break;
        }
    // The watches last: what they put off comes once the loop is over for all.
    if (m_observer)
        m_observer->ModalLoopEnded();
    watches.reset();
}
