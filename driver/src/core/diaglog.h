// The driver's diagnostic log, shared by every process of the user.
#pragma once

#include "base/wintypes.h"

// Log levels: 0 none, 1 errors and warnings, 2 debug messages.
int DiagnosticLevel();

// Writes "<ctime> : <message>\n" to the shared log file under "TDriverErrMutex" when level
// is not above the current level (level 0 always passes), and to the debug trace.
// Never changes the thread's last error. Returns the current level.
int WriteDiagnosticLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
