// The viewer's help handler (glimmarhelp.h).
#include "glimmarhelp.h"

#include "language.h"
#include "resstring.h"

#include "ui/help.h"
#include "ui/shell.h"
#include "ui/winthread.h"

#include "base/trace.h"

#include <sys/stat.h>

namespace {

// A help file counts only when it is an absolute path ("/" first) that stat finds as a regular
// file; an empty path is refused before stat runs.
bool IsFile(const std::string& path)
{
    struct stat info = {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The bundle's string with insert put in, or the fallback formatted the same way when the bundle
// gives empty text.
CString HelpText(UINT id, LPCSTR fallback, const CString& insert = CString())
{
    CString text = FormatResourceString(id, insert);
    if (text.IsEmpty())
        text = FormatMessageString(fallback, insert);
    return text;
}

} // namespace

bool ShowGlimmarHelp(const std::string& helpFile, UINT command, ULONG_PTR data)
{
    if (command == HELP_QUIT)
        return true;
    // The caller's file when it exists, else the path GetHelpFilePath gives, which is checked
    // again below.
    std::string file = IsFile(helpFile) ? helpFile : std::string(GetHelpFilePath().GetString());
    if (!IsFile(file)) {
        Trace("viewer", "help %u, context 0x%llX: no help file", command,
              static_cast<unsigned long long>(data));
        AfxMessageBox(HelpText(IDS_HELP_NOT_INSTALLED, "No help is installed for the viewer."),
                      MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // Data is not passed on, so the file opens at its start.
    if (!OpenFileWithDesktopOpener(file)) {
        AfxMessageBox(
            HelpText(IDS_HELP_NOT_OPENED,
                     "The help file %1 could not be opened: the desktop's opener (xdg-open) did not start.",
                     CString(file.c_str())),
            MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

void InstallGlimmarHelp()
{
    SetHelpHandler(ShowGlimmarHelp);
}
