#include "framework/httpstandin.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

constexpr const char* kHttpClassName = "QxPellinxHttpStandIn";

std::mutex g_lock;
// The map is built on first use, and g_lock guards every access to it.
std::map<HWND, CHttpStandIn*>& HttpStandIns()
{
    static std::map<HWND, CHttpStandIn*> standIns;
    return standIns;
}

} // namespace

CHttpStandIn::CHttpStandIn(CCommEngine& engine) : m_engine(engine)
{
    static const bool registered = [] {
        WNDCLASSA cls{};
        cls.lpfnWndProc = &CHttpStandIn::Proc;
        cls.lpszClassName = kHttpClassName;
        return RegisterClassA(&cls) != 0;
    }();
    (void)registered;
    m_window = CreateWindowExA(0, kHttpClassName, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    {
        std::lock_guard guard(g_lock);
        // The entry is made before RegisterWindow, so the cycle's first message already finds its
        // object. Messages sent during CreateWindowExA find no entry and go to DefWindowProcA.
        HttpStandIns()[m_window] = this;
    }
    m_engine.RegisterWindow(m_window);
}

CHttpStandIn::~CHttpStandIn()
{
    // The window is unregistered first, so the engine stops addressing it before the map entry and
    // the window go.
    m_engine.UnregisterWindow(m_window);
    {
        std::lock_guard guard(g_lock);
        HttpStandIns().erase(m_window);
    }
    ::DestroyWindow(m_window);
}

void CHttpStandIn::AskNothing()
{
    m_wanted.Assign(OVN::COrvaneCommRequest(OVN::kNoExchangeId, 1));
}

LRESULT CHttpStandIn::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CHttpStandIn* self = nullptr;
    {
        std::lock_guard guard(g_lock);
        auto found = HttpStandIns().find(window);
        if (found != HttpStandIns().end())
            self = found->second;
    }
    return self ? self->Handle(message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CHttpStandIn::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMM_HTTPVALUE: {
        auto& request = *reinterpret_cast<OVN::COrvaneCommRequest*>(lParam);
        request.m_tagIds.insert(m_wanted.m_tagIds.begin(), m_wanted.m_tagIds.end());
        request.m_tagNames.insert(m_wanted.m_tagNames.begin(), m_wanted.m_tagNames.end());
        request.m_stations.insert(m_wanted.m_stations.begin(), m_wanted.m_stations.end());
        request.m_stationNames.insert(m_wanted.m_stationNames.begin(), m_wanted.m_stationNames.end());
        request.m_addressKeys.insert(m_wanted.m_addressKeys.begin(), m_wanted.m_addressKeys.end());
        request.m_nameKeys.insert(m_wanted.m_nameKeys.begin(), m_wanted.m_nameKeys.end());
        return 0;
    }
    case WM_COMM_HTTPVALUES:
        TakeValues(*reinterpret_cast<const OVN::CSorvikCommResponse*>(lParam));
        ++m_passes;
        if (m_onValues)
            m_onValues();
        return 0;
    case WM_COMM_ACCESSLEVEL:
        m_accessLevel = DWORD(wParam);
        ++m_levelNotices;
        return 0;
    case WM_COMM_STOPPED:
        m_stopped = true;
        return 0;
    default:
        return DefWindowProcA(m_window, message, wParam, lParam);
    }
}

void CHttpStandIn::TakeValues(const OVN::CSorvikCommResponse& reply)
{
    // These are cleared each pass, so an entry the reply no longer has disappears instead of
    // keeping an old value.
    m_values.clear();
    m_states.clear();
    m_tagNamesAnswered.clear();
    m_stationNamesAnswered.clear();
    auto take = [&](DWORD id) {
        auto found = reply.m_values.find(id);
        if (found != reply.m_values.end())
            m_values.insert_or_assign(id, found->second);
    };
    for (DWORD id : m_wanted.m_tagIds)
        take(id);
    for (const OVN::AddressKey& key : m_wanted.m_addressKeys)
        take(key.id);
    auto takeNamed = [&](const CString& name) {
        // Names match descriptions without regard to case, and every matching description is
        // taken, so one name can yield several identifiers. A name counts as answered when a
        // description matched, even if no value came with it.
        for (const auto& [id, description] : reply.m_descriptions) {
            if (description.name.CompareNoCase(name) == 0) {
                take(id);
                m_tagNamesAnswered.insert(name);
            }
        }
    };
    for (const CString& name : m_wanted.m_tagNames)
        takeNamed(name);
    for (const OVN::NameKey& key : m_wanted.m_nameKeys)
        takeNamed(key.name);
    for (const auto& entry : reply.m_states) {
        const OVN::StationStateRecord& state = entry.second;
        bool byName = false;
        for (const CString& name : m_wanted.m_stationNames) {
            if (state.name.CompareNoCase(name) == 0) {
                byName = true;
                m_stationNamesAnswered.insert(name);
            }
        }
        // A state is kept when its station number was asked for, or when its name matched any
        // asked station name.
        if (m_wanted.m_stations.count(entry.first) || byName)
            m_states.insert_or_assign(entry.first, state);
    }
}
