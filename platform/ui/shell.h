// The shell's "open" for links: what ShellExecuteA starts, replaceable for tests and hosts.
#ifndef QX_UI_SHELL_H
#define QX_UI_SHELL_H

#include "ui/winuser.h"

#include <functional>
#include <string>

// Starts the desktop's handler for a link that passed the checks (an http, https or mailto
// address without blanks or control characters); FALSE when nothing could be started.
using ShellLauncher = std::function<bool(const std::string& url)>;
// Installs a launcher for the process (null: the desktop's opener, xdg-open, started without a
// shell); returns the one it replaces.
QX_EXPORT ShellLauncher SetShellLauncher(ShellLauncher launcher);
// The check ShellExecuteA makes: the scheme is http, https or mailto, and the text is at most
// 2048 bytes without blanks or control characters.
QX_EXPORT bool IsLaunchableLink(const std::string& url);
// Opens a file of the machine with the desktop's opener (xdg-open, started without a shell,
// the path its one argument). FALSE when the path is not the absolute path of an existing
// regular file or the opener could not be started; whether the desktop has a program for the
// file is the opener's affair.
QX_EXPORT bool OpenFileWithDesktopOpener(const std::string& path);

#endif
