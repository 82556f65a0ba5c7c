// The layer's state: line applications, lines and calls, and one AT modem device per
// configured modem that some line of this process uses. Private to the layer.
//
// Locks: the core's lock guards applications, lines and calls; a device's lock its own
// requests and line. The core takes a device's lock inside its own, never the other way: a
// device's worker calls the core only while it holds nothing.
#ifndef QX_TELEPHONY_TELEPHONYCORE_H
#define QX_TELEPHONY_TELEPHONYCORE_H

#include "telephony/atresponse.h"
#include "telephony/modemconfig.h"
#include "telephony/tapi.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qxtapi {

using Clock = std::chrono::steady_clock;

/* One configured modem as this process drives it: its serial line, opened while a line of the
 * process watches for calls or a call is made, and a worker thread that alone talks to it. */
class CAtDevice
{
public:
    explicit CAtDevice(const CModemConfig& config);
    CAtDevice(const CAtDevice&) = delete;
    CAtDevice& operator=(const CAtDevice&) = delete;

    DWORD PermanentId() const { return m_permanentId; }
    CModemConfig Config();
    /* A newer configuration, taken only while no line uses the device. */
    void UpdateConfig(const CModemConfig& config);
    void SetDevConfig(const std::vector<BYTE>& config);

    // Called with the core's lock held; none of them waits for the modem.
    /* The lines of the process on this device: how many, whether one watches for calls and
     * the rings it wants before a call is offered. */
    void SetLines(size_t count, bool monitor, DWORD rings);
    /* Opens the serial line now (for a line that watches): 0 or a LINEERR_. */
    LONG OpenNow();
    /* Whether the device's name leads to a device now (LINEERR_NODEVICE otherwise). */
    LONG Present();
    void MakeCall(HCALL call, LONG requestId, const std::string& dialable);
    void Answer(HCALL call, LONG requestId);
    /* requestId 0: the call's line or application is gone; nothing is answered. */
    void Drop(HCALL call, LONG requestId);
    /* A new handle of the connected call's line; nullptr with the LINEERR_ in error. */
    HANDLE DuplicateLine(HCALL call, LONG& error);

private:
    enum class Phase { None, Dialing, Offering, Answering, Connected, Ended };
    struct CRequest
    {
        enum Kind { MakeCall, Answer, Drop } kind;
        HCALL call;
        LONG id;
        std::string dialable;
    };

    void Run();
    void Handle(const CRequest& request);
    void Idle();
    void DoMakeCall(const CRequest& request);
    void DoAnswer(const CRequest& request);
    /* inCall: the modem may be in the call though the dial never saw it connect. */
    void DoDrop(HCALL call, LONG requestId, bool inCall = false);
    // Waits for the outcome of a dial or an answer; an abandoned call ends at once.
    void AwaitConnect(HCALL call, bool dialling);
    void WatchCarrier();
    void ReadIncoming();
    void OnRing();
    void ConsiderOffer();
    void EndRinging();

    // The serial line (worker thread only, changes under m_lock).
    bool OpenLine(DWORD& error);
    void CloseLine();
    HANDLE Line();
    bool Setup();
    bool WriteText(const std::string& text);
    /* Reads for up to ms; false when the line failed or hung up. */
    bool ReadSome(DWORD ms);
    /* Sends a command line and waits for its final result; Other when none came in time. */
    AtResult Command(const std::string& command, DWORD timeoutMs, std::string* connectText = nullptr);
    bool HangUp();
    /* The line failed or lost its carrier: whether the device is still there (reopened when
     * the old line hung up). */
    bool DeviceStillThere();
    void Gone();
    void Purge();
    // A drop asked for the current call while the worker waits on the modem.
    bool TakeDrop(HCALL call, LONG& requestId);
    void SetPhase(HCALL call, Phase phase);
    DWORD CallSetupMs();
    void CloseIfUnused();
    void EndCall(HCALL call, DWORD state, DWORD mode);

    const DWORD m_permanentId;
    std::mutex m_lock;
    std::condition_variable m_wake;
    CModemConfig m_config;
    std::deque<CRequest> m_requests;
    HANDLE m_line = nullptr;
    bool m_needsSetup = true;
    size_t m_lineCount = 0;
    bool m_monitor = false;
    DWORD m_rings = 1;
    HCALL m_call = 0;
    Phase m_phase = Phase::None;
    std::thread m_thread;

    // The worker's own.
    CAtLineReader m_reader;
    std::deque<CAtResponse> m_heard;
    int m_ringCount = 0;
    Clock::time_point m_lastRing;
    bool m_callerKnown = false;
    std::string m_callerId;
    bool m_refused = false;
    bool m_lineFailed = false;
    bool m_gone = false; // the device went while a call was up: its lines close after the call
    Clock::time_point m_setupFailed{};
    Clock::time_point m_reopenTried{};
};

struct CApplication
{
    LINECALLBACK callback = nullptr;
    DWORD threadId = 0;
};

struct CLine
{
    HLINEAPP app = 0;
    DWORD permanentId = 0;
    DWORD_PTR instance = 0;
    DWORD privileges = 0;
    DWORD mediaModes = 0;
    DWORD rings = 1;
};

struct CCall
{
    HLINE line = 0; // 0 once its line was closed
    DWORD permanentId = 0;
    DWORD state = LINECALLSTATE_IDLE;
    DWORD stateMode = 0;
    DWORD privilege = LINECALLPRIVILEGE_OWNER;
    std::chrono::system_clock::time_point since = std::chrono::system_clock::now();
};

class CTelephonyCore
{
public:
    static CTelephonyCore& Get();

    std::mutex& Lock() { return m_lock; }

    // Under the lock.
    std::map<HLINEAPP, CApplication> apps;
    std::map<HLINE, CLine> lines;
    std::map<HCALL, CCall> calls;
    std::vector<CModemConfig> configs; // by device id
    HLINEAPP NewAppId() { return m_nextApp++; }
    HLINE NewLineId() { return m_nextLine++; }
    HCALL NewCallId() { return m_nextCall++; }
    LONG NewRequestId();
    /* The device of a device id, made on first use; nullptr for an id out of range. */
    CAtDevice* DeviceOf(DWORD deviceId);
    CAtDevice* DeviceByPermanentId(DWORD permanentId);
    /* Tells the device which lines of the process use it now. */
    void LinesChanged(DWORD permanentId);
    void Post(HLINEAPP app, DWORD hDevice, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2,
              DWORD_PTR p3);
    /* Ends a line: its active calls are dropped without answer. */
    void CloseLineLocked(HLINE line);

    // For the devices' workers, called without any lock.
    /* The call's new state, told to its line unless quiet. */
    void SetCallState(HCALL call, DWORD state, DWORD mode, bool quiet = false);
    void Reply(HCALL call, LONG requestId, LONG result);
    HCALL OfferCall(DWORD permanentId);
    void DeviceGone(DWORD permanentId);
    /* Whether the call is still owned by an open line of a live application. */
    bool CallWanted(HCALL call);

private:
    CTelephonyCore() = default;

    std::mutex m_lock;
    std::map<DWORD, std::unique_ptr<CAtDevice>> m_devices; // by permanent id, for the process's life
    HLINEAPP m_nextApp = 0x10001;
    HLINE m_nextLine = 0x20001;
    HCALL m_nextCall = 0x30001;
    LONG m_nextRequest = 1;
};

} // namespace qxtapi

#endif
