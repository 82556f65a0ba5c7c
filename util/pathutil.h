// Path texts: absolute and relative paths against a form's folder, roots, folders and file
// names. Paths are Linux paths: "/" separates folders, a path beginning with "/" is absolute
// and "/" is the only root; names are compared as they are written (case counts). None of
// these touches the file system except GetFullPath's use of the current folder.
#ifndef QX_UTIL_PATHUTIL_H
#define QX_UTIL_PATHUTIL_H

#include "archive/cstring.h"

// TRUE for a path beginning with "/".
BOOL IsAbsolutePath(LPCTSTR path);
// "/" for an absolute path, the empty text otherwise.
CString GetPathRoot(LPCTSTR path);
// TRUE when the path is its own root ("/").
BOOL IsRootPath(LPCTSTR path);
// An absolute path is normalised; "../" steps climb the base folder (one step per "../");
// any other relative path follows the folder part of the base. In a relative path "\" counts
// as "/", as the Windows tools wrote them: "..\stations\x.stn" against "/F/G/" is
// "/F/stations/x.stn".
CString MakeAbsolutePath(LPCTSTR path, LPCTSTR base);
// The absolute path expressed against the base folder: the file name when it lies in the
// base, "sub/name" below it, and, with allowUp, "../" steps up to a common folder other than
// the root. Anything else (a relative path, an empty base, no common folder) is returned as
// it is.
CString MakeRelativePath(LPCTSTR path, LPCTSTR base, BOOL allowUp);
// The text before the last "/" (with it when keepSeparator is set); empty without one.
CString GetPathFolder(LPCTSTR path, BOOL keepSeparator);
// The folder part of a path up to and including its last "/".
CString GetPathPart(LPCTSTR path);
// The text before the last "/", without a final "/", in lower case; empty without one.
CString GetFolderOfPath(LPCTSTR path);
// The text after the last "/" (the whole path without one), in lower case.
CString GetFileNameLower(LPCTSTR path);
// The folder of the full path, with its final "/"; empty when no full path can be formed.
// The flag is accepted for the old callers and changes nothing.
CString GetFullPathFolder(LPCTSTR path, BOOL flag = FALSE);
// The path made absolute against the current folder, with "." and ".." parts resolved as
// text (links are not followed). Empty when it cannot be formed.
CString GetFullPath(LPCTSTR path);

// The user's data folder of the viewer: $XDG_DATA_HOME/Sorvik, else ~/.local/share/Sorvik,
// without a final "/"; empty when neither variable holds an absolute path. Not made here.
CString GetUserDataFolder();

#endif
