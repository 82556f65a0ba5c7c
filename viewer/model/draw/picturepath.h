// The file a picture name of a form stands for. Forms come from units' web servers, so a name
// reaches only files under the forms folder: it must be relative, without ".." and without a
// device name, and what it names must be a regular file.
#ifndef QX_MODEL_DRAW_PICTUREPATH_H
#define QX_MODEL_DRAW_PICTUREPATH_H

#include "archive/cstring.h"

// TRUE when the name may name a picture: not empty, no control character, no ":" (drive or
// stream), not beginning with a separator, no ".." part, no part whose name before its first "."
// is a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CLOCK$, CONIN$, CONOUT$, without
// regard to case). Both "\" and "/" separate parts.
BOOL IsConfinedPictureName(LPCTSTR name);

// The path of the regular file the name stands for under the folder; FALSE when the name is
// refused or names no regular file. Each part is matched exactly, else without regard to case
// (forms were written where names ignore case), the first match in name order.
BOOL ResolvePictureName(LPCTSTR folder, LPCTSTR name, CString& path);

#endif
