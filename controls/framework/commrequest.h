// The one-off requests a control hands to the communication engine: executed on the engine
// thread with the port's access lock held, their result handed back to the owner window on
// the user-interface thread (WM_COMM_REQUESTDONE); and the queue that carries them.
#ifndef QX_PELLINX_COMMREQUEST_H
#define QX_PELLINX_COMMREQUEST_H

#include "pellin.h"

#include "archive/object.h"
#include "ui/afxmt.h"
#include "ui/winuser.h"

#include <deque>

class CCommEngine;

// Request error codes.
enum : int {
    kRequestOk = 0,
    kRequestCommError = 1, // any driver error, or the port's access could not be had
    kRequestBadAddress = 3,
    kRequestBadValue = 4,
};

// A driver error as a request's error code: the unit's illegal-address and illegal-value
// answers apart, anything else (0 included) a communication error.
int StatusFromDriverError(DWORD driverError);
inline int MapDriverError(DWORD driverError)
{
    return StatusFromDriverError(driverError);
}

class CCommRequest
{
public:
    explicit CCommRequest(HWND owner) : m_owner(owner) {}
    virtual ~CCommRequest();
    CCommRequest(const CCommRequest&) = delete;
    CCommRequest& operator=(const CCommRequest&) = delete;

    // Engine thread, with the lock held and m_handle set (unless the request needs no driver).
    virtual void Execute() {}
    // FALSE for a request that only works on the engine's own state (a change of its settings):
    // it runs without the port's access, so also in HTTP mode, where there is no port.
    virtual BOOL NeedsDriver() const { return TRUE; }
    // User-interface thread, from the owner's WM_COMM_REQUESTDONE; the engine deletes the
    // request afterwards.
    virtual void OnResult() {}

    // The thread's last error as the error code; returns it.
    int SetStatusFromLastError();

    int m_error = kRequestOk;
    CCommEngine* m_engine = nullptr;
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
    // The station the engine talks to, set with m_handle: a number that is no station runs no
    // request, so Execute never cuts one to a byte.
    BYTE m_unitStation = 0;
    HWND m_owner;
    // Set by the owner control before OnResult.
    CObject* m_ownerControl = nullptr;
    // Queued before a stop (CCommRequestQueue::EndQueued): it ends with that run, answered
    // unexecuted, even when a start takes the thread back.
    bool m_ofStoppedRun = false;
};

// Requests waiting for the engine thread. It owns what it holds. Any thread may add.
class CCommRequestQueue
{
public:
    CCommRequestQueue();
    ~CCommRequestQueue();
    CCommRequestQueue(const CCommRequestQueue&) = delete;
    CCommRequestQueue& operator=(const CCommRequestQueue&) = delete;

    // Ownership passes to the queue; the first request in an empty queue signals its event.
    void Add(CCommRequest* request);
    // The first request, or null; the event is reset when the queue becomes empty.
    CCommRequest* Remove();
    // What is queued now was asked of the run a stop ends (CCommRequest::m_ofStoppedRun).
    void EndQueued();
    size_t GetCount() const;
    HANDLE GetEvent() const { return m_event; }

private:
    std::deque<CCommRequest*> m_requests;
    mutable CCriticalSection m_lock;
    CEvent m_event{FALSE, TRUE};
};

// Makes the engine log on (once per connection); a refused logon fails the request.
class CCommRequestGetInfo : public CCommRequest
{
public:
    explicit CCommRequestGetInfo(HWND owner) : CCommRequest(owner) {}
    void Execute() override;
};

// The description of one channel of the unit: its name, state or unit texts, scale and
// status, by the read flags.
class CCommRequestTerminalInfo : public CCommRequest
{
public:
    enum : DWORD {
        kReadStatus = 0x01,
        kReadStateTexts = 0x02,
        kReadUnitText = 0x04,
        kReadWordC = 0x08,
        kReadChannelCount = 0x10,
        kReadScale = 0x20,
        kReadName = 0x40,
    };

    // The unit's last terminal: its tables hold 256 (0xBA00 + n, 0xC100 + n ...).
    static constexpr int kLastTerminal = 255;

    // `channel` as asked: one outside 0 to kLastTerminal is no terminal, and the request fails
    // with kRequestBadAddress, nothing sent.
    CCommRequestTerminalInfo(HWND owner, int channel, DWORD readFlags, int channelCount, DWORD statusWord);

    void Execute() override;
    // The channel shows state texts (its status word has no bit but bit 15).
    virtual BOOL IsTextsKind() const { return m_textsKind; }
    // Word C of a two-state channel, the register its state is written to, which Execute reads
    // for numeric channels only: a state written without it would land in register 0. FALSE,
    // with the request failed, when the unit does not give it.
    BOOL ReadStateRegister();
    // The channel is a terminal of the unit's tables.
    bool InsideTerminals() const;

    int m_channel;
    int m_channelCount;
    DWORD m_wordC = 0;
    char m_name[22] = {};
    char m_stateText1[9] = {};
    char m_stateText2[9] = {};
    char m_unitText[9] = {};
    double m_scale1 = 0;
    double m_scale2 = 0;
    BOOL m_present = TRUE;
    DWORD m_readFlags;
    DWORD m_status;
    BYTE m_textsKind = 0;
};

#endif
