/* The clipboard and the global memory blocks its data travels in. The contents are this
 * process's while it put them there; text, DIBs and registered formats are also handed to Qt's
 * clipboard (on the UI thread), so that other programs see them and this one reads theirs.
 * Bitmap and metafile handles stay in the process. */
#ifndef QX_UI_CLIPBOARD_H
#define QX_UI_CLIPBOARD_H

#include "base/windefs.h"
#include "base/wintypes.h"

#include <cstddef>

typedef HANDLE HGLOBAL;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE GMEM_SHARE
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_ENHMETAFILE 14

#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

/* The block of CF_METAFILEPICT. */
typedef struct tagMETAFILEPICT
{
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
} METAFILEPICT, *LPMETAFILEPICT;

/* A block of memory by handle (blocks never move: a lock answers the same address). Null when
 * the memory is not there. */
QX_EXPORT HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
QX_EXPORT LPVOID GlobalLock(HGLOBAL memory);
QX_EXPORT BOOL GlobalUnlock(HGLOBAL memory);
QX_EXPORT size_t GlobalSize(HGLOBAL memory);
/* Null when freed, else the handle back (ERROR_INVALID_HANDLE). */
QX_EXPORT HGLOBAL GlobalFree(HGLOBAL memory);

/* One thread at a time has the clipboard open (ERROR_ACCESS_DENIED for the others). */
QX_EXPORT BOOL OpenClipboard(HWND owner);
QX_EXPORT BOOL CloseClipboard();
QX_EXPORT BOOL EmptyClipboard();
/* The clipboard takes the handle (a global block, an HBITMAP for CF_BITMAP, an HENHMETAFILE
 * for CF_ENHMETAFILE) and frees it when it is emptied. */
QX_EXPORT HANDLE SetClipboardData(UINT format, HANDLE data);
/* A handle the clipboard keeps: the caller reads it and neither frees nor keeps it. */
QX_EXPORT HANDLE GetClipboardData(UINT format);
QX_EXPORT BOOL IsClipboardFormatAvailable(UINT format);
QX_EXPORT HWND GetClipboardOwner();
/* A format by name (case-insensitive), 0xC000 and up; the same name answers the same id. */
QX_EXPORT UINT RegisterClipboardFormatA(LPCSTR name);
QX_EXPORT int GetClipboardFormatNameA(UINT format, LPSTR name, int size);

#endif
