#include "historylistcommands.h"

#include "framework/modulehelpers.h"
#include "framework/printlist.h"
#include "framework/waithold.h"
#include "ui/frame.h"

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

BOOL PrintListControl(CListCtrl& list, CWnd* parent, LPCSTR documentName, BOOL useDefaults)
{
    if (!list.GetSafeHwnd())
        return FALSE;
    // The print dialog and the pages' turns serve messages: the list's control stays until the
    // print ended (the printer copies the rows before its first wait and reads the list's window
    // only through messages, which a window gone answers with nothing).
    CWaitHold hold(list);
    CWaitCursor wait;
    CPrintListCtrlEx printer;
    printer.SetListCtrl(list.GetSafeHwnd());
    printer.SetOrientation(FALSE);
    printer.SetTitleFont("Arial", 16);
    printer.SetBodyFont("Arial", 14);
    printer.SetFooterFont("Arial", 12);
    // The footer carries the page number and the date, so the title band shows neither.
    printer.m_bPrintFooter = TRUE;
    printer.m_bColumnLines = FALSE;
    const HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    if (!PrintOutput().IsEmpty()) {
        // A tool's file: nobody to ask or to cancel.
        printer.m_nWarnPages = 0;
        if (!printer.SetPrinterOutput(PrintOutput()))
            return FALSE;
        return printer.Print(owner, documentName, TRUE);
    }
    // The operator follows a long print and can stop it; a very long one is asked about first.
    printer.m_bCancelBox = TRUE;
    return printer.Print(owner, documentName, useDefaults);
}

BOOL PrintHistoryList(CListCtrl& list, CWnd* parent, UINT titleId)
{
    return PrintListControl(list, parent, LoadResString(titleId), FALSE);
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
