// PrintDlgA and the default printer.
#include "ui/commdlg.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/printers.h"
#include "registry/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>

// ---- The default printer ------------------------------------------------------------------

namespace {

// The printer named by the user's setting "NAME,winspool,PORT"; empty without one.
std::string PrinterSetting()
{
    // This reads the current user's Device value. One byte is kept back from the size so the text
    // always ends in a zero, and strnlen bounds it. For example, "Laser,winspool,Ne00:" gives
    // "Laser"; a value with no comma is kept whole.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char value[512] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, "Device", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return {};
    std::string device(value, strnlen(value, sizeof value));
    return device.substr(0, device.find(','));
}

} // namespace

// A configured name counts only when it is a known system printer. Otherwise the first free
// Printout file in Documents (or home) is picked; with Printout.pdf and Printout (2).pdf taken,
// this gives Printout (3).pdf. If all 9999 names are taken, both fields stay empty.
SDefaultPrinter GetDefaultPrinter()
{
    SDefaultPrinter result;
    std::string named = PrinterSetting();
    if (IsSystemPrinter(named)) {
        result.printer = named;
        return result;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The folder is created so that the chosen file can be written into it.
    QDir().mkpath(folder);
    for (int n = 1; n < 10000; ++n) {
        QString name = n == 1 ? QStringLiteral("Printout.pdf") : QStringLiteral("Printout (%1).pdf").arg(n);
        QString path = QDir(folder).filePath(name);
        if (!QFileInfo::exists(path)) {
            result.file = path.toStdString();
            break;
        }
    }
    return result;
}

// ---- PrintDlgA ----------------------------------------------------------------------------

namespace {

// Each thread keeps its own last error, which CommDlgExtendedError answers.
thread_local DWORD t_dialogError = 0;

BOOL Fail(DWORD code)
{
    SetCommDlgExtendedError(code);
    return FALSE;
}

// The caller's printer settings, as far as the block holds them.
bool ReadDevMode(HANDLE handle, DEVMODEA& mode)
{
    if (!handle)
        return false;
    size_t size = GlobalSize(handle);
    auto* bytes = static_cast<const unsigned char*>(GlobalLock(handle));
    if (!bytes)
        return false;
    // At most sizeof mode bytes are copied. A smaller block fills only its part and leaves the
    // rest of the caller's zeroed mode as it was.
    std::memcpy(&mode, bytes, std::min(size, sizeof mode));
    GlobalUnlock(handle);
    return true;
}

} // namespace

BOOL PrintDlgA(LPPRINTDLGA pd)
{
    // The error is cleared first, so a success leaves CommDlgExtendedError at 0.
    SetCommDlgExtendedError(0);
    if (!pd || pd->lStructSize != sizeof(PRINTDLGA))
        return Fail(CDERR_STRUCTSIZE);
    DEVMODEA mode{};
    bool haveMode = ReadDevMode(pd->hDevMode, mode);
    if (pd->hDevMode && !haveMode)
        return Fail(CDERR_INITIALIZATION);
    SDefaultPrinter target = GetDefaultPrinter();
    if (target.printer.empty() && target.file.empty())
        return Fail(PDERR_NODEFAULTPRN);
    if (pd->Flags & PD_RETURNDEFAULT) {
        // As on the platform: asking for the default printer takes no settings in.
        if (pd->hDevMode || pd->hDevNames)
            return Fail(PDERR_RETDEFFAILURE);
    } else {
        CPrintDialog dialog(FALSE, pd->Flags & ~DWORD(PD_RETURNDC), CWnd::FromHandle(pd->hwndOwner));
        // The constructor adds PD_RETURNDC back, so it is removed again. The dialog must not make
        // a DC; this function makes it below with the caller's settings.
        dialog.m_pd.Flags &= ~DWORD(PD_RETURNDC);
        dialog.m_pd.nFromPage = pd->nFromPage;
        dialog.m_pd.nToPage = pd->nToPage;
        dialog.m_pd.nMinPage = pd->nMinPage;
        dialog.m_pd.nMaxPage = pd->nMaxPage;
        dialog.m_pd.nCopies = std::max<WORD>(pd->nCopies, 1);
        dialog.m_strOutput = target.printer.empty() ? target.file.c_str() : target.printer.c_str();
        INT_PTR answer = dialog.DoModal();
        if (answer != IDOK)
            return Fail(answer == IDCANCEL ? 0 : CDERR_INITIALIZATION);
        // Only the range and selection bits are copied back; the caller's other flags stay as
        // given.
        pd->Flags = (pd->Flags & ~DWORD(PD_PAGENUMS | PD_SELECTION)) |
                    (dialog.m_pd.Flags & (PD_PAGENUMS | PD_SELECTION));
        pd->nFromPage = dialog.m_pd.nFromPage;
        pd->nToPage = dialog.m_pd.nToPage;
        pd->nCopies = dialog.m_pd.nCopies;
        // The field names a system printer or a file (a PDF, or PNG pages "NAME%d.png").
        std::string chosen = dialog.m_strOutput.GetString();
        // The field's text decides the target: a known system printer name is a printer, and
        // anything else is a file.
        target = IsSystemPrinter(chosen) ? SDefaultPrinter{chosen, {}} : SDefaultPrinter{{}, chosen};
    }
    if (pd->Flags & PD_RETURNDC) {
        // The caller's settings are used only when its block was read and names some fields.
        const DEVMODEA* settings = haveMode && mode.dmFields ? &mode : nullptr;
        pd->hDC = target.printer.empty() ? CreateDCA("WINSPOOL", "PDF", target.file.c_str(), settings)
                                         : CreateDCA("WINSPOOL", target.printer.c_str(), nullptr, settings);
        if (!pd->hDC)
            return Fail(PDERR_CREATEICFAILURE);
    }
    return TRUE;
}

void SetCommDlgExtendedError(DWORD code)
{
    t_dialogError = code;
}

extern "C" DWORD CommDlgExtendedError()
{
    return t_dialogError;
}
