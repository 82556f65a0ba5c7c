/*
 * Implements copying, clearing and wiping of the logon record, the process-wide current record,
 * and a replaceable operator prompt; PromptLogon copies the prompt under its lock and calls it
 * after releasing the lock, so the prompt itself can run SetLogonPrompt.
 */
#include "comm/logoninfo.h"

#include <cstring>
#include <mutex>

namespace {

void CopyText(char* target, const char* source)
{
    // Caps the length at 31: a 40-character source copies 31 bytes, and the memset zeroes the one
    // byte left, so a terminator always follows and no older text remains.
    const size_t length = strnlen(source, CLogonInfo::kTextSize - 1);
    memcpy(target, source, length);
    memset(target + length, 0, CLogonInfo::kTextSize - length);
}

std::mutex g_promptLock;
LogonPrompt& Prompt()
{
    static LogonPrompt prompt;
    return prompt;
}

} // namespace

CLogonInfo& CLogonInfo::operator=(const CLogonInfo& other)
{
    if (this == &other)
        return *this;
    m_reserved = other.m_reserved;
    CopyText(m_userName, other.m_userName);
    CopyText(m_password, other.m_password);
    m_savePassword = other.m_savePassword;
    m_loggedIn = other.m_loggedIn;
    m_lastAccessLevel = other.m_lastAccessLevel;
    return *this;
}

void CLogonInfo::Clear()
{
    m_savePassword = 0;
    m_loggedIn = 0;
    m_lastAccessLevel = 0;
    memset(m_userName, 0, sizeof m_userName);
    WipePassword();
}

void CLogonInfo::WipePassword()
{
    // A plain memset just before destruction could be dropped by the compiler; explicit_bzero may
    // not be.
    explicit_bzero(m_password, sizeof m_password);
}

CLogonInfo& GetCurrentLogonInfo()
{
    static CLogonInfo info;
    return info;
}

LogonPrompt SetLogonPrompt(LogonPrompt prompt)
{
    std::lock_guard<std::mutex> guard(g_promptLock);
    std::swap(Prompt(), prompt);
    return prompt;
}

int PromptLogon(int mode)
{
    LogonPrompt prompt;
    {
        std::lock_guard<std::mutex> guard(g_promptLock);
        prompt = Prompt();
    }
    // With no prompt installed, answers 2 and leaves the record untouched.
    return prompt ? prompt(mode, GetCurrentLogonInfo()) : 2;
}
