// What the chronology list and the sampling table share behind their buttons: printing their
// list, asking the owner control to download now, and handing a row's text to the list.
#ifndef QX_CONTROLS_HISTORY_HISTORYLISTCOMMANDS_H
#define QX_CONTROLS_HISTORY_HISTORYLISTCOMMANDS_H

#include "archive/cstring.h"
#include "ui/listview.h"
#include "ui/wnd.h"

// The command an appearance sends its owner control (WM_COMMAND, BN_CLICKED) when the user asks
// for a download now: the chart control's own download command, the one its context menu sends.
#define ID_HISTORY_DOWNLOAD_NOW 32770

// The module's list printing: the list on portrait pages under `documentName`, in the house
// fonts and without column lines; `useDefaults` takes the default printer without asking. The
// printer's result: FALSE when nothing was printed.
BOOL PrintListControl(CListCtrl& list, CWnd* parent, LPCSTR documentName, BOOL useDefaults);

// Prints the list under the module's string `titleId`, asking for a printer (the printer's
// defaults are not taken). FALSE when nothing was printed.
BOOL PrintHistoryList(CListCtrl& list, CWnd* parent, UINT titleId);

// Where the lists print in place of asking for a printer: a PDF file, or PNG pages
// ("NAME%d.png"); empty to ask again. For the demo's and the tests' runs without a printer.
void SetHistoryPrintOutput(const CString& output);

// Sends the download command to the owner control, when there is one.
void AskOwnerToDownload(CWnd* owner);

// Copies a row's text into the list's buffer of `size` bytes, ended, never cutting a UTF-8
// character in two.
void CopyTextToBuffer(const CString& text, LPSTR buffer, int size);

#endif
