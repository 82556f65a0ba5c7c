/*
 * Wraps a root key and a current key of the registry layer in a CRegistry object. Connect (or the
 * default set by Reset) picks the root, Create and Open make a sub key current, and the value
 * calls then act on that current key. Each operation passes the layer's result code to Result or
 * Refuse, which store it in m_errorCode and turn it into TRUE or FALSE. Typed reads and writes
 * funnel into QueryRawValue and SetRawValue, and ReadSized sizes the variable-length reads first.
 * Close and Reset bring the object back to HKEY_CURRENT_USER with no current key; when root and
 * current key are one handle, it is closed once.
 */
#include "registry.h"

#include "language.h"

#include <cstring>
#include <unistd.h>
#include <vector>

IMPLEMENT_DYNAMIC(CRegistry, CObject)

namespace {

// 100-nanosecond steps between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDifference = 116444736000000000ULL;

// These are the two keys that exist only on this computer; Connect refuses them together with a
// computer name.
bool IsLocalOnlyKey(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER;
}

// Tests the handle's numeric value only, so it needs no open handle.
bool IsPredefinedKey(HKEY key)
{
    auto value = reinterpret_cast<ULONG_PTR>(key);
    return value >= 0x80000000u && value <= 0x80000003u;
}

const char* RootKeyName(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS)
        return "HKEY_USERS";
    return "Unknown";
}

// One byte is held back and the array starts zeroed, so the name ends in a zero even when
// gethostname fills the rest. A failure gives the empty name.
CString LocalComputerName()
{
    char name[MAX_PATH] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return CString();
    return CString(name);
}

} // namespace

CRegistry::CRegistry()
{
    Reset();
}

// Closes when a current key is open or when the root is a handle of its own, and leaves alone a
// predefined root with no current key. Reset follows even when Close fails.
CRegistry::~CRegistry()
{
    if (m_key != nullptr || !IsPredefinedKey(m_rootKey))
        Close();
    Reset();
}

// Back to the starting state: HKEY_CURRENT_USER as root, no current key, success, and all names
// and counters cleared.
void CRegistry::Reset()
{
    m_errorCode = ERROR_SUCCESS;
    m_key = nullptr;
    m_rootKey = HKEY_CURRENT_USER;
    m_className.Empty();
    m_computerName.Empty();
    m_subKeyName.Empty();
    m_rootKeyName.Empty();
    m_subKeyCount = 0;
    m_maxSubKeyLength = 0;
    m_maxClassLength = 0;
    m_valueCount = 0;
    m_maxValueNameLength = 0;
    m_maxValueLength = 0;
    m_securityDescriptorLength = 0;
    m_lastWrite = FILETIME{0, 0};
    m_lastWriteTime = 0;
}

BOOL CRegistry::Refuse()
{
    m_errorCode = ERROR_INVALID_PARAMETER;
    return FALSE;
}

// Every layer result passes through here, so the stored code is the one of the last call that went
// through Result.
BOOL CRegistry::Result(LONG code)
{
    m_errorCode = code;
    return code == ERROR_SUCCESS;
}

void CRegistry::KeepLastWrite(const FILETIME& time)
{
    m_lastWrite = time;
    // Joins the two 32-bit halves into one count of 100-nanosecond steps since 1601. Removing
    // kEpochDifference and dividing by 10,000,000 gives seconds: kEpochDifference + 10,000,000
    // becomes 1, and a time before 1970 gives negative seconds.
    ULONGLONG ticks = (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // CTime's value: local time taken back through the system's daylight rules is the same
    // instant, so this is plain seconds since 1970 UTC.
    m_lastWriteTime = ticks >= kEpochDifference ? LONGLONG((ticks - kEpochDifference) / 10000000ULL)
                                                : -LONGLONG((kEpochDifference - ticks) / 10000000ULL);
}

// With no current key there is nothing to do and the call returns TRUE. When the close fails, the
// handle stays in m_key, so a later Close can try again.
BOOL CRegistry::CloseCurrentKey()
{
    if (m_key == nullptr)
        return TRUE;
    if (m_key == m_rootKey) {
        // The root's handle after Connect: it stays open as the root.
        m_key = nullptr;
        m_errorCode = ERROR_SUCCESS;
        return TRUE;
    }
    LONG result = RegCloseKey(m_key);
    m_errorCode = result;
    if (result != ERROR_SUCCESS)
        return FALSE;
    m_key = nullptr;
    return TRUE;
}

BOOL CRegistry::Create(LPCTSTR subKey, LPTSTR className, DWORD options, REGSAM access,
                       LPSECURITY_ATTRIBUTES security, LPDWORD disposition)
{
    if (subKey == nullptr)
        return Refuse();
    // The current key is closed before the create, and the create's result then replaces that
    // close's error code.
    CloseCurrentKey();
    // A writable empty class is used when none is given, because the class parameter is not const.
    char emptyClass[1] = {0};
    HKEY key = nullptr;
    DWORD created = 0;
    LONG result = RegCreateKeyExA(m_rootKey, subKey, 0, className ? className : emptyClass, options, access,
                                  security, &key, &created);
    if (!Result(result))
        return FALSE;
    m_key = key;
    if (disposition)
        *disposition = created;
    // Unlike Open, Create does not call QueryInfo, so the counters keep the values of the last
    // query.
    m_subKeyName = subKey;
    return TRUE;
}

BOOL CRegistry::CreateAppKey(LPCTSTR suffix, LPTSTR className, DWORD options, REGSAM access,
                             LPSECURITY_ATTRIBUTES security, LPDWORD disposition)
{
    CString key = BuildSoftwareKey(suffix);
    return Create(key, className, options, access, security, disposition);
}

BOOL CRegistry::Close()
{
    const bool sameHandle = m_key == m_rootKey;
    // The root is closed whatever its kind, predefined or connected. A failure returns at once and
    // keeps every member.
    if (m_rootKey != nullptr) {
        LONG result = RegCloseKey(m_rootKey);
        if (result != ERROR_SUCCESS) {
            m_errorCode = result;
            return FALSE;
        }
    }
    // Root and current key are one handle after Connect: a second close would hit a handle
    // that may already belong to someone else.
    if (m_key != nullptr && !sameHandle) {
        LONG result = RegCloseKey(m_key);
        if (result != ERROR_SUCCESS) {
            m_errorCode = result;
            if (!IsPredefinedKey(m_rootKey))
                m_rootKey = HKEY_CURRENT_USER; // closed above: never closed twice
            return FALSE;
        }
    }
    // The object goes back to HKEY_CURRENT_USER with no current key only after both closes
    // succeed.
    Reset();
    return TRUE;
}

BOOL CRegistry::Connect(HKEY root, LPCTSTR computerName)
{
    // Reset leaves HKEY_CURRENT_USER as the root, so this check also holds for a fresh object and
    // the close runs.
    if (m_key != nullptr || m_rootKey != nullptr)
        Close();
    const bool remote = computerName != nullptr && computerName[0] != '\0';
    // The two local-only keys become root and current key as they are, with no handle of their
    // own; any other root goes through RegConnectRegistryA.
    if (IsLocalOnlyKey(root)) {
        if (remote)
            return Result(ERROR_INVALID_HANDLE);
        m_rootKey = root;
        m_key = root;
        m_errorCode = ERROR_SUCCESS;
    } else {
        HKEY connected = nullptr;
        if (!Result(RegConnectRegistryA(computerName, root, &connected)))
            return FALSE;
        m_rootKey = connected;
        m_key = connected;
    }
    // With no computer name, the host's own name is stored.
    m_computerName = remote ? CString(computerName) : LocalComputerName();
    m_rootKeyName = RootKeyName(root);
    return TRUE;
}

BOOL CRegistry::DeleteKey(LPCTSTR subKey)
{
    if (subKey == nullptr)
        return Refuse();
    // The name is split at its last "\": "A\B\C" opens "A\B" below the root, which then stays
    // current, and deletes "C" in it.
    const char* last = std::strrchr(subKey, '\\');
    if (last == nullptr)
        return Result(RegDeleteKeyA(m_key, subKey));
    CString kept = m_subKeyName;
    CString parent(subKey, int(last - subKey));
    // On a failed open only the sub key name is put back; the current key is not restored.
    if (!Open(parent, KEY_ALL_ACCESS)) {
        m_subKeyName = kept;
        return FALSE;
    }
    return Result(RegDeleteKeyA(m_key, last + 1));
}

BOOL CRegistry::DeleteValue(LPCTSTR valueName)
{
    return Result(RegDeleteValueA(m_key, valueName));
}

BOOL CRegistry::EnumerateKeys(DWORD index, CString& name, CString& className)
{
    char nameBuffer[kRegistryTextBuffer] = {};
    char classBuffer[kRegistryTextBuffer] = {};
    // The sizes are one below the zeroed buffers, and strnlen is capped the same way, so every
    // name stays terminated and at most 2047 bytes long.
    DWORD nameSize = kRegistryTextBuffer - 1;
    DWORD classSize = kRegistryTextBuffer - 1;
    FILETIME lastWrite = {0, 0};
    if (!Result(
            RegEnumKeyExA(m_key, index, nameBuffer, &nameSize, nullptr, classBuffer, &classSize, &lastWrite)))
        return FALSE;
    // Only a successful enumeration updates the last write time.
    KeepLastWrite(lastWrite);
    name = CString(nameBuffer, int(strnlen(nameBuffer, kRegistryTextBuffer - 1)));
    className = CString(classBuffer, int(strnlen(classBuffer, kRegistryTextBuffer - 1)));
    return TRUE;
}

BOOL CRegistry::EnumerateValues(DWORD index, CString& name, DWORD& type, LPBYTE data, DWORD& dataSize)
{
    char nameBuffer[kRegistryTextBuffer] = {};
    DWORD nameSize = kRegistryTextBuffer - 1;
    // dataSize goes in as the room in data and comes back as the size of the value.
    if (!Result(RegEnumValueA(m_key, index, nameBuffer, &nameSize, nullptr, &type, data, &dataSize)))
        return FALSE;
    name = CString(nameBuffer, int(strnlen(nameBuffer, kRegistryTextBuffer - 1)));
    return TRUE;
}

BOOL CRegistry::Flush()
{
    return Result(RegFlushKey(m_key));
}

BOOL CRegistry::GetBinaryValue(LPCTSTR valueName, CByteArray& bytes)
{
    if (valueName == nullptr)
        return Refuse();
    // Sized from the value itself: the longest length of the last QueryInfo is 0 after Create
    // and stale once a longer value has been written.
    std::vector<BYTE> buffer;
    DWORD size = 0;
    if (!ReadSized(valueName, REG_BINARY, buffer, size))
        return FALSE;
    // The array is cleared only after a successful read, so a failure leaves it as it was.
    bytes.RemoveAll();
    bytes.SetSize(INT_PTR(size));
    if (size)
        std::memcpy(bytes.GetData(), buffer.data(), size);
    return TRUE;
}

BOOL CRegistry::ReadSized(LPCTSTR valueName, DWORD type, std::vector<BYTE>& buffer, DWORD& size)
{
    // The value may grow between asking its size and reading it (another process writes the
    // store): ask again a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD kind = type;
        // Each attempt asks the size afresh with a null buffer, then reads into size plus one
        // zeroed bytes, so text data ends in a zero even when it is stored without one.
        size = 0;
        if (!QueryRawValue(valueName, kind, nullptr, size))
            return FALSE;
        buffer.assign(size_t(size) + 1, 0);
        // kind is reset because the first query writes the stored type into it.
        kind = type;
        if (QueryRawValue(valueName, kind, buffer.data(), size))
            return TRUE;
        // Only ERROR_MORE_DATA (a value that grew after its size was asked) leads to another
        // attempt; after four attempts the call fails and keeps that code.
        if (m_errorCode != ERROR_MORE_DATA)
            return FALSE;
    }
    return FALSE;
}

BOOL CRegistry::GetDWordValue(LPCTSTR valueName, DWORD& value)
{
    DWORD type = REG_DWORD;
    DWORD size = sizeof(DWORD);
    // read starts as the caller's value and is copied back only on success, which leaves value
    // unchanged on failure.
    DWORD read = value;
    if (!QueryRawValue(valueName, type, reinterpret_cast<LPBYTE>(&read), size))
        return FALSE;
    value = read;
    return TRUE;
}

BOOL CRegistry::GetSecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD& size)
{
    if (descriptor == nullptr)
        return Refuse();
    return Result(RegGetKeySecurity(m_key, information, descriptor, &size));
}

BOOL CRegistry::GetStringValue(LPCTSTR valueName, CString& text)
{
    // One byte more than the size given, so the text ends in a zero whatever the data holds.
    char buffer[kRegistryTextBuffer + 1] = {};
    DWORD type = REG_SZ;
    DWORD size = kRegistryTextBuffer;
    if (!QueryRawValue(valueName, type, reinterpret_cast<LPBYTE>(buffer), size)) {
        text.Empty();
        return FALSE;
    }
    // size comes back as the stored length. The limit stops strnlen within the 2048 bytes the call
    // may fill, and the spare zero after them terminates a full buffer.
    size_t limit = size < kRegistryTextBuffer ? size : kRegistryTextBuffer;
    text = CString(buffer, int(strnlen(buffer, limit)));
    return TRUE;
}

BOOL CRegistry::GetStringArrayValue(LPCTSTR valueName, CStringArray& strings)
{
    if (valueName == nullptr)
        return Refuse();
    std::vector<BYTE> buffer;
    DWORD size = 0;
    if (!ReadSized(valueName, REG_MULTI_SZ, buffer, size))
        return FALSE;
    strings.RemoveAll();
    const char* text = reinterpret_cast<const char*>(buffer.data());
    size_t pos = 0;
    // Walks the zero-terminated pieces: "a\0bc\0\0" gives "a" and "bc". The first empty piece ends
    // the list, and a last piece without its own terminator ends at size.
    while (pos < size) {
        size_t length = strnlen(text + pos, size - pos);
        if (length == 0)
            break;
        strings.Add(CString(text + pos, int(length)));
        pos += length + 1;
    }
    return TRUE;
}

BOOL CRegistry::QueryValue(LPCTSTR valueName, CString& text)
{
    if (valueName == nullptr)
        return Refuse();
    return GetStringValue(valueName, text);
}

BOOL CRegistry::QueryStringArray(LPCTSTR valueName, CStringArray& strings)
{
    if (valueName == nullptr)
        return Refuse();
    return GetStringArrayValue(valueName, strings);
}

BOOL CRegistry::QueryDWord(LPCTSTR valueName, DWORD& value)
{
    if (valueName == nullptr)
        return Refuse();
    return GetDWordValue(valueName, value);
}

BOOL CRegistry::QueryBinary(LPCTSTR valueName, CByteArray& bytes)
{
    if (valueName == nullptr)
        return Refuse();
    return GetBinaryValue(valueName, bytes);
}

BOOL CRegistry::Load(LPCTSTR subKey, LPCTSTR fileName)
{
    if (subKey == nullptr || fileName == nullptr)
        return Refuse();
    // Acts on the root key, unlike Replace, Restore, Save and UnLoad, which use the current key.
    return Result(RegLoadKeyA(m_rootKey, subKey, fileName));
}

BOOL CRegistry::NotifyChange(HANDLE event, DWORD filter, BOOL watchSubtree, BOOL asynchronous)
{
    // The arguments are passed in the layer's order, so the subtree flag comes before the filter
    // and the event.
    return Result(RegNotifyChangeKeyValue(m_key, watchSubtree, filter, event, asynchronous));
}

BOOL CRegistry::Open(LPCTSTR subKey, REGSAM access)
{
    // The current key is closed before the open, so after a failed open none is current, provided
    // that close worked.
    CloseCurrentKey();
    HKEY key = nullptr;
    if (!Result(RegOpenKeyExA(m_rootKey, subKey, 0, access, &key)))
        return FALSE;
    m_key = key;
    // QueryInfo fills the counters, but its result does not count: the error code is set to
    // success on the next line.
    QueryInfo();
    m_errorCode = ERROR_SUCCESS;
    // A null sub key is stored as the empty name.
    m_subKeyName = subKey ? subKey : "";
    return TRUE;
}

BOOL CRegistry::OpenAppKey(LPCTSTR suffix, REGSAM access)
{
    CString key = BuildSoftwareKey(suffix);
    return Open(key, access);
}

BOOL CRegistry::QueryInfo()
{
    // As in EnumerateKeys, the class name is capped at 2047 bytes and stays terminated.
    char classBuffer[kRegistryTextBuffer] = {};
    DWORD classSize = kRegistryTextBuffer - 1;
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0, security = 0;
    FILETIME lastWrite = {0, 0};
    if (!Result(RegQueryInfoKeyA(m_key, classBuffer, &classSize, nullptr, &subKeys, &maxSubKey, &maxClass,
                                 &values, &maxValueName, &maxValue, &security, &lastWrite)))
        return FALSE;
    m_className = CString(classBuffer, int(strnlen(classBuffer, kRegistryTextBuffer - 1)));
    m_subKeyCount = subKeys;
    m_maxSubKeyLength = maxSubKey;
    m_maxClassLength = maxClass;
    m_valueCount = values;
    m_maxValueNameLength = maxValueName;
    m_maxValueLength = maxValue;
    m_securityDescriptorLength = security;
    // The last write time is updated only when the query succeeds.
    KeepLastWrite(lastWrite);
    return TRUE;
}

BOOL CRegistry::QueryRawValue(LPCTSTR valueName, DWORD& type, LPBYTE data, DWORD& size)
{
    if (valueName == nullptr)
        return Refuse();
    return Result(RegQueryValueExA(m_key, valueName, nullptr, &type, data, &size));
}

BOOL CRegistry::Replace(LPCTSTR subKey, LPCTSTR newFile, LPCTSTR oldFile)
{
    if (subKey == nullptr || newFile == nullptr || oldFile == nullptr)
        return Refuse();
    return Result(RegReplaceKeyA(m_key, subKey, newFile, oldFile));
}

BOOL CRegistry::Restore(LPCTSTR fileName, DWORD flags)
{
    if (fileName == nullptr)
        return Refuse();
    return Result(RegRestoreKeyA(m_key, fileName, flags));
}

BOOL CRegistry::Save(LPCTSTR fileName, LPSECURITY_ATTRIBUTES security)
{
    if (fileName == nullptr)
        return Refuse();
    return Result(RegSaveKeyA(m_key, fileName, security));
}

BOOL CRegistry::SetBinaryValue(LPCTSTR valueName, const CByteArray& bytes)
{
    // A buffer of its own, never null, so an empty array writes an empty value.
    std::vector<BYTE> buffer(size_t(bytes.GetSize()) + 1);
    if (bytes.GetSize())
        std::memcpy(buffer.data(), bytes.GetData(), size_t(bytes.GetSize()));
    // The size passed is the array's length, not the buffer's, so the spare byte is never written.
    return SetRawValue(valueName, REG_BINARY, buffer.data(), DWORD(bytes.GetSize()));
}

BOOL CRegistry::SetDWordValue(LPCTSTR valueName, DWORD value)
{
    // Writes the four bytes of the DWORD in the machine's byte order.
    return SetRawValue(valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

BOOL CRegistry::SetSecurity(SECURITY_INFORMATION& information, PSECURITY_DESCRIPTOR descriptor)
{
    if (descriptor == nullptr)
        return Refuse();
    return Result(RegSetKeySecurity(m_key, information, descriptor));
}

BOOL CRegistry::SetStringValue(LPCTSTR valueName, LPCTSTR text)
{
    if (text == nullptr)
        return Refuse();
    size_t length = std::strlen(text);
    // The terminator is counted in the size written, so a text of length QX_REG_MAX_DATA or more
    // is refused before the write.
    if (length >= QX_REG_MAX_DATA)
        return Refuse();
    return SetRawValue(valueName, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(length + 1));
}

BOOL CRegistry::SetStringArrayValue(LPCTSTR valueName, const CStringArray& strings)
{
    // total starts at 1 for the final empty string and adds each string plus its terminator: "a"
    // and "bc" give 1 + 2 + 3 = 6 bytes. Going past QX_REG_MAX_DATA refuses the whole array before
    // anything is written.
    size_t total = 1;
    for (INT_PTR i = 0; i < strings.GetSize(); ++i) {
        total += size_t(strings[i].GetLength()) + 1;
        if (total > QX_REG_MAX_DATA)
            return Refuse();
    }
    // The zeroed buffer supplies every terminator, so the copies write only the characters.
    std::vector<BYTE> buffer(total, 0);
    size_t pos = 0;
    for (INT_PTR i = 0; i < strings.GetSize(); ++i) {
        const CString& s = strings[i];
        std::memcpy(buffer.data() + pos, s.GetString(), size_t(s.GetLength()));
        pos += size_t(s.GetLength()) + 1;
    }
    return SetRawValue(valueName, REG_MULTI_SZ, buffer.data(), DWORD(total));
}

BOOL CRegistry::SetRawValue(LPCTSTR valueName, DWORD type, const BYTE* data, DWORD size)
{
    // A null data pointer is refused even with size 0, which is why SetBinaryValue passes a buffer
    // of its own.
    if (valueName == nullptr || data == nullptr)
        return Refuse();
    return Result(RegSetValueExA(m_key, valueName, 0, type, data, size));
}

BOOL CRegistry::SetString(LPCTSTR valueName, LPCTSTR text)
{
    if (valueName == nullptr)
        return Refuse();
    return SetStringValue(valueName, text);
}

BOOL CRegistry::SetStringArray(LPCTSTR valueName, const CStringArray& strings)
{
    if (valueName == nullptr)
        return Refuse();
    return SetStringArrayValue(valueName, strings);
}

BOOL CRegistry::SetDWord(LPCTSTR valueName, DWORD value)
{
    if (valueName == nullptr)
        return Refuse();
    return SetDWordValue(valueName, value);
}

BOOL CRegistry::SetBinary(LPCTSTR valueName, const CByteArray& bytes)
{
    if (valueName == nullptr)
        return Refuse();
    return SetBinaryValue(valueName, bytes);
}

BOOL CRegistry::UnLoad(LPCTSTR subKey)
{
    if (subKey == nullptr)
        return Refuse();
    return Result(RegUnLoadKeyA(m_key, subKey));
}

CString BuildSoftwareKey(LPCTSTR suffix)
{
    // No fixed buffer: a cut key would name another key.
    CString key = GetLanguageProfileKey();
    // A null or empty suffix gives the profile key alone, with no trailing "\".
    if (suffix != nullptr && suffix[0] != '\0') {
        key += '\\';
        key += suffix;
    }
    return key;
}
