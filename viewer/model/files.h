// Temporary form files of run documents, folders, the system version test and the exception of
// a failed script.
#ifndef QX_MODEL_FILES_H
#define QX_MODEL_FILES_H

#include "archive/cstring.h"

class CDocTemplate;

// Makes a new, empty file "~ZAV<unique><extension>" in the folder named by TMP (else TMPDIR,
// else the current folder), created exclusively so that no one else can have taken the name;
// its path, or the empty text when none could be made.
CString MakeTempFileName(LPCSTR extension);
// The same with the file extension of a document template (its filterExt string, e.g. "*.zav"
// gives ".zav"); without a template, the extension given.
CString MakeTempFileName(const CDocTemplate* docTemplate, LPCSTR extension);
// TRUE when the file name part of the path (after the last "/", "\" or ":") begins with "~ZAV"
// without regard to case.
BOOL IsTempFileName(LPCSTR path);
// Creates the folder (an existing one is no error); with change, FALSE when it cannot be made
// the current folder. FALSE for an empty path.
BOOL MakeDirectory(LPCSTR path, BOOL change);
// The system's major version is above 3.
BOOL IsWindowsVersion4OrLater();
// Throws the framework's not-supported exception: the error of a failed or aborted script.
[[noreturn]] void ThrowNotSupported();

#endif
