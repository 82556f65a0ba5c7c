#include "historylistcommands.h"

#include "framework/modulehelpers.h"
#include "framework/printlist.h"

#include <algorithm>
#include <cstring>

namespace {

CString& PrintOutput()
{
    static CString output;
    return output;
}

} // namespace

void SetHistoryPrintOutput(const CString& output)
{
    PrintOutput() = output;
}

BOOL PrintHistoryList(CListCtrl& list, CWnd* parent, UINT titleId)
{
    if (!list.GetSafeHwnd())
        return FALSE;
    CPrintListCtrlEx printer;
    printer.SetListCtrl(list.GetSafeHwnd());
    const CString title = LoadResString(titleId);
    const HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    if (!PrintOutput().IsEmpty()) {
        if (!printer.SetPrinterOutput(PrintOutput()))
            return FALSE;
        return printer.Print(owner, title, TRUE);
    }
    return printer.Print(owner, title, FALSE);
}

void AskOwnerToDownload(CWnd* owner)
{
    if (owner && owner->GetSafeHwnd())
        owner->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HISTORY_DOWNLOAD_NOW, BN_CLICKED), 0);
}

void CopyTextToBuffer(const CString& text, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    size_t length = std::min<size_t>(size_t(text.GetLength()), size_t(size - 1));
    const char* bytes = text;
    while (length > 0 && length < size_t(text.GetLength()) && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, bytes, length);
    buffer[length] = '\0';
}
