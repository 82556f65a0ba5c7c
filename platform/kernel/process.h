/* Process facts the system's code asks for. */
#ifndef QX_KERNEL_PROCESS_H
#define QX_KERNEL_PROCESS_H

#include "base/wintypes.h"

extern "C" {
/* Win32 rules: returns the length without the NUL, or the size needed (with the NUL) when too small. */
QX_EXPORT DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
/* The path of the shared library or program that holds the given address (module handle:
 * any address inside it; nullptr = the main program). */
QX_EXPORT DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
}

/* A module handle for the library that contains this address. */
QX_EXPORT HMODULE ModuleOfAddress(const void* address);

#endif
