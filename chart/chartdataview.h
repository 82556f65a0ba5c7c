// The data view's table: the points of all curves or of one, newest first, with their texts, and
// the text both exports make of it (a file, the clipboard).
#ifndef QX_CHART_CHARTDATAVIEW_H
#define QX_CHART_CHARTDATAVIEW_H

#include "archive/cstring.h"
#include "vistrel.h"

#include <vector>

class CCharterGraph;

struct QX_EXPORT DataViewRow
{
    int curve = 0;
    std::vector<CString> cells;
};

struct QX_EXPORT DataViewTable
{
    std::vector<CString> headers;
    std::vector<DataViewRow> rows;
};

// The table for combo selection `selection`: 0 all curves (time, description, value, units),
// n the curve n - 1 alone (time, and its value under "description units"). Rows are newest
// first, ties by curve index; a point equal to the row before it in curve, time and value is
// listed once. Analog value texts lose their blanks. A selection out of range gives the headers
// of all curves and no rows.
QX_EXPORT DataViewTable BuildDataViewTable(const CCharterGraph& chart, int selection);

// The headers' and cells' texts trimmed at both ends, joined by the separator; lines joined by
// the line end, none after the last row.
QX_EXPORT CString DataViewText(const DataViewTable& table, const CString& separator, const CString& lineEnd);

// The user's list separator (at most 10 characters), ";" when it cannot be read.
QX_EXPORT CString DataViewListSeparator();

// Whether a file name's extension is "csv" in any case.
QX_EXPORT bool DataViewIsCsvName(const CString& path);

// Writes the table to the file (created, or replaced) in one piece: the list separator for a
// .csv name, a tab for any other, CR LF line ends. FALSE when the file cannot be written
// (nothing is left behind but what was there).
QX_EXPORT BOOL ExportDataViewFile(const DataViewTable& table, LPCSTR path);

// Puts the table on the clipboard in one operation: plain text with tabs and CR LF, and the
// registered format "Csv" with the list separator and LF. FALSE when the clipboard could not be
// had or memory ran out (nothing put on it).
QX_EXPORT BOOL CopyDataViewToClipboard(const DataViewTable& table, HWND owner);

#endif
