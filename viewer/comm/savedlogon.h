// The saved logon: the credentials the viewer shares with the maker's configuration software.
// The user name and the flags live in the registry store under that software's key; the
// password never does (users export the store): it lives in the desktop's secret store, one
// entry per unit address (comm/secretstore.h), and where no secret service runs it is not saved.
#ifndef QX_COMM_SAVEDLOGON_H
#define QX_COMM_SAVEDLOGON_H

#include "comm/commmanager.h"
#include "comm/logoninfo.h"

#include "archive/cstring.h"

// Under HKEY_CURRENT_USER: "UserName" (string), "SavePassword" and "LoggedIn" (DWORD).
constexpr const char* kSavedLogonKey = "Software\\Quillmark\\Dellora";
// The password file an earlier version kept: named by this variable when set, otherwise
// $XDG_CONFIG_HOME/quorix/savedlogon (default ~/.config/quorix/savedlogon). It is moved into the
// secret store once and removed.
constexpr const char* kOldPasswordFileVariable = "QX_SAVED_LOGON_FILE";

CString OldPasswordFilePath();

// Reads the saved logon into info when the key opens (FALSE and info unchanged otherwise): the
// user name cut to 31 characters and the flags from the store; with SavePassword set, the
// password the secret store keeps for this address, else the record's password is cleared.
// storeAvailable (when given) tells whether a secret service answered: where none does, no
// saving is offered. A password file an earlier version left is moved into the secret store
// first (when it passes its checks: a regular file, no link, the user's, no access for group or
// others) and removed.
BOOL LoadLogonInfo(CLogonInfo& info, const CString& address, bool* storeAvailable = nullptr);
// Writes the user name, SavePassword and LoggedIn (1 only when both flags are set) and removes
// a "Password" an older writer left in the store; with SavePassword set, stores the password in
// the secret store for the address, else removes the address's entry. Without a secret service
// (storeAvailable false, or none answering) no password is written anywhere. FALSE when the key
// could not be written or a password to save could not be (nothing is written when the key
// cannot be made).
BOOL SaveLogonInfo(const CLogonInfo& info, const CString& address, bool storeAvailable = true);

// The address credentials are saved for: where the connection went (the port name of a serial
// line or of a socket opened by its port name, baud rate 0), else the unit's address.
CString SavedLogonAddress(const SCommSettings& active);

// The rights mask of an access level: 3 for level 2, 7 for level 3, otherwise 1.
DWORD AccessLevelToRights(DWORD level);

// The logon prompt: loads the saved logon for the active connection, shows the logon dialog
// with its save-password box where a secret service runs (hidden where none does, whatever the
// mode) and saves the record when confirmed. 1 when confirmed, 2 otherwise (the store is left
// as it was and the record keeps no password).
int PromptLogonDialog(int mode, CLogonInfo& info);
// Makes PromptLogonDialog the process's logon prompt (SetLogonPrompt).
void InstallLogonDialog();

#endif
