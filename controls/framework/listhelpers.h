// The texts that list exports are made of: a table of cell texts (the headings first) joined into
// lines, each cell written so that no text from a unit can shift or split the columns, or be
// taken by a spreadsheet for a formula. The list controls' export, clipboard and save functions
// read their rows into such a table.
#ifndef QX_CONTROLS_FRAMEWORK_LISTHELPERS_H
#define QX_CONTROLS_FRAMEWORK_LISTHELPERS_H

#include "exporttext.h"

#include "archive/cstring.h"

#include <vector>

class CListCtrl;

// The clipboard format of the list separator form.
#define QX_CSV_CLIPBOARD_FORMAT "Csv"

// The list's heading texts, then each row's cell texts in column order, as JoinExportTable
// writes them. Texts are read whole (the first design cut them at 255 characters).
CString ListCtrlToText(const CListCtrl& list, const CString& separator, const CString& lineSeparator);

// Writes the list to the file (created, or replaced), with the wait cursor shown: the user's list
// separator between columns for the extension "csv" (any case), a tab for any other; every line,
// the headings' included, ends with CR LF. The bytes are UTF-8. A file that cannot be written
// throws CFileException.
void ExportListToFile(const CListCtrl& list, LPCSTR path);

// Puts the list on the clipboard, with the wait cursor shown: as text with tabs and CR LF, and
// under the registered format "Csv" with the user's list separator and LF. FALSE when the
// clipboard could not be had (nothing put on it) or memory ran out.
BOOL CopyListToClipboard(const CListCtrl& list);

// Asks for a file name in the save dialog (default extension "txt", no read-only box, asking
// before replacing a file) and exports the list to it. The filter is the string of the id with
// the user's list separator as its insert %1 (the string comes from a bundle that users may edit,
// so it is never a printf format). FALSE when the user cancelled.
BOOL AskExportFileName(CListCtrl& list, UINT filterId);

#endif
