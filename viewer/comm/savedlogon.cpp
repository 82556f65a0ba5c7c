#include "comm/savedlogon.h"

#include "comm/commdialogs.h"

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

void AppendHex(std::string& out, std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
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

// The file's content when it passes the checks; the reason it was refused is traced, never its
// content.
bool ReadPasswordFile(SSavedPassword& saved)
{
    const CString path = SavedPasswordPath();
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

// The folder of the default path, made for the user alone when missing.
bool MakeFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = path.substr(0, slash);
    struct stat st = {};
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (!MakeFolderOf(folder))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WritePasswordFile(const CString& address, const char* password)
{
    const std::string path = SavedPasswordPath().GetString();
    if (path.empty() || !MakeFolderOf(path))
        return false;
    std::string text = "address ";
    AppendHex(text,
              std::string_view(address.GetString(), std::min<size_t>(address.GetLength(), kMaxAddress)));
    text += "\npassword ";
    AppendHex(text, std::string_view(password, strnlen(password, CLogonInfo::kTextSize - 1)));
    text += '\n';
    // Written beside the file and renamed over it: a reader sees the old file or the new one.
    const std::string temporary = path + ".tmp";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ok = fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
             fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok)
            unlink(temporary.c_str());
    }
    Wipe(text.data(), text.size());
    if (!ok)
        Trace("comm", "saved logon: cannot write the password file %s (errno %d)", path.c_str(), errno);
    return ok;
}

bool RemovePasswordFile()
{
    const CString path = SavedPasswordPath();
    return path.IsEmpty() || unlink(path) == 0 || errno == ENOENT;
}

} // namespace

CString SavedPasswordPath()
{
    const char* named = getenv(kSavedPasswordFileVariable);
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

BOOL LoadLogonInfo(CLogonInfo& info, const CString& address)
{
    CRegistry key;
    if (!key.Open(kSavedLogonKey, kSavedAllAccess))
        return FALSE;
    CString userName;
    key.QueryValue("UserName", userName);
    CopyLogonText(info.m_userName, userName);
    key.QueryDWord("SavePassword", info.m_savePassword);
    key.QueryDWord("LoggedIn", info.m_loggedIn);
    // Saved credentials go out by themselves only to the address they were given for: any other
    // unit gets the user name alone and the operator types the password.
    SSavedPassword saved;
    if (info.m_savePassword && ReadPasswordFile(saved) && address == saved.address)
        CopyLogonText(info.m_password, saved.password);
    else
        Wipe(info.m_password, sizeof info.m_password);
    return TRUE;
}

BOOL SaveLogonInfo(const CLogonInfo& info, const CString& address)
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
    if (info.m_savePassword)
        ok = WritePasswordFile(address, info.m_password) && ok;
    else
        ok = RemovePasswordFile() && ok;
    return ok;
}

CString SavedLogonAddress(const SCommSettings& active)
{
    return active.m_type == kCommTypeSerial ? active.m_portName : active.m_address;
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

int PromptLogonDialog(int mode, CLogonInfo& info)
{
    const CString address = SavedLogonAddress(ComManagerInstance().m_active);
    LoadLogonInfo(info, address);
    CDialogLogin dialog(info, mode);
    if (dialog.DoModal() != IDOK)
        return 2;
    SaveLogonInfo(info, address);
    return 1;
}

void InstallLogonDialog()
{
    SetLogonPrompt(&PromptLogonDialog);
}
