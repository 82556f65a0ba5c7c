// The application's help, handed to the host's help viewer.
#include "ui/help.h"
#include "ui/winthread.h"

#include "base/lasterror.h"
#include "base/trace.h"

#include <mutex>

namespace {

std::mutex g_helpLock;
HelpHandler g_handler;

} // namespace

HelpHandler SetHelpHandler(HelpHandler handler)
{
    std::lock_guard<std::mutex> guard(g_helpLock);
    HelpHandler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}

extern "C" BOOL WinHelpA(HWND, LPCSTR helpFile, UINT command, ULONG_PTR data)
{
    HelpHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_helpLock);
        handler = g_handler;
    }
    if (!handler) {
        Trace("ui", "WinHelp %u, data 0x%llX: no help viewer", command,
              static_cast<unsigned long long>(data));
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The handler runs outside the lock: it may show a window that asks for help itself.
    return handler(helpFile ? helpFile : "", command, data) ? TRUE : FALSE;
}

void CWinApp::WinHelp(DWORD_PTR data, UINT command)
{
    CWnd* main = GetMainWnd();
    ::WinHelpA(main ? main->m_hWnd : nullptr, m_pszHelpFilePath, command, data);
}
