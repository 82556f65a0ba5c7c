// CRegistry: one open registry key behind a table of virtual operations. Every call returns
// TRUE or FALSE and leaves the Win32 result of the last registry call in the object; none
// throws. Typed reads and writes go through QueryRawValue and SetRawValue, so a subclass
// can redirect all value access by overriding those two.
//
// The store keeps no hives, change notification or security: Load, UnLoad, Replace, Save,
// Restore, NotifyChange, GetSecurity and SetSecurity answer ERROR_NOT_SUPPORTED (after the
// null-argument checks, which answer ERROR_INVALID_PARAMETER), and Connect reaches the local
// machine only (another computer: ERROR_NOT_SUPPORTED).
#ifndef QX_UTIL_REGISTRY_H
#define QX_UTIL_REGISTRY_H

#include "archive/collections.h"
#include "archive/cstring.h"
#include "archive/object.h"
#include "registry/registry.h"

#include <vector>

// Size of the name, class and string buffers of the reads, terminator included.
constexpr DWORD kRegistryTextBuffer = 2048;

class CRegistry : public CObject
{
    DECLARE_DYNAMIC(CRegistry)
public:
    CRegistry();
    ~CRegistry() override;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Creates or opens the sub key below the root key and makes it current.
    virtual BOOL Create(LPCTSTR subKey, LPTSTR className = nullptr, DWORD options = REG_OPTION_NON_VOLATILE,
                        REGSAM access = KEY_ALL_ACCESS, LPSECURITY_ATTRIBUTES security = nullptr,
                        LPDWORD disposition = nullptr);
    // Create on BuildSoftwareKey(suffix).
    virtual BOOL CreateAppKey(LPCTSTR suffix, LPTSTR className = nullptr,
                              DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_ALL_ACCESS,
                              LPSECURITY_ATTRIBUTES security = nullptr, LPDWORD disposition = nullptr);
    // Closes the root key, then the current key (once when they are the same handle); the
    // first failing close returns FALSE with the members kept. Then everything is reset.
    virtual BOOL Close();
    // Makes a predefined key of this computer the root and current key. HKEY_CLASSES_ROOT and
    // HKEY_CURRENT_USER with a computer name: ERROR_INVALID_HANDLE.
    virtual BOOL Connect(HKEY root, LPCTSTR computerName = nullptr);
    // Deletes a key without sub keys. "A\B" opens A below the root (A stays current) and
    // deletes B there; a name without "\" is deleted below the current key.
    virtual BOOL DeleteKey(LPCTSTR subKey);
    virtual BOOL DeleteValue(LPCTSTR valueName);
    // Sub key number index of the current key; keeps its last write time.
    virtual BOOL EnumerateKeys(DWORD index, CString& name, CString& className);
    // Value number index of the current key; data may be null to ask only for its size.
    virtual BOOL EnumerateValues(DWORD index, CString& name, DWORD& type, LPBYTE data, DWORD& dataSize);
    virtual BOOL Flush();
    // The bytes of a value, whatever their length.
    virtual BOOL GetBinaryValue(LPCTSTR valueName, CByteArray& bytes);
    // Four bytes of the value (its stored type is not checked); value unchanged on failure.
    virtual BOOL GetDWordValue(LPCTSTR valueName, DWORD& value);
    virtual BOOL GetSecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD& size);
    // A text of at most 2047 bytes, always terminated; the empty text and FALSE on failure.
    virtual BOOL GetStringValue(LPCTSTR valueName, CString& text);
    // One string per zero-terminated piece, up to the first empty piece or the end of the data.
    virtual BOOL GetStringArrayValue(LPCTSTR valueName, CStringArray& strings);
    // The Get* reads after a null-name check (ERROR_INVALID_PARAMETER).
    virtual BOOL QueryValue(LPCTSTR valueName, CString& text);
    virtual BOOL QueryStringArray(LPCTSTR valueName, CStringArray& strings);
    virtual BOOL QueryDWord(LPCTSTR valueName, DWORD& value);
    virtual BOOL QueryBinary(LPCTSTR valueName, CByteArray& bytes);
    virtual BOOL Load(LPCTSTR subKey, LPCTSTR fileName);
    virtual BOOL NotifyChange(HANDLE event, DWORD filter, BOOL watchSubtree, BOOL asynchronous);
    // Opens an existing sub key below the root key, makes it current and queries its counters.
    virtual BOOL Open(LPCTSTR subKey, REGSAM access = KEY_READ);
    // Open on BuildSoftwareKey(suffix).
    virtual BOOL OpenAppKey(LPCTSTR suffix, REGSAM access = KEY_READ);
    // Class name, counters and last write time of the current key.
    virtual BOOL QueryInfo();
    // Reads a value of the current key: type out, data (null: size only), size in/out.
    virtual BOOL QueryRawValue(LPCTSTR valueName, DWORD& type, LPBYTE data, DWORD& size);
    virtual BOOL Replace(LPCTSTR subKey, LPCTSTR newFile, LPCTSTR oldFile);
    virtual BOOL Restore(LPCTSTR fileName, DWORD flags);
    virtual BOOL Save(LPCTSTR fileName, LPSECURITY_ATTRIBUTES security = nullptr);
    virtual BOOL SetBinaryValue(LPCTSTR valueName, const CByteArray& bytes);
    virtual BOOL SetDWordValue(LPCTSTR valueName, DWORD value);
    virtual BOOL SetSecurity(SECURITY_INFORMATION& information, PSECURITY_DESCRIPTOR descriptor);
    // The text and its terminator, as REG_SZ.
    virtual BOOL SetStringValue(LPCTSTR valueName, LPCTSTR text);
    // The strings one after the other, each with its terminator, then an empty one (REG_MULTI_SZ).
    virtual BOOL SetStringArrayValue(LPCTSTR valueName, const CStringArray& strings);
    // Writes a value of the current key; name and data needed.
    virtual BOOL SetRawValue(LPCTSTR valueName, DWORD type, const BYTE* data, DWORD size);
    // The Set* writes after a null-name check (ERROR_INVALID_PARAMETER).
    virtual BOOL SetString(LPCTSTR valueName, LPCTSTR text);
    virtual BOOL SetStringArray(LPCTSTR valueName, const CStringArray& strings);
    virtual BOOL SetDWord(LPCTSTR valueName, DWORD value);
    virtual BOOL SetBinary(LPCTSTR valueName, const CByteArray& bytes);
    virtual BOOL UnLoad(LPCTSTR subKey);

    // The Win32 result of the last call (0 = success).
    LONG GetErrorCode() const { return m_errorCode; }
    HKEY GetKey() const { return m_key; }
    HKEY GetRootKey() const { return m_rootKey; }
    const CString& GetKeyClassName() const { return m_className; }
    const CString& GetComputerName() const { return m_computerName; }
    const CString& GetSubKeyName() const { return m_subKeyName; }
    const CString& GetRootKeyName() const { return m_rootKeyName; }
    DWORD GetSubKeyCount() const { return m_subKeyCount; }
    DWORD GetMaxSubKeyLength() const { return m_maxSubKeyLength; }
    DWORD GetMaxClassLength() const { return m_maxClassLength; }
    DWORD GetValueCount() const { return m_valueCount; }
    DWORD GetMaxValueNameLength() const { return m_maxValueNameLength; }
    DWORD GetMaxValueLength() const { return m_maxValueLength; }
    DWORD GetSecurityDescriptorLength() const { return m_securityDescriptorLength; }
    // Last write time of the last QueryInfo or EnumerateKeys, and the same in seconds since
    // 1970-01-01 UTC.
    const FILETIME& GetLastWriteFileTime() const { return m_lastWrite; }
    LONGLONG GetLastWriteTime() const { return m_lastWriteTime; }

protected:
    // Closes the current key; its result becomes the error code.
    BOOL CloseCurrentKey();
    void Reset();
    BOOL Refuse(); // error code ERROR_INVALID_PARAMETER, FALSE
    // Reads a whole value through QueryRawValue into a buffer of its size (plus a zero).
    BOOL ReadSized(LPCTSTR valueName, DWORD type, std::vector<BYTE>& buffer, DWORD& size);
    BOOL Result(LONG code);
    void KeepLastWrite(const FILETIME& time);

    LONG m_errorCode = ERROR_SUCCESS;
    HKEY m_key = nullptr;
    HKEY m_rootKey = HKEY_CURRENT_USER;
    CString m_className;
    CString m_computerName;
    CString m_subKeyName;
    CString m_rootKeyName;
    DWORD m_subKeyCount = 0;
    DWORD m_maxSubKeyLength = 0;
    DWORD m_maxClassLength = 0;
    DWORD m_valueCount = 0;
    DWORD m_maxValueNameLength = 0;
    DWORD m_maxValueLength = 0;
    DWORD m_securityDescriptorLength = 0;
    FILETIME m_lastWrite = {0, 0};
    LONGLONG m_lastWriteTime = 0;
};

// The module's profile key, "Software\<registry key>\<application name>" (the registry key
// is "Quillmark", the application name the module's title; SetLanguageProfile changes them),
// followed by "\" and the suffix when one is given.
CString BuildSoftwareKey(LPCTSTR suffix = nullptr);

#endif
