#include "framework/listhelpers.h"

#include "framework/modulehelpers.h"

#include "resstring.h"

#include "archive/file.h"
#include "ui/clipboard.h"
#include "ui/filedialog.h"
#include "ui/frame.h"
#include "ui/listview.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits from i on; the position after them.
size_t SkipDigits(const std::string& s, size_t i)
{
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

CString HeadingText(HWND header, int index)
{
    std::string buffer(256, '\0');
    for (;;) {
        HDITEMA item{};
        item.mask = HDI_TEXT;
        item.pszText = buffer.data();
        item.cchTextMax = int(buffer.size());
        if (!::SendMessageA(header, HDM_GETITEMA, WPARAM(index), LPARAM(&item)))
            return CString();
        const size_t length = strnlen(buffer.data(), buffer.size());
        if (length + 1 < buffer.size() || buffer.size() >= (1u << 24))
            return CString(buffer.substr(0, length).c_str());
        buffer.assign(buffer.size() * 4, '\0');
    }
}

bool HasCsvExtension(LPCSTR path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot && strcasecmp(dot + 1, "csv") == 0;
}

// A clipboard block holding the text and its terminating zero; null when memory ran out.
HGLOBAL TextBlock(const CString& text)
{
    const std::string& bytes = text.Str();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size() + 1);
    void* data = block ? GlobalLock(block) : nullptr;
    if (!data) {
        if (block)
            GlobalFree(block);
        return nullptr;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

} // namespace

bool IsExportNumber(const CString& text)
{
    const std::string& s = text.Str();
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    const size_t whole = SkipDigits(s, i);
    size_t end = whole;
    // Either decimal mark: the texts come from the user's number format.
    if (end < s.size() && (s[end] == '.' || s[end] == ','))
        end = SkipDigits(s, end + 1);
    const bool digits = whole > i || end > whole + 1;
    if (!digits)
        return false;
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < s.size() && (s[exponent] == '-' || s[exponent] == '+'))
            ++exponent;
        const size_t after = SkipDigits(s, exponent);
        if (after == exponent)
            return false;
        end = after;
    }
    return end == s.size();
}

CString FormatExportCell(const CString& text, const CString& separator)
{
    const std::string& s = text.Str();
    const bool formula =
        !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '@' || (s[0] == '-' && !IsExportNumber(text)));
    const bool special = s.find_first_of("\"\r\n") != std::string::npos ||
                         (!separator.IsEmpty() && s.find(separator.Str()) != std::string::npos);
    if (!formula && !special)
        return text;
    std::string quoted = "\"";
    if (formula)
        quoted += '\'';
    for (char c : s) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return CString(quoted.c_str());
}

CString JoinExportTable(const std::vector<std::vector<CString>>& rows, const CString& separator,
                        const CString& lineSeparator)
{
    std::string joined;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r)
            joined += lineSeparator.Str();
        for (size_t c = 0; c < rows[r].size(); ++c) {
            if (c)
                joined += separator.Str();
            CString cell = rows[r][c];
            cell.Trim();
            joined += FormatExportCell(cell, separator).Str();
        }
    }
    return CString(joined.c_str());
}

CString ListCtrlToText(const CListCtrl& list, const CString& separator, const CString& lineSeparator)
{
    const HWND header = list.GetHeader();
    const int columns = header ? int(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    std::vector<std::vector<CString>> rows(1);
    for (int c = 0; c < columns; ++c)
        rows[0].push_back(HeadingText(header, c));
    const int count = list.GetItemCount();
    for (int i = 0; i < count; ++i) {
        std::vector<CString>& row = rows.emplace_back();
        for (int c = 0; c < columns; ++c)
            row.push_back(list.GetItemText(i, c));
    }
    return JoinExportTable(rows, separator, lineSeparator);
}

void ExportListToFile(const CListCtrl& list, LPCSTR path)
{
    CWaitCursor wait;
    const CString separator = HasCsvExtension(path) ? GetListSeparator() : CString("\t");
    const std::string text = std::string(ListCtrlToText(list, separator, "\r\n").Str()) + "\r\n";
    CFile file(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    file.Write(text.data(), UINT(text.size()));
    file.Close();
}

BOOL CopyListToClipboard(const CListCtrl& list)
{
    CWaitCursor wait;
    HGLOBAL text = TextBlock(ListCtrlToText(list, "\t", "\r\n"));
    HGLOBAL csv = TextBlock(ListCtrlToText(list, GetListSeparator(), "\n"));
    const UINT csvFormat = RegisterClipboardFormatA(QX_CSV_CLIPBOARD_FORMAT);
    if (!text || !csv || !csvFormat || !OpenClipboard(list.GetSafeHwnd())) {
        if (text)
            GlobalFree(text);
        if (csv)
            GlobalFree(csv);
        return FALSE;
    }
    EmptyClipboard();
    // The clipboard owns a block once it took it.
    if (!SetClipboardData(CF_TEXT, text))
        GlobalFree(text);
    if (!SetClipboardData(csvFormat, csv))
        GlobalFree(csv);
    CloseClipboard();
    return TRUE;
}

BOOL AskExportFileName(CListCtrl& list, UINT filterId)
{
    const CString filter = FormatResourceString(filterId, GetListSeparator());
    CFileDialog dialog(FALSE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.Str().c_str(),
                       list.GetParent());
    if (dialog.DoModal() != IDOK)
        return FALSE;
    ExportListToFile(list, dialog.GetPathName().Str().c_str());
    return TRUE;
}
