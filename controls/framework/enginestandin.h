// A stand-in for a data-bound control: a window of the calling thread that takes part in the
// engine's protocol (it polls the addresses it is given, hands over the requests it is given,
// and reports what the engine sends). For tools and tests, before the real controls exist.
#ifndef QX_PELLINX_ENGINESTANDIN_H
#define QX_PELLINX_ENGINESTANDIN_H

#include "framework/engine.h"

#include <deque>
#include <functional>

class CEngineStandIn
{
public:
    // Makes the window on the calling thread and registers it with the engine.
    explicit CEngineStandIn(CCommEngine& engine);
    ~CEngineStandIn();
    CEngineStandIn(const CEngineStandIn&) = delete;
    CEngineStandIn& operator=(const CEngineStandIn&) = delete;

    HWND Handle() const { return m_window; }
    // Polls the address in the set (PolledTagSets::kBits ...).
    void Watch(int set, WORD address);
    // Handed to the engine at its next WM_COMM_GETREQUEST (then owned by it).
    void HoldRequest(CCommRequest* request);
    // Unregisters and destroys the window now (the object stays).
    void DestroyWindow();

    // What the engine sent, on this window's thread.
    std::function<void()> m_onCollect;
    std::function<void(const PolledValuesBlock&)> m_onValues;
    std::function<void()> m_onGetRequest;
    std::function<void(CCommRequest&)> m_onRequestDone;
    std::function<void()> m_onStopped;
    // A message of the application's own (WM_APP + 0x100 and above, past the engine's) posted to
    // the window: what a control's timer or event does between two of the engine's messages.
    std::function<void(UINT)> m_onOwn;
    // Every message of the protocol, in order: "collect", "values", "getrequest", "done",
    // "stopped".
    std::vector<const char*> m_log;
    bool m_keepLog = true;

private:
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Note(const char* what);

    CCommEngine& m_engine;
    HWND m_window = nullptr;
    PolledTagSets m_watched;
    std::deque<CCommRequest*> m_held;
};

#endif
