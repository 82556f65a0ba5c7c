// The data view's table: the points of all curves or of one, newest first, with their texts, and
// the text both exports make of it (a file, the clipboard).
#ifndef QX_CHART_CHARTDATAVIEW_H
#define QX_CHART_CHARTDATAVIEW_H

#include "archive/cstring.h"
#include "vistrel.h"

#include <cstdint>
#include <string>
#include <vector>

class CCharterGraph;

// A row: its curve and where its time and value texts start in the table's texts.
struct QX_EXPORT DataViewRow
{
    int curve = 0;
    uint32_t time = 0;
    uint32_t value = 0;
};

// The rows' texts are kept once for the table rather than in strings of each row: a chart's
// 10^5 points would otherwise cost a few allocations each, and opening the data view is mostly
// the cost of the fresh memory it fills. Curves' descriptions and units are kept once a curve.
struct QX_EXPORT DataViewTable
{
    std::vector<CString> headers;
    std::vector<DataViewRow> rows;
    bool all = true;                   // all curves: time, description, value, units; else time, value
    std::string texts;                 // the rows' times and values, each ended by a NUL
    std::vector<CString> descriptions; // by curve index
    std::vector<CString> units;        // by curve index

    // The text of row `row` under header `column`; empty out of range.
    LPCSTR Cell(size_t row, size_t column) const;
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
// (nothing is left behind but what was there), the system's reason as the last error.
QX_EXPORT BOOL ExportDataViewFile(const DataViewTable& table, LPCSTR path);

// Puts the table on the clipboard in one operation: plain text with tabs and CR LF, and the
// registered format "Csv" with the list separator and LF. FALSE when the clipboard could not be
// had or memory ran out (nothing put on it).
QX_EXPORT BOOL CopyDataViewToClipboard(const DataViewTable& table, HWND owner);

#endif
