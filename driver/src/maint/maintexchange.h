// How maintenance reaches the unit: one request with its own retry count, the OS-C command
// with its status, the loader request, progress callbacks, pauses, and the serial line's
// settings and time-outs that some operations change for a while.
#pragma once

#include "base/wintypes.h"
#include "io/fileio.h"
#include "jbusrequest.h"
#include "maintframes.h"
#include "pellin.h"

#include <optional>

namespace maint {

// Sends the frame and gives its checked reply; bit 0 of flags checks the carrier. retries:
// attempts for this call only (kProcessRetries: the process-wide count). Throws the failure
// kinds of the exchange with their codes.
CReplyFrame Exchange(HANDLE handle, CRequestFrame& frame, uint32_t flags, int retries = kProcessRetries);

// Sends an OS-C command and checks its status: a refusal is logged and thrown with the code
// the status stands for; the one status that means "taken, finished later" leaves
// PELLIN_ERR_REQUEST_NOT_COMPLETED as the last error and returns.
void SendOscCommand(HANDLE handle, CRequestFrame& frame, uint32_t flags);

// A loader request of family 0 (the device type checked first).
CReplyFrame LoaderRequest(HANDLE handle, int32_t deviceType, uint8_t station, int subCode,
                          const LoaderParams& params, uint32_t flags, int retries = kProcessRetries);

// Calls the callback, when there is one; a 0 from it stops the operation (PELLIN_ERR_USER_BREAK).
void Progress(PellinProgressCallback callback, uint32_t event, uintptr_t done, uintptr_t total);

// The waits between the steps of program start and stop; tests replace them so that they
// neither sleep nor lose what was asked (nullptr: sleep again).
using PauseHook = void (*)(DWORD milliseconds);
void SetPauseHook(PauseHook hook);
void Pause(DWORD milliseconds);

// A serial line the driver may set up: not a socket, not carried by the alternate I/O
// table, and its settings readable.
bool IsSerialLine(HANDLE handle);

// Keeps a serial line's time-outs and puts them back when it goes, the last error kept.
// Does nothing on other handles.
class CKeptTimeouts
{
public:
    explicit CKeptTimeouts(HANDLE handle);
    ~CKeptTimeouts();
    CKeptTimeouts(const CKeptTimeouts&) = delete;
    CKeptTimeouts& operator=(const CKeptTimeouts&) = delete;

    // Lengthens the reply time-out by milliseconds (from the kept values).
    void Raise(DWORD milliseconds);
    void Restore();

private:
    HANDLE m_handle;
    std::optional<COMMTIMEOUTS> m_saved;
    bool m_changed = false;
};

// A serial line's settings at the time it was made and another line (baud rate and parity
// from a line value), to switch between them while a unit is looked for at either.
class CLineSwitch
{
public:
    CLineSwitch(HANDLE handle, uint32_t line);
    bool CanSwitch() const { return m_other.has_value(); }
    // From the settings at the start to the other line and back.
    void Toggle();
    // The settings at the start again.
    void Restore();

private:
    void Apply(const DCB& settings);

    HANDLE m_handle;
    DCB m_original{};
    std::optional<DCB> m_other;
    bool m_onOther = false;
};

} // namespace maint
