// Files, folders and the module's own file: existence checks, folder creation, the current
// folder, and the name, title and folder of a module (the shared library or program that
// holds the code that asks).
#ifndef QX_UTIL_FILEUTIL_H
#define QX_UTIL_FILEUTIL_H

#include "archive/cstring.h"

// TRUE when a file or folder of that path exists; "*" and "?" in the last part match as
// wildcards (any name in the folder that matches counts).
BOOL FileExists(LPCTSTR path);
// Creates the folder and every missing folder above it; an existing folder counts as done.
// A file in the way throws CWin32Exception with ERROR_ALREADY_EXISTS (the folder itself) or
// ERROR_PATH_NOT_FOUND (a folder above it), any other failure with its own code; always with
// the context "<path>: " and the line-break flag. Folders made before a failure stay.
void CreateDirectoryPath(LPCTSTR path);
// The current folder; throws CQMResourceException when it cannot be read.
CString GetCurrentFolder();

// Notes the current folder and changes to another one for a scope; the destructor goes back.
class ScopedCurrentDirectory
{
public:
    explicit ScopedCurrentDirectory(LPCTSTR folder = nullptr);
    ~ScopedCurrentDirectory();
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

    // TRUE without doing anything while a change is in effect; else the result of the change.
    BOOL Change(LPCTSTR folder);
    // Goes back to the noted folder: TRUE when a change was in effect, else FALSE.
    BOOL Restore();

private:
    CString m_saved;
    bool m_changed = false;
};

// The full path of an existing file or folder, normalised; FALSE when it does not exist.
BOOL GetLongPathViaShell(LPCTSTR path, CString& longPath);
// The file of a module (null: the module this library is linked into).
CString GetModuleFileNameLong(HMODULE module = nullptr);
// The module's file name without folder and extension, and without the "lib" of a shared
// library: "OrvaneView" for libOrvaneView.so. Used in messages and resource bundle names.
CString GetModuleTitle(HMODULE module = nullptr);
// The old name of GetModuleTitle: despite it, the module's base name, not its folder.
inline CString GetModuleDirectory(HMODULE module = nullptr)
{
    return GetModuleTitle(module);
}
// The module's folder with its final "/".
CString GetModuleFolder(HMODULE module = nullptr);
// The folder of the module this library is linked into, with or without its final "/";
// filled once and kept for the life of the process.
LPCTSTR GetModuleFolderBuffer(BOOL keepSeparator);

#endif
