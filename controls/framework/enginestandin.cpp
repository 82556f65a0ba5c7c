#include "framework/enginestandin.h"

#include <map>
#include <mutex>

namespace {

constexpr const char* kClassName = "QxPellinxStandIn";

// Windows of stand-ins by handle; each is used only on its own window's thread.
std::mutex g_standInsLock;
// A function-local static, so the map exists before the first constructor uses it, whatever the
// order of static initialization between files.
std::map<HWND, CEngineStandIn*>& StandIns()
{
    static std::map<HWND, CEngineStandIn*> standIns;
    return standIns;
}

} // namespace

CEngineStandIn::CEngineStandIn(CCommEngine& engine) : m_engine(engine)
{
    // The class is registered on the first construction only, since the function-local static runs
    // its initializer once.
    static const bool registered = [] {
        WNDCLASSA cls{};
        cls.lpfnWndProc = &CEngineStandIn::Proc;
        cls.lpszClassName = kClassName;
        return RegisterClassA(&cls) != 0;
    }();
    (void)registered;
    m_window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    {
        // The map entry is made before the engine learns of the window, so every message the
        // engine sends finds this object; messages during CreateWindowExA itself get default
        // handling in Proc.
        std::lock_guard<std::mutex> guard(g_standInsLock);
        StandIns()[m_window] = this;
    }
    m_engine.RegisterWindow(m_window);
}

CEngineStandIn::~CEngineStandIn()
{
    DestroyWindow();
    for (CCommRequest* request : m_held)
        delete request;
}

void CEngineStandIn::DestroyWindow()
{
    // A second call does nothing, and so does the destructor's call after an explicit
    // DestroyWindow.
    if (!m_window)
        return;
    // The engine is told first, while the window still answers; only then are the map entry and
    // the window removed.
    m_engine.UnregisterWindow(m_window);
    {
        std::lock_guard<std::mutex> guard(g_standInsLock);
        StandIns().erase(m_window);
    }
    ::DestroyWindow(m_window);
    m_window = nullptr;
}

void CEngineStandIn::Watch(int set, WORD address)
{
    if (set >= 0 && set < PolledTagSets::kSetCount)
        m_watched.sets[set].insert(address);
}

void CEngineStandIn::HoldRequest(CCommRequest* request)
{
    m_held.push_back(request);
}

void CEngineStandIn::Note(const char* what)
{
    if (m_keepLog)
        m_log.push_back(what);
}

LRESULT CEngineStandIn::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window that is not in the map, or no longer is, gets default handling, for example while
    // it is being created or destroyed.
    CEngineStandIn* self = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_standInsLock);
        auto found = StandIns().find(window);
        if (found != StandIns().end())
            self = found->second;
    }
    return self ? self->Handle(message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CEngineStandIn::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMM_COLLECTTAGS: {
        Note("collect");
        if (m_onCollect)
            m_onCollect();
        // wParam is the engine's PolledTagSets; the watched addresses are merged into it, and a
        // set never holds the same address twice. The answer is 1 only when some watched set is
        // non-empty.
        auto* sets = reinterpret_cast<PolledTagSets*>(wParam);
        bool any = false;
        for (int set = 0; set < PolledTagSets::kSetCount; ++set) {
            sets->sets[set].insert(m_watched.sets[set].begin(), m_watched.sets[set].end());
            any = any || !m_watched.sets[set].empty();
        }
        return any ? 1 : 0;
    }
    case WM_COMM_POLLEDVALUES:
        Note("values");
        if (m_onValues)
            m_onValues(*reinterpret_cast<const PolledValuesBlock*>(wParam));
        return 0;
    case WM_COMM_GETREQUEST: {
        Note("getrequest");
        if (m_onGetRequest)
            m_onGetRequest();
        // Requests go out oldest first, and 0 tells the engine there is none; a request handed
        // over leaves m_held, so the destructor no longer deletes it.
        if (m_held.empty())
            return 0;
        CCommRequest* request = m_held.front();
        m_held.pop_front();
        return reinterpret_cast<LRESULT>(request);
    }
    case WM_COMM_REQUESTDONE: {
        Note("done");
        auto* request = reinterpret_cast<CCommRequest*>(wParam);
        // The request takes its result before the callback sees it.
        request->OnResult();
        if (m_onRequestDone)
            m_onRequestDone(*request);
        return 0;
    }
    case WM_COMM_STOPPED:
        Note("stopped");
        if (m_onStopped)
            m_onStopped();
        return 0;
    default:
        // Messages from WM_APP + 0x100 up go to m_onOwn and are answered 0; without that callback
        // they get default handling.
        if (message >= WM_APP + 0x100 && m_onOwn) {
            m_onOwn(message);
            return 0;
        }
        return DefWindowProcA(m_window, message, wParam, lParam);
    }
}
