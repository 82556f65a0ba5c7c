// The saved logon: the credentials the viewer shares with the maker's configuration software.
// The user name and the flags live in the registry store under that software's key; the
// password never does (users export the store), it lives in an owner-only file of its own,
// together with the address it was given for.
#ifndef QX_COMM_SAVEDLOGON_H
#define QX_COMM_SAVEDLOGON_H

#include "comm/commmanager.h"
#include "comm/logoninfo.h"

#include "archive/cstring.h"

// Under HKEY_CURRENT_USER: "UserName" (string), "SavePassword" and "LoggedIn" (DWORD).
constexpr const char* kSavedLogonKey = "Software\\Quillmark\\Dellora";
// Names the password file when set; otherwise $XDG_CONFIG_HOME/quorix/savedlogon (default
// ~/.config/quorix/savedlogon).
constexpr const char* kSavedPasswordFileVariable = "QX_SAVED_LOGON_FILE";

CString SavedPasswordPath();

// Reads the saved logon into info when the key opens (FALSE and info unchanged otherwise): the
// user name cut to 31 characters and the flags from the store; the password from the file only
// when the file passes its checks (a regular file, no link, the user's, no access for group or
// others) and was saved for this address; otherwise the record's password is cleared.
BOOL LoadLogonInfo(CLogonInfo& info, const CString& address);
// Writes the user name, SavePassword and LoggedIn (1 only when both flags are set), removes a
// "Password" an older writer left in the store, and writes the password file for the address
// when SavePassword is set, else removes it. FALSE when the key or the file could not be
// written (nothing is written when the key cannot be made).
BOOL SaveLogonInfo(const CLogonInfo& info, const CString& address);

// The address credentials are saved for: the port name of a serial line or of a socket named by
// its port, else the unit's address.
CString SavedLogonAddress(const SCommSettings& active);

// The rights mask of an access level: 3 for level 2, 7 for level 3, otherwise 1.
DWORD AccessLevelToRights(DWORD level);

// The logon prompt: loads the saved logon for the active connection, shows the logon dialog
// (mode non-zero hides the save-password box) and saves the record when confirmed. 1 when
// confirmed, 2 otherwise (the store is left as it was).
int PromptLogonDialog(int mode, CLogonInfo& info);
// Makes PromptLogonDialog the process's logon prompt (SetLogonPrompt).
void InstallLogonDialog();

#endif
