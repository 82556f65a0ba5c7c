// A stand-in for a value control in the HTTP cycle: a window of the calling thread that puts
// the tags, names, text keys and stations it is given into each pass's request and keeps what
// the merged reply holds for them. For tools and tests, before the real controls exist.
#ifndef QX_PELLINX_HTTPSTANDIN_H
#define QX_PELLINX_HTTPSTANDIN_H

#include "framework/engine.h"
#include "framework/httpcycle.h"

#include <functional>
#include <set>
#include <vector>

class CHttpStandIn
{
public:
    // Makes the window on the calling thread and registers it with the engine.
    explicit CHttpStandIn(CCommEngine& engine);
    ~CHttpStandIn();
    CHttpStandIn(const CHttpStandIn&) = delete;
    CHttpStandIn& operator=(const CHttpStandIn&) = delete;

    HWND Handle() const { return m_window; }

    // What the control asks for in every pass from now on (a text key with kind 1, start 0).
    void AskTagId(DWORD id) { m_wanted.m_tagIds.insert(id); }
    void AskTagName(const CString& name) { m_wanted.m_tagNames.insert(name); }
    void AskTextId(DWORD id, WORD length) { m_wanted.m_addressKeys.insert({id, length, 1, 0}); }
    void AskTextName(const CString& name, WORD length) { m_wanted.m_nameKeys.insert({name, length, 1, 0}); }
    void AskStation(WORD station) { m_wanted.m_stations.insert(station); }
    void AskStationName(const CString& name) { m_wanted.m_stationNames.insert(name); }
    void AskNothing();

    // What the last merged reply held for what was asked: values by identifier (a name's by
    // the identifier of its description) and station states.
    OVN::TagValueSet m_values;
    OVN::StationStateSet m_states;
    // The names asked (of tags and text keys; of stations) that the last merged reply had.
    std::set<CString> m_tagNamesAnswered;
    std::set<CString> m_stationNamesAnswered;
    DWORD m_accessLevel = 0; // the last WM_COMM_ACCESSLEVEL, 0 before any
    int m_passes = 0;        // WM_COMM_HTTPVALUES received
    int m_levelNotices = 0;
    bool m_stopped = false;
    // Called on this window's thread after each merged reply.
    std::function<void()> m_onValues;

private:
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void TakeValues(const OVN::CSorvikCommResponse& reply);

    CCommEngine& m_engine;
    HWND m_window = nullptr;
    OVN::COrvaneCommRequest m_wanted{OVN::kNoExchangeId, 1};
};

#endif
