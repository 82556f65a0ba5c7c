/*
 * Reads a list control's headings and cells into a table for JoinExportTable, then writes that
 * text to a file, to the clipboard in two forms, or to a file chosen in a save dialog. The file
 * and clipboard functions both build their text through ListCtrlToText, and the dialog function
 * ends in ExportListToFile.
 */
#include "framework/listhelpers.h"

#include "framework/modulehelpers.h"
#include "framework/waithold.h"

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

CString HeadingText(HWND header, int index)
{
    // The buffer starts at 256 bytes and grows fourfold while the text fills it, up to 1 << 24.
    // For example, a 300-character heading gives length 255 in 256 bytes; since 255 + 1 is not
    // below 256, the next try uses 1024.
    std::string buffer(256, '\0');
    for (;;) {
        HDITEMA item{};
        item.mask = HDI_TEXT;
        item.pszText = buffer.data();
        item.cchTextMax = int(buffer.size());
        // A heading that cannot be read yields an empty cell instead of ending the export.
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
    // The extension is the text after the last dot of the part after the last '/'. So "x/B.CSV"
    // matches, while a bare "csv" does not.
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot && strcasecmp(dot + 1, "csv") == 0;
}

// A clipboard block holding the text and its terminating zero; null when memory ran out.
HGLOBAL TextBlock(const CString& text)
{
    const std::string& bytes = text.Str();
    // GMEM_ZEROINIT leaves the extra byte zero, and that byte terminates the text.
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

CString ListCtrlToText(const CListCtrl& list, const CString& separator, const CString& lineSeparator)
{
    const HWND header = list.GetHeader();
    // A list without a header has no columns, so every row comes out empty.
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
    // The last line's CR LF is added here, because the line separator is passed to the join
    // separately.
    const std::string text = std::string(ListCtrlToText(list, separator, "\r\n").Str()) + "\r\n";
    CFile file(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    file.Write(text.data(), UINT(text.size()));
    file.Close();
}

BOOL CopyListToClipboard(const CListCtrl& list)
{
    CWaitCursor wait;
    HGLOBAL text = TextBlock(ListCtrlToText(list, "\t", "\r\n"));
    // Both blocks are made before the clipboard opens, so a failure here leaves the clipboard
    // untouched.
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
    // This is TRUE even when SetClipboardData refused a block.
    return TRUE;
}

BOOL AskExportFileName(CListCtrl& list, UINT filterId)
{
    const CString filter = FormatResourceString(filterId, GetListSeparator());
    CFileDialog dialog(FALSE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.Str().c_str(),
                       list.GetParent());
    // The dialog serves messages: the list's control stays, and a list whose window went (its
    // page closed) is not written out as an empty file.
    CWaitHold hold(list);
    // WindowGone matters only after OK, since a cancel returns FALSE either way.
    if (dialog.DoModal() != IDOK || hold.WindowGone())
        return FALSE;
    // A CFileException from the write is not caught here and reaches the caller.
    ExportListToFile(list, dialog.GetPathName().Str().c_str());
    return TRUE;
}
