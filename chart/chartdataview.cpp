// The data view's rows and their text exports.
#include "chartdataview.h"

#include "chartergraph.h"
#include "vistrelmodule.h"

#include "exporttext.h"
#include "operatornumber.h"
#include "timetext.h"

#include "archive/exceptions.h"
#include "archive/mirrorfile.h"
#include "textutil.h"
#include "ui/clipboard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

// One point waiting to be listed: its time, used for sorting, its curve index and its index within
// that curve. The value is read only when the row is made.
struct DataViewItem
{
    double time;
    int curve;
    long point;
};

// The point's y value from the curve's series, or 0 when the curve has no series.
double PointValue(const CCharterSerie& serie, long point)
{
    CChartSeries* series = serie.GetSerie();
    return series ? series->YValue(int(point)) : 0;
}

// Copies the text and its NUL into a movable global block, the form the clipboard takes. Returns
// null when the block cannot be allocated; otherwise the caller owns the block.
HGLOBAL GlobalText(const CString& text)
{
    const std::string& s = text.Str();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, s.size() + 1);
    if (memory == nullptr)
        return nullptr;
    void* block = GlobalLock(memory);
    std::memcpy(block, s.c_str(), s.size() + 1);
    GlobalUnlock(memory);
    return memory;
}

} // namespace

// Column 0 is the time text. The value is column 2 when all curves are listed and column 1 when
// one is. Columns 1 and 3 of the all-curves table read the row's curve description and units by
// index, empty when there is none. Example: a single-curve table has two headers, so column 1
// returns the value's offset into texts.
LPCSTR DataViewTable::Cell(size_t row, size_t column) const
{
    if (row >= rows.size() || column >= headers.size())
        return "";
    const DataViewRow& r = rows[row];
    const size_t curve = size_t(r.curve);
    if (column == 0)
        return texts.c_str() + r.time;
    if (column == (all ? 2u : 1u))
        return texts.c_str() + r.value;
    const std::vector<CString>& by = column == 1 ? descriptions : units;
    return curve < by.size() ? LPCSTR(by[curve]) : "";
}

DataViewTable BuildDataViewTable(const CCharterGraph& chart, int selection)
{
    DataViewTable table;
    const int curves = chart.GetCurveCount();
    // Selection 0, or one past the curve count, means all curves; selection n + 1 is curve n.
    // Example: with 3 curves, 2 lists curve 1 alone, while 5 gives the all-curve headers and, at
    // the return below, no rows.
    const bool all = selection <= 0 || selection > curves;
    const CCharterSerie* only = all ? nullptr : chart.GetCurve(selection - 1);
    // This is set from the pointer rather than from all, so a null curve still gets the four
    // all-curve headers that Cell expects.
    table.all = only == nullptr;
    if (only) {
        CString units = only->GetDigital() ? CString() : only->GetUnits();
        table.headers = {MakeVistrelString(8024), only->GetDescription() + " " + units};
    } else {
        table.headers = {MakeVistrelString(8024), MakeVistrelString(8025), MakeVistrelString(8026),
                         MakeVistrelString(8027)};
    }
    // A negative selection, or one beyond the curves, stops here with headers only.
    if (selection < 0 || selection > curves)
        return table;
    // Descriptions and units are kept for every curve, because rows carry the chart's curve index
    // even when one curve is listed.
    for (int n = 0; n < curves; ++n) {
        table.descriptions.push_back(chart.GetCurve(n)->GetDescription());
        table.units.push_back(chart.GetCurve(n)->GetUnits());
    }

    std::vector<DataViewItem> items;
    size_t total = 0;
    // The first pass only sizes the vector, counting negative counts as zero, so the second pass
    // never reallocates.
    for (int n = all ? 0 : selection - 1; n < (all ? curves : selection); ++n)
        total += size_t(std::max(0L, chart.GetCurveValueCount(n)));
    items.reserve(total);
    for (int n = all ? 0 : selection - 1; n < (all ? curves : selection); ++n) {
        const long count = chart.GetCurveValueCount(n);
        for (long i = 0; i < count; ++i)
            items.push_back({chart.GetCurveXValue(n, i), n, i});
    }
    std::stable_sort(items.begin(), items.end(), [](const DataViewItem& a, const DataViewItem& b) {
        // Later times come first. Among equal times the lower curve index comes first, and
        // stable_sort keeps each curve's own point order for repeated times.
        return a.time != b.time ? a.time > b.time : a.curve < b.curve;
    });

    table.rows.reserve(items.size());
    // Room for a time and a value of usual length each: pages left unused are never touched.
    table.texts.reserve(items.size() * 40);
    const CTimeFormatInfo formats;
    const DataViewItem* last = nullptr;
    double lastValue = 0;
    bool lastMSec = false;
    auto add = [&table](const CString& text) {
        const std::string& s = text.Str();
        // The offsets are 32-bit: a table past 4 GiB of text is refused as memory would be.
        if (table.texts.size() + s.size() + 1 >= std::numeric_limits<uint32_t>::max())
            AfxThrowMemoryException();
        const auto at = uint32_t(table.texts.size());
        table.texts.append(s.c_str()); // up to a NUL, as the list shows it
        // The terminator makes the pointer Cell returns into texts read as one text.
        table.texts.push_back('\0');
        return at;
    };
    for (const DataViewItem& item : items) {
        const CCharterSerie& serie = *chart.GetCurve(item.curve);
        const double value = PointValue(serie, item.point);
        // Only a true repeat is dropped: the same curve, time and value as the row before.
        if (last && last->curve == item.curve && last->time == item.time && lastValue == value)
            continue;
        // Curves sampled together list each time once per curve: its text is made and kept once.
        const bool sameTime =
            last && last->time == item.time && lastMSec == serie.GetShowMSec() && !table.rows.empty();
        DataViewRow row;
        row.curve = item.curve;
        // Reuses the previous row's time offset when sameTime holds. Example: curves 0 and 1
        // sampled at one instant with the same millisecond setting give two rows sharing one time
        // text.
        row.time = sameTime ? table.rows.back().time : add(serie.TimeText(item.time, formats));
        // last, lastValue and lastMSec advance only for kept rows, so a run of repeats is compared
        // with the row actually listed.
        last = &item;
        lastValue = value;
        lastMSec = serie.GetShowMSec();
        CString text = serie.ValueText(value);
        if (!serie.GetDigital())
            text.Remove(' ');
        row.value = add(text);
        table.rows.push_back(row);
    }
    return table;
}

CString DataViewText(const DataViewTable& table, const CString& separator, const CString& lineEnd)
{
    // The heading line always ends; the rows' last line does not.
    std::vector<std::vector<CString>> rows;
    rows.reserve(table.rows.size());
    // Each row becomes one string per header, read through Cell, so all-curve and single-curve
    // tables are joined the same way.
    for (size_t r = 0; r < table.rows.size(); ++r) {
        std::vector<CString>& cells = rows.emplace_back();
        cells.reserve(table.headers.size());
        for (size_t c = 0; c < table.headers.size(); ++c)
            cells.emplace_back(table.Cell(r, c));
    }
    std::string out = JoinExportTable({table.headers}, separator, lineEnd).Str();
    out += lineEnd.Str();
    out += JoinExportTable(rows, separator, lineEnd).Str();
    return CString(out.c_str());
}

CString DataViewListSeparator()
{
    // Example: a list separator "," with an operator decimal sign "," gives ";".
    CString separator = GetLocaleText(LOCALE_SLIST);
    // The values are in the operator's decimal sign, whatever language the store names: a
    // separator that is that sign would split them.
    if (separator.IsEmpty() || separator.Str() == OperatorDecimalSign())
        return ";";
    return separator.Left(10);
}

bool DataViewIsCsvName(const CString& path)
{
    const std::string& s = path.Str();
    const size_t dot = s.rfind('.');
    // A '/' after the last dot means the dot belongs to a directory, not the name. "a.b/c" gives
    // false and "data.CSV" gives true.
    if (dot == std::string::npos || s.find('/', dot) != std::string::npos)
        return false;
    return CString(s.substr(dot + 1).c_str()).CompareNoCase("csv") == 0;
}

BOOL ExportDataViewFile(const DataViewTable& table, LPCSTR path)
{
    const CString separator = DataViewIsCsvName(path) ? DataViewListSeparator() : CString("\t");
    const CString text = DataViewText(table, separator, "\r\n");
    CMirrorFile file;
    CFileException opening;
    try {
        // Open's failure is thrown as the exception Open filled, so open and write failures reach
        // one handler.
        if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &opening))
            throw opening;
        file.Write(text.Str().data(), UINT(text.Str().size()));
        file.Close();
    } catch (CException& e) {
        // Abort closes without throwing, so the handler itself raises nothing more.
        file.Abort();
        // The picture exports leave theirs the same way: a caller can say why.
        const auto* fileError = dynamic_cast<const CFileException*>(&e);
        // A positive OS error from a file exception is kept; every other failure is reported as
        // ERROR_WRITE_FAULT.
        SetLastError(fileError && fileError->m_lOsError > 0 ? DWORD(fileError->m_lOsError)
                                                            : ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL CopyDataViewToClipboard(const DataViewTable& table, HWND owner)
{
    // Both texts are built before the clipboard is opened, so it is held only for the Set calls.
    HGLOBAL plain = GlobalText(DataViewText(table, "\t", "\r\n"));
    HGLOBAL csv = GlobalText(DataViewText(table, DataViewListSeparator(), "\n"));
    // On any failure the blocks still belong to this function and are freed, and nothing has been
    // put on the clipboard.
    if (plain == nullptr || csv == nullptr || !OpenClipboard(owner)) {
        if (plain)
            GlobalFree(plain);
        if (csv)
            GlobalFree(csv);
        return FALSE;
    }
    // EmptyClipboard clears the old contents and makes owner the clipboard's owner. After
    // SetClipboardData the system owns each block, so neither is freed here.
    EmptyClipboard();
    SetClipboardData(CF_TEXT, plain);
    SetClipboardData(RegisterClipboardFormatA("Csv"), csv);
    CloseClipboard();
    return TRUE;
}
