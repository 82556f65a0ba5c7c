// Table texts for exports and the clipboard: each cell written so that no text from a unit can
// shift or split the columns, or be taken by a spreadsheet for a formula. The control module's
// list exports and the trend chart's data view write through these.
#ifndef QX_UTIL_EXPORTTEXT_H
#define QX_UTIL_EXPORTTEXT_H

#include "archive/cstring.h"

#include <vector>

// One cell as an export writes it. Cells that hold the separator, a double quote, a carriage
// return or a line feed are quoted as RFC 4180 does (in double quotes, a quote doubled). A cell
// that begins with "=", "+" or "@", or with "-" when it is not a number, starts with an
// apostrophe and is quoted, so that a spreadsheet takes it as text.
CString FormatExportCell(const CString& text, const CString& separator);

// Whether a cell's text is a plain decimal number ("-12", "-0.5", "-1,5", "-2E+03").
bool IsExportNumber(const CString& text);

// The rows' cells, trimmed at both ends and written by FormatExportCell, joined with the
// separator; the lines joined with the line separator, none after the last.
CString JoinExportTable(const std::vector<std::vector<CString>>& rows, const CString& separator,
                        const CString& lineSeparator);

#endif
