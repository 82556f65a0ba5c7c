// The logon record: the user name and password the operator gave, whether to keep the password,
// and what the last logon came to. One process-wide record is the current logon information;
// the logon messages carry copies. Its saved form and the logon dialog build on this record.
#ifndef QX_COMM_LOGONINFO_H
#define QX_COMM_LOGONINFO_H

#include "base/wintypes.h"

#include <functional>

struct CLogonInfo
{
    static constexpr int kTextSize = 32; // 31 characters and the terminator

    CLogonInfo() = default;
    CLogonInfo(const CLogonInfo& other) { *this = other; }
    // Every copy wipes its password when it goes: the messages' copies, the credential map's.
    ~CLogonInfo() { WipePassword(); }
    // Copies every member; the texts are cut to 31 characters and terminated.
    CLogonInfo& operator=(const CLogonInfo& other);

    // Clears the flags, the level and both texts: a cleared record must never carry the last
    // user's password on to another unit.
    void Clear();
    // Zeroes the password where it lies (a store the compiler may not drop).
    void WipePassword();

    DWORD m_reserved = 0;
    char m_userName[kTextSize] = {};
    char m_password[kTextSize] = {};
    DWORD m_savePassword = 0;
    DWORD m_loggedIn = 0;
    DWORD m_lastAccessLevel = 0;
};

// The process-wide record; UI thread only. It holds a password only from the prompt until the
// logon that uses it took its copy.
CLogonInfo& GetCurrentLogonInfo();

// Asks the operator for credentials into the current record (mode 1: a unit that gave no access):
// 1 when confirmed, 2 otherwise. Until the logon dialog is installed (SetLogonPrompt) the answer
// is 2 and nothing changes.
int PromptLogon(int mode);
using LogonPrompt = std::function<int(int mode, CLogonInfo& info)>;
// Returns the prompt it replaces.
LogonPrompt SetLogonPrompt(LogonPrompt prompt);

#endif
