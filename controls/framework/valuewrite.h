// The values a user writes in HTTP mode: sent to the unit's web server ("/system/settagvalue.bin",
// the viewer's tag write) off the user-interface thread, so that the user interface never
// waits for the network. One writer per process takes the writes in the order they were
// started, so that of two writes of one tag the one started last is the one that stays.
#ifndef QX_PELLINX_VALUEWRITE_H
#define QX_PELLINX_VALUEWRITE_H

#include "archive/cstring.h"
#include "com/variant.h"

// Strings of the module's bundle.
enum : UINT {
    IDS_HTTP_WRITE_FAILED = 5513 // %1 why the write failed
};

// Queues the write of one value to the unit at the host ("address" or "address:port") and
// returns at once. A failure is shown as string 5513 with its reason, on the user-interface
// thread; the value is not written again.
void StartValueWriteThread(const CString& host, DWORD tagId, const VARIANT& value);

// Waits until every write started so far has ended; false when the time ran out first.
bool WaitForValueWrites(DWORD timeoutMs);

#endif
