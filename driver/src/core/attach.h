// What each area of the driver does when the library is loaded into and unloaded from a process.
#pragma once

#include "base/wintypes.h"

// Socket table, RTS-toggle table, alternate I/O table and platform flag.
void ConnectionsAttach();
void ConnectionsDetach();
// The process-wide file-context set.
void FileContextsAttach();
void FileContextsDetach();
// The section shared with the user's other processes: mapped before anything logs, unmapped last.
void SharedDataAttach();
void SharedDataDetach();
// "TDriverErrMutex" and the default log file name (with the session line); the mutex is closed at detach.
void DiagnosticLogAttach();
void DiagnosticLogDetach();

// "TDriverFileMutex", which guards the timestamps file of the partial database download;
// nullptr when it could not be created (partial downloads are then off).
HANDLE TimestampsFileMutex();
