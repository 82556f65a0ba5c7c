/* Named shared memory with Win32 file-mapping names. Only page-file backed mappings
 * (file handle INVALID_HANDLE_VALUE) with a name are supported. The memory is anonymous (never a
 * file: nothing written there outlives its last holder, not even when every holder is killed);
 * its holders hand it to newcomers by the descriptor hand-over, and meet through a 0600 file of
 * the user's runtime directory that lists them. The first process to open a name finds the
 * memory zero-filled (GetLastError() == 0); later ones get ERROR_ALREADY_EXISTS and the same
 * bytes. */
#ifndef QX_KERNEL_SHAREDMEM_H
#define QX_KERNEL_SHAREDMEM_H

#include "base/wintypes.h"
#include "kernel/sync.h"

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

extern "C" {
/* A size that differs from an existing object's fails with ERROR_INVALID_PARAMETER. */
QX_EXPORT HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh,
                                    DWORD sizeLow, LPCSTR name);
QX_EXPORT HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
/* Maps the whole object (offset 0; bytes 0 means all). */
QX_EXPORT LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes);
QX_EXPORT BOOL UnmapViewOfFile(LPCVOID address);
}

#endif
