// The engine's HTTP cycle: in HTTP mode the engine thread polls the unit's web server instead
// of the driver. Once a period every registered control adds the tags it wants to one request
// (WM_COMM_HTTPVALUE), the request goes to "/system/orvanecomm.bin", the reply is merged into
// the values received so far, and every control gets the merged reply (WM_COMM_HTTPVALUES).
// The unit keeps the tag list under an exchange identifier it hands out; the full list is
// sent only when it changed (or the unit lost it), and the identifier is given back when the
// cycle ends.
#ifndef QX_PELLINX_HTTPCYCLE_H
#define QX_PELLINX_HTTPCYCLE_H

#include "framework/httpcommrecords.h"

#include "archive/cstring.h"
#include "http/httpclient.h"
#include "ui/winuser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCommEngine;

inline constexpr const char kOrvaneCommPage[] = "/system/orvanecomm.bin";
inline constexpr const char kOrvaneUnregPage[] = "/system/orvaneunreg.bin";

// What the controls get with both messages of a pass (wParam): the engine's default station,
// and whether the demand-sampling setting was put into the request already.
struct CHttpCycleContext
{
    CString m_station;
    BYTE m_demandSamplingDone = 0;
};

// What happened in the cycle, for tools and tests (engine thread).
struct SHttpCycleEvent
{
    enum Kind { Post, Reply, PassFailed, Unregister };
    SHttpCycleEvent(Kind what, DWORD id) : kind(what), exchangeId(id) {}

    Kind kind;
    DWORD exchangeId;
    bool full = false; // Post: the full list, not the empty request
    size_t bytes = 0;  // Post: the record's bytes
    BYTE level = 0;    // Reply
    size_t values = 0; // Reply: its sets' sizes
    size_t descriptions = 0;
    size_t states = 0;
    CString text;       // PassFailed
    long httpStatus = 0; // PassFailed: the status of the unit's page when it answered another than 200
    std::string record; // Post: the record's bytes
};
void SetHttpCycleObserver(std::function<void(const SHttpCycleEvent&)> observer);

// One run of the cycle on the engine thread: Run returns only by an exception (a stop or a
// restart through CheckInterrupt, or a framework exception that is not the pass's to absorb).
// The destructor gives the exchange identifier back to the unit.
class CHttpCycle
{
public:
    explicit CHttpCycle(CCommEngine& engine);
    ~CHttpCycle();
    CHttpCycle(const CHttpCycle&) = delete;
    CHttpCycle& operator=(const CHttpCycle&) = delete;

    void Run();

private:
    void Pass();
    // Posts a record and reads the reply; throws what the exchange and the reader throw.
    std::unique_ptr<OVN::CSorvikCommResponse> Exchange(OVN::COrvaneCommRequest& record, bool full);
    void SendToAll(const std::vector<HWND>& windows, UINT message, CHttpCycleContext& context, LPARAM record);
    // A pass that failed: the values the controls hold are no longer current.
    void MarkStale(const std::vector<HWND>& windows, CHttpCycleContext& context, const CString& why);
    void Pause(DWORD started);
    void SendUnregister();

    CCommEngine& m_engine;
    CString m_host;
    OVN::COrvaneCommRequest m_previous;
    OVN::CSorvikCommResponse m_accumulated;
    // Aborts the exchange in progress when the engine is asked to stop or restart.
    CHttpStop m_stop;
    class CStopWatch;
    std::unique_ptr<CStopWatch> m_watch;
    bool m_failureShown = false;
    // The HTTP status of the last exchange's page when it was not 200, for the observer.
    long m_failedHttpStatus = 0;
};

// Gives an exchange identifier back to the unit; errors are ignored.
void SendOrvaneUnregister(const CString& host, DWORD exchangeId);

#endif
