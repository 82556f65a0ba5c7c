// Versions: the system's own facts (in the record the old callers know) and the version a
// module carries.
//
// A module carries its version as an ELF note that the build embeds: one source of the
// module says QX_MODULE_VERSION(major, minor, letter, build), which puts the four words in a
// note section (name "Quorix", type 1) that the loader maps with the module. The version is
// read back from the loaded module's note segments, so no file is opened and no symbol has to
// be exported. A module without the note has no version.
#ifndef QX_UTIL_VERSION_H
#define QX_UTIL_VERSION_H

#include "archive/cstring.h"

#include <cstdint>

typedef struct _OSVERSIONINFOA
{
    DWORD dwOSVersionInfoSize; // 148
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, OSVERSIONINFO, *LPOSVERSIONINFOA, *LPOSVERSIONINFO;

#ifndef VER_PLATFORM_WIN32s
#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
#endif

// Fills the record with the kernel's release numbers (major, minor, patch as build) and the
// platform VER_PLATFORM_WIN32_NT, whose services (the registry's port table) this system
// keeps. FALSE when the record's size is not 148 or the system cannot tell.
BOOL GetWindowsVersion(OSVERSIONINFO* info);

// The four version words of a module (null: the module this library is linked into): major
// and minor, a letter number (1 = a) and the build. FALSE when the module carries none.
BOOL ParseVersionResource(int& major, int& minor, int& letter, int& build, HMODULE module = nullptr);
// "3.05b Build 117" (letter 2), or "3.05 Build 117" without a letter. FALSE, text unchanged,
// when the module carries no version.
BOOL FormatBuildVersion(CString& text, HMODULE module = nullptr);

// The text of FormatBuildVersion for four version words.
CString FormatVersionText(int major, int minor, int letter, int build);

// The note's layout; the words follow the name, padded to four bytes.
struct SQxVersionNote
{
    uint32_t nameSize; // 7: "Quorix" and its zero
    uint32_t descSize; // 8: four 16-bit words
    uint32_t type;     // kQxVersionNoteType
    char name[8];      // "Quorix", padded
    uint16_t words[4]; // major, minor, letter, build
};
constexpr uint32_t kQxVersionNoteType = 1;

#define QX_MODULE_VERSION(major, minor, letter, build)                                                       \
    __attribute__((section(".note.quorix.version"), used,                                                    \
                   aligned(4))) static const SQxVersionNote qxModuleVersionNote = {                          \
        7, 8, kQxVersionNoteType, "Quorix", {(major), (minor), (letter), (build)}}

#endif
