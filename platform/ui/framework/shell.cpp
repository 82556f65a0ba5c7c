// Opening links for the user, sounds and beeps, and the common controls' start-up call.
#include "ui/shell.h"
#include "ui/commctrl.h"
#include "ui/pumphooks.h"
#include "ui/uicore.h"

#include "base/lasterror.h"
#include "base/trace.h"

#include <QApplication>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

constexpr size_t kMaxLinkLength = 2048;

std::mutex g_shellLock;
ShellLauncher g_launcher;

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The desktop's opener, with the link or file as its one argument: no shell ever reads it.
bool LaunchWithDesktopOpener(const std::string& url)
{
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    // The opener hands the link on and ends; reap it so it leaves no zombie behind.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

void BeepOnUiThread(UINT)
{
    if (qxui::IsUiThread() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

struct SBeepInstaller
{
    SBeepInstaller()
    {
        MessageBeepHandler previous = SetMessageBeepHandler(BeepOnUiThread);
        // Someone (a test) was there first: theirs stays.
        if (previous)
            SetMessageBeepHandler(previous);
    }
} g_beepInstaller;

} // namespace

ShellLauncher SetShellLauncher(ShellLauncher launcher)
{
    std::lock_guard<std::mutex> guard(g_shellLock);
    ShellLauncher old = std::move(g_launcher);
    g_launcher = std::move(launcher);
    return old;
}

bool OpenFileWithDesktopOpener(const std::string& path)
{
    // Absolute, so the opener can never read it as one of its options.
    struct stat info = {};
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return LaunchWithDesktopOpener(path);
}

bool IsLaunchableLink(const std::string& url)
{
    if (url.empty() || url.size() > kMaxLinkLength)
        return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))
        return url.size() > (StartsWithNoCase(url, "https://") ? 8u : 7u);
    return StartsWithNoCase(url, "mailto:") && url.size() > 7;
}

extern "C" {

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, INT)
{
    auto result = [](uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
    if ((verb && *verb && strcasecmp(verb, "open") != 0) || (parameters && *parameters) || !file ||
        !IsLaunchableLink(file)) {
        Trace("ui", "ShellExecute refused a target that is not an http, https or mailto link");
        return result(SE_ERR_NOASSOC);
    }
    ShellLauncher launcher;
    {
        std::lock_guard<std::mutex> guard(g_shellLock);
        launcher = g_launcher;
    }
    bool started = launcher ? launcher(file) : LaunchWithDesktopOpener(file);
    return result(started ? 42 : SE_ERR_FNF);
}

BOOL PlaySoundA(LPCSTR, HMODULE, DWORD)
{
    // No sound player here: callers fall back to MessageBeep, as they do when a sound fails.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

void InitCommonControls(void) {}

} // extern "C"
