// The application's help: WinHelpA hands a request to the help viewer that the host installed
// (SetHelpHandler); there is no help viewer of our own.
#ifndef QX_UI_HELP_H
#define QX_UI_HELP_H

#include "ui/winuser.h"

#include <functional>
#include <string>

// WinHelp commands.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_CONTENTS 0x0003
#define HELP_INDEX 0x0003
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FINDER 0x000B

// Shows help: the help file (empty for none), the command and its data (for HELP_CONTEXT the
// context number). FALSE when the help could not be shown.
using HelpHandler = std::function<bool(const std::string& helpFile, UINT command, ULONG_PTR data)>;
// Installs the process's help handler (null: none, requests fail); returns the one it replaces.
QX_EXPORT HelpHandler SetHelpHandler(HelpHandler handler);

extern "C" {
// Hands the request to the help handler; without one it is traced and fails
// (ERROR_NOT_SUPPORTED).
QX_EXPORT BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
}

#endif
