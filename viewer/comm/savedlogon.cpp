#include "comm/savedlogon.h"

#include "comm/commdialogs.h"
#include "comm/secretstore.h"

#include "registry.h"

#include "base/trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr REGSAM kSavedAllAccess = 0xF003F;
// A file of two short lines; anything longer is not ours.
constexpr size_t kMaxFileSize = 1024;
// Longest address kept with a password.
constexpr size_t kMaxAddress = 255;

void Wipe(void* data, size_t size)
{
    explicit_bzero(data, size);
}

void CopyLogonText(char* target, const char* source)
{
    const size_t length = strnlen(source, CLogonInfo::kTextSize - 1);
    memcpy(target, source, length);
    Wipe(target + length, CLogonInfo::kTextSize - length);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "<name> <hex>\n" at the start of text, decoded into out (at most limit bytes).
bool ReadLine(std::string_view& text, std::string_view name, char* out, size_t limit, size_t& length)
{
    if (text.substr(0, name.size()) != name || text.size() <= name.size() || text[name.size()] != ' ')
        return false;
    text.remove_prefix(name.size() + 1);
    length = 0;
    while (!text.empty() && text[0] != '\n') {
        if (text.size() < 2 || length == limit)
            return false;
        const int high = HexDigit(text[0]), low = HexDigit(text[1]);
        if (high < 0 || low < 0 || (high | low) == 0)
            return false; // a zero byte would end the text early
        out[length++] = char(high << 4 | low);
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    text.remove_prefix(1);
    return true;
}

struct SSavedPassword
{
    char address[kMaxAddress + 1] = {};
    char password[CLogonInfo::kTextSize] = {};
    ~SSavedPassword() { Wipe(password, sizeof password); }
};

// The old file's content when it passes the checks; the reason it was refused is traced, never
// its content.
bool ReadPasswordFile(SSavedPassword& saved)
{
    const CString path = OldPasswordFilePath();
    if (path.IsEmpty())
        return false;
    // No link is followed: the checks below must be of the file that is read.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            Trace("comm", "saved logon: cannot open the password file %s (errno %d)", path.GetString(),
                  errno);
        return false;
    }
    struct stat st = {};
    const char* refusal = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refusal = "not a regular file";
    else if (st.st_uid != geteuid())
        refusal = "not owned by the user";
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        refusal = "open to group or others (chmod 600)";
    bool found = false;
    if (!refusal) {
        char text[kMaxFileSize + 1];
        const ssize_t count = read(fd, text, sizeof text);
        if (count > 0 && size_t(count) <= kMaxFileSize) {
            std::string_view rest(text, size_t(count));
            size_t addressLength = 0, passwordLength = 0;
            found = ReadLine(rest, "address", saved.address, kMaxAddress, addressLength) &&
                    ReadLine(rest, "password", saved.password, CLogonInfo::kTextSize - 1, passwordLength) &&
                    rest.empty();
        }
        Wipe(text, sizeof text);
        if (!found) {
            Wipe(saved.password, sizeof saved.password);
            refusal = "not a saved logon";
        }
    }
    close(fd);
    if (refusal)
        Trace("comm", "saved logon: password file %s refused: %s", path.GetString(), refusal);
    return found;
}

// The password file an earlier version left, moved into the secret store: its entry is made
// unless the store has one for that address already (written since, so newer), and the file is
// removed once the store took it or had it. While no secret service answers the file stays where
// it is, unused; a file that fails the checks stays too (traced), since it is not ours to trust.
// TRUE when an entry was made.
bool MoveOldPasswordFile()
{
    const CString path = OldPasswordFilePath();
    struct stat st = {};
    if (path.IsEmpty() || lstat(path, &st) != 0)
        return false;
    SSavedPassword saved;
    if (!ReadPasswordFile(saved))
        return false;
    char existing[CLogonInfo::kTextSize];
    ESecretAnswer answer = LookupSavedPassword(saved.address, existing);
    Wipe(existing, sizeof existing);
    bool made = false;
    if (answer == ESecretAnswer::NotFound) {
        answer = StoreSavedPassword(saved.address, saved.password);
        made = answer == ESecretAnswer::Done;
    }
    if (answer == ESecretAnswer::Unavailable)
        return false;
    if (unlink(path) != 0)
        Trace("comm", "saved logon: cannot remove the old password file %s (errno %d)", path.GetString(),
              errno);
    else
        Trace("comm", "saved logon: the old password file %s was moved into the secret store",
              path.GetString());
    return made;
}

} // namespace

CString OldPasswordFilePath()
{
    const char* named = getenv(kOldPasswordFileVariable);
    if (named && *named)
        return named;
    std::string folder;
    if (const char* config = getenv("XDG_CONFIG_HOME"); config && *config == '/')
        folder = config;
    else if (const char* home = getenv("HOME"); home && *home == '/')
        folder = std::string(home) + "/.config";
    else
        return CString();
    return CString((folder + "/quorix/savedlogon").c_str());
}

BOOL LoadLogonInfo(CLogonInfo& info, const CString& address, bool* storeAvailable)
{
    CRegistry key;
    const bool opened = key.Open(kSavedLogonKey, kSavedAllAccess) != FALSE;
    DWORD savePassword = 0;
    if (opened)
        key.QueryDWord("SavePassword", savePassword);
    // Saved credentials go out by themselves only to the address they were given for: any other
    // unit gets the user name alone and the operator types the password. Without SavePassword
    // the store is only asked whether it is there.
    const bool wanted = opened && savePassword;
    char password[CLogonInfo::kTextSize];
    ESecretAnswer answer = LookupSavedPassword(wanted ? address.GetString() : nullptr, password);
    if (answer != ESecretAnswer::Unavailable && MoveOldPasswordFile() && wanted &&
        answer == ESecretAnswer::NotFound)
        answer = LookupSavedPassword(address, password);
    if (storeAvailable)
        *storeAvailable = answer != ESecretAnswer::Unavailable;
    if (!opened) {
        Wipe(password, sizeof password);
        return FALSE;
    }
    CString userName;
    key.QueryValue("UserName", userName);
    CopyLogonText(info.m_userName, userName);
    info.m_savePassword = savePassword;
    key.QueryDWord("LoggedIn", info.m_loggedIn);
    if (answer == ESecretAnswer::Found)
        CopyLogonText(info.m_password, password);
    else
        info.WipePassword();
    Wipe(password, sizeof password);
    return TRUE;
}

BOOL SaveLogonInfo(const CLogonInfo& info, const CString& address, bool storeAvailable)
{
    CRegistry key;
    if (!key.Create(kSavedLogonKey, nullptr, REG_OPTION_NON_VOLATILE, kSavedAllAccess))
        return FALSE;
    char userName[CLogonInfo::kTextSize];
    CopyLogonText(userName, info.m_userName);
    BOOL ok = key.SetString("UserName", userName);
    // An older writer kept the password here, where an export of the store shows it.
    key.DeleteValue("Password");
    ok = key.SetDWord("SavePassword", info.m_savePassword) && ok;
    ok = key.SetDWord("LoggedIn", info.m_savePassword && info.m_loggedIn ? 1 : 0) && ok;
    if (!storeAvailable)
        return ok && !info.m_savePassword; // nowhere to keep it: not written anywhere else
    const ESecretAnswer answer = info.m_savePassword && info.m_password[0]
                                     ? StoreSavedPassword(address, info.m_password)
                                     : ClearSavedPassword(address);
    return ok && answer == ESecretAnswer::Done;
}

CString SavedLogonAddress(const SCommSettings& active)
{
    const bool byPortName =
        active.m_type == kCommTypeSerial || (active.m_type == kCommTypeSocket && active.m_baudrate == 0);
    return byPortName ? active.m_portName : active.m_address;
}

DWORD AccessLevelToRights(DWORD level)
{
    switch (level) {
    case 2:
        return 3;
    case 3:
        return 7;
    default:
        return 1;
    }
}

int PromptLogonDialog(int, CLogonInfo& info)
{
    const CString address = SavedLogonAddress(ComManagerInstance().m_active);
    bool storeAvailable = false;
    LoadLogonInfo(info, address, &storeAvailable);
    // Saving is offered wherever it can be kept, the protected logon of a port included: each
    // unit address has its own entry, so a port's password never goes out to another unit.
    CDialogLogin dialog(info, storeAvailable ? 0 : 1);
    if (dialog.DoModal() != IDOK) {
        info.WipePassword();
        return 2;
    }
    SaveLogonInfo(info, address, storeAvailable);
    return 1;
}

void InstallLogonDialog()
{
    SetLogonPrompt(&PromptLogonDialog);
}
