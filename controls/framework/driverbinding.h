// The driver's functions that the module calls, bound at first use from libpellin.so.1 (the
// module links no driver, so that it loads and registers where the driver is missing). A
// function the driver lacks, or a driver that cannot be found, fails the call like a driver
// error: 0 with the thread's last error ERROR_PROC_NOT_FOUND or ERROR_MOD_NOT_FOUND.
#ifndef QX_PELLINX_DRIVERBINDING_H
#define QX_PELLINX_DRIVERBINDING_H

#include "pellin.h"

#include "archive/cstring.h"
#include "base/wintypes.h"

#include <vector>

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif

struct SPellinDriver
{
    decltype(&::HistDownloadTable) HistDownloadTable;
    decltype(&::PellinReadMultipleAlerts) PellinReadMultipleAlerts;
    decltype(&::PellinLogon2A) PellinLogon2A;
    decltype(&::PellinReadStringAbsoluteA) PellinReadStringAbsoluteA;
    decltype(&::PellinReadAbsolute) PellinReadAbsolute;
    decltype(&::PellinWriteAbsolute) PellinWriteAbsolute;
    decltype(&::PellinFree) PellinFree;
    decltype(&::PellinWriteText) PellinWriteText;
    decltype(&::PellinReadText) PellinReadText;
    decltype(&::PellinReadMemory) PellinReadMemory;
    decltype(&::PellinLogonA) PellinLogonA;
    decltype(&::PellinGetListOfChoicesA) PellinGetListOfChoicesA;
    decltype(&::PellinWriteStringAbsoluteOSCA) PellinWriteStringAbsoluteOSCA;
    decltype(&::PellinWriteStringAbsoluteA) PellinWriteStringAbsoluteA;
    decltype(&::PellinReadStringAbsoluteOSCA) PellinReadStringAbsoluteOSCA;
    decltype(&::PellinSetNumberOfRetries) PellinSetNumberOfRetries;
    decltype(&::PellinGetVersion) PellinGetVersion;
    decltype(&::PellinDownloadDB2) PellinDownloadDB2;
    decltype(&::PellinReadPresentationParams) PellinReadPresentationParams;
    decltype(&::PellinGetErrorStringA) PellinGetErrorStringA;
    decltype(&::PellinGetTime) PellinGetTime;
    decltype(&::PellinReadAlertByAbsoluteCode) PellinReadAlertByAbsoluteCode;
    decltype(&::PellinSetTimeout) PellinSetTimeout;
    decltype(&::PellinGetTimeout) PellinGetTimeout;
    decltype(&::PellinGetNumberOfRetries) PellinGetNumberOfRetries;
    decltype(&::PellinIsSocket) PellinIsSocket;
};

// The file the driver is loaded from.
constexpr const char* kPellinLibraryName = "libpellin.so.1";

// The bound table: every entry callable. Loads the driver on the first call; when it cannot be
// found (or a function is missing) the entries concerned fail as said above, and the reason is
// traced once (category "pellinx").
const SPellinDriver& PellinDriver();
// TRUE when the driver was found and every function is bound.
BOOL IsPellinDriverAvailable();
// The absolute paths tried, in order: the executable's folder, its sibling lib folder, the
// configured shared folder (HKLM "Software\Microsoft\Windows\CurrentVersion" value
// "CommonFilesDir" followed by "Quillmark"), the folder of this module. Never a bare name:
// the current directory and the loader's search path play no part.
std::vector<CString> GetPellinDriverCandidates();
// Frees the driver when the module ends, unless it is pinned: its entries fail as for a missing
// driver from then on, and a later call loads it again.
void FreePellinDriver();
// Keeps the driver loaded for the life of the process: a thread that did not end at unload may
// still be inside it.
void PinPellinDriver();
// The driver's text for an error code; the module's own texts for the codes it sets itself.
CString GetPellinErrorText(DWORD code);

// Tests: puts a table in place of the driver's (entries left null fail as missing); null
// puts the real driver back. Returns nothing: tests restore with null.
void SetPellinDriverForTest(const SPellinDriver* table);

#endif
