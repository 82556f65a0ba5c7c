// The thread messages that give a document its connection and access rights (open, logon, the
// protected logon of a network port) and the driver's single write, with the port's access lock
// every driver call holds and the credential map of network connections.
#ifndef QX_COMM_PORTMESSAGES_H
#define QX_COMM_PORTMESSAGES_H

#include "comm/commmanager.h"
#include "comm/logoninfo.h"
#include "comm/worker.h"

#include "pellin.h"

#include "com/hresult.h"

#include <memory>

class CStation;

// Strings of the viewer's bundle that these messages show.
enum : UINT {
    IDS_LOGON_FAILED = 3030,
    IDS_LOGON_LEVEL = 3032, // any level but 2 and 3
    IDS_LOGON_LEVEL2 = 3033,
    IDS_LOGON_LEVEL3 = 3034,
    IDS_PORT_OPEN_FAILED = 3041, // %1 the port name or address
    IDS_WRITE_FAILED = 3043,
    IDS_NO_PORT_SERVER = 3054,         // %1 the port name or address
    IDS_DEFAULT_STATION_FAILED = 3071, // %1 what the unit's web server answered
    // %1 the port name or address, %2 the station, %3 why, %4 the seconds between retries
    IDS_LOGON_KEEPS_FAILING = 3126,
    IDS_NO_PORT_OPEN = 3127,       // a read or write without a connection
    IDS_CONNECTION_CLOSED = 3128,  // the same after the connection was closed on purpose
    IDS_CONNECTION_CHANGED = 3131, // a write asked on a connection the worker no longer holds
    IDS_WRITE_DROPPED = 3132,      // a write the worker ended before sending (a reload, a navigation)
    IDS_WRITES_DROPPED = 3133,     // the same for %1 writes of one window
    // What the unit answered the form, for its container (CComThread::GetUnitAnswers): %1 the
    // port name or address, %2 the port sharing server's code, %3 the driver's text for it.
    IDS_PORT_OPEN_FAILED_WHY = 3134,
    // %1 the port name or address, %2 the station, %3 the seconds since the first request, %4
    // the last failure's words.
    IDS_FORM_UNIT_SILENT = 3135,
    IDS_FORM_UNIT_SILENT_WHY = 3136,
};

// Why nothing could be sent over the thread's connection: closed on purpose (a form's Close,
// communication off) or never opened. On the worker.
CString NoConnectionText(const CComThread& thread);
// A write the worker ended before sending: its failure set to IDS_WRITE_DROPPED, TRUE (its
// window hears of it, once for all the writes the end dropped: CComThread::DropWaiting).
bool NoteWriteDropped(CComMsg& message);
// On the worker: TRUE, with the failure and IDS_CONNECTION_CHANGED set, when the message was
// asked on another connection than the one the worker holds now (the form opened or closed one
// since): nothing of it may go over this one.
bool RefusedOnOtherConnection(CComMsg& message);
// The box of a failed write: IDS_WRITE_FAILED and, on a line of its own, why (when known).
CString WriteFailureText(const CString& why);
// A write's completion that failed: its box (ShowCompletionBox, about a write), with why, or how
// many values of its window the worker's end dropped.
void TellWriteFailure(const CComMsg& message);

// The window timer of the logon retry: a failed logon on an open connection of an open document
// arms it, and the view's handler posts a new logon (PostLogonRetry). When the delay reaches its
// ceiling the operator is told, once per document (IDS_LOGON_KEEPS_FAILING); the retries go on.
constexpr UINT_PTR kLogonRetryTimer = 32774;
constexpr UINT kLogonRetryFirstMs = 200;
constexpr UINT kLogonRetryCeilingMs = 30000;

// The port's access lock for the length of one driver call: the thread's port and the driver
// handle it gives. Handle -1: no port (or its lock could not be had). A socket whose connection
// went is opened again first (CComThread::ReopenPort; `logsOn`: the caller logs on itself); a
// call that finds the connection gone notes it for the next access.
class CPortAccess
{
public:
    explicit CPortAccess(CComThread& thread, bool logsOn = false);
    ~CPortAccess();
    CPortAccess(const CPortAccess&) = delete;
    CPortAccess& operator=(const CPortAccess&) = delete;

    PellinHandle GetHandle() const { return m_handle; }
    bool IsValid() const { return m_handle != PELLIN_INVALID_HANDLE; }

private:
    void Take();
    void Give();

    CComThread& m_thread;
    ISerialPort* m_port = nullptr;
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
};

// A socket handle whose connection went: closed or reset by its peer, or given up by the
// driver (a socket left unconnected). False for any other handle.
bool IsSocketConnectionGone(PellinHandle handle);

// Copies of stations that a message keeps across threads.
struct SStationRelease
{
    void operator()(CStation* station) const;
};
using CStationCopy = std::unique_ptr<CStation, SStationRelease>;
CStationCopy CopyStation(const CStation* station);

class CMsgOpenCom : public CComMsg
{
public:
    // On the UI thread: asks the window for the document's path (WM_GETDOCUMENTPATH). With a
    // logon record whose SavePassword and LoggedIn are set, the logon after the open uses what
    // the credential map holds for the connection the settings open (none: no credentials).
    CMsgOpenCom(HWND window, const SCommSettings& settings, const CStation* defaultStation,
                const CLogonInfo* logon, BOOL report);
    ~CMsgOpenCom() override;

    void Execute() override;
    void OnComplete() override;
    bool OpensConnection() const override { return true; }
    bool AsksUnit() const override { return true; }

    SCommSettings m_settings;
    CStationCopy m_defaultStation;
    std::unique_ptr<CLogonInfo> m_logon;
    BOOL m_report;
    ISerialPorts* m_serialPorts = nullptr;
    ISerialPort* m_serialPort = nullptr;
    CString m_documentPath;
    // The default station request failed otherwise than by 404: reported by the completion.
    bool m_defaultStationFailed = false;
    // The completion records the settings as the process's active connection. A form's own
    // script sets it to FALSE: its document's connection is no one else's.
    BOOL m_processWide = TRUE;
};

class CMsgLogon : public CComMsg
{
public:
    CMsgLogon(HWND window, BOOL report, const CStation* station, const CLogonInfo* logon);

    void Execute() override;
    void OnComplete() override;
    bool AsksUnit() const override { return true; }

    CStationCopy m_station;
    std::unique_ptr<CLogonInfo> m_logon;
    BOOL m_report;
    PellinQuorixInfo m_deviceInfo{};
    BYTE m_portObtained = 0;
    // Asked of a connection the worker no longer holds: nothing was sent and nothing follows.
    bool m_stale = false;

private:
    void CheckUserTCPLogon(const CDocumentWatch& document);
};

class CMsgProtectedPortLogon : public CComMsg
{
public:
    CMsgProtectedPortLogon(HWND window, const CStation* station, const CLogonInfo& logon);

    void Execute() override;
    void OnComplete() override;

    CStationCopy m_station;
    CLogonInfo m_logon;
    PellinQuorixInfo m_deviceInfo{};
};

class CMsgSetTagValue : public CComMsg
{
public:
    // type: the driver's 0 bit, 1 word, 2 long.
    CMsgSetTagValue(HWND window, DWORD station, DWORD address, DWORD type, DWORD value);
    CMsgSetTagValue(HWND window, DWORD station, DWORD address, const CString& text);

    void Execute() override;
    void OnComplete() override;
    bool OnDropped() override { return NoteWriteDropped(*this); }

    DWORD m_station;
    DWORD m_address;
    DWORD m_type;
    DWORD m_value;
    BYTE m_textFlag;
    CString m_text;
};

// The credential map of network connections, for the whole process: the credentials that last
// logged on to each connection key, so that a retry or a reopen needs no prompt. It is the one
// place a password stays once used; a record it replaces or clears is wiped.
void StoreStationLogon(const CString& key, const CLogonInfo& info);
bool FindStationLogon(const CString& key, CLogonInfo& info);
void ClearStationLogons(); // tests

// The logon retry timer's handler: stops the timer and posts a logon without credentials for
// the station to the document's thread.
void PostLogonRetry(HWND window, CComThread& thread, const CStation* station);
// What the next retry of the document open in that window waits: 200 ms after a success (and
// for a new document), doubling with each failure since, up to the ceiling.
UINT GetLogonRetryDelay(HWND window);

// The unit's web server asked for the default station of a document path (by default
// RequestDefaultStation of comm/httprequests.h; tests put their own). error 0: text is the name; 404: the unit names none; anything else: text says
// why. The request must end when the thread is stopped (CComThread::SetStopHandler).
struct SDefaultStationAnswer
{
    DWORD error = 0;
    CString text;
};
using DefaultStationRequest =
    std::function<SDefaultStationAnswer(CComThread& thread, const CString& address, const CString& path)>;
DefaultStationRequest SetDefaultStationRequest(DefaultStationRequest request);

// How the worker creates the port sharing server (tests give a fake); by default the class of
// "MultiPellin.SerialPorts".
using SerialPortsFactory = std::function<HRESULT(ISerialPorts** ports)>;
SerialPortsFactory SetSerialPortsFactory(SerialPortsFactory factory);

#endif
