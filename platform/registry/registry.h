/* The registry store with the Win32 registry API.
 *
 * Keys and value names are case-insensitive; their case is kept as first written. Hives:
 *  - HKEY_CURRENT_USER: $XDG_CONFIG_HOME/quorix/user.reg (default ~/.config/quorix/user.reg).
 *  - HKEY_LOCAL_MACHINE: /etc/quorix/machine.reg when this process may write it; otherwise the
 *    per-user $XDG_CONFIG_HOME/quorix/machine.reg, read merged over the system file.
 *  - HKEY_CLASSES_ROOT: HKCU\Software\Classes merged over HKLM\Software\Classes.
 *  - HKEY_USERS: an empty, read-only key.
 * QX_REGISTRY_DIR, when set, is the directory of both user.reg and machine.reg.
 * HKLM\HARDWARE\DEVICEMAP\SERIALCOMM is the serial-port table, built on each read from the
 * machine's tty devices (value name = device path, data = "COMn"); it is read-only.
 *
 * Files are UTF-8 text in the .reg export format; A forms take and give UTF-8. Every call
 * answers a Win32 result (ERROR_SUCCESS, ...) and does not touch the thread's last error. */
#ifndef QX_REGISTRY_REGISTRY_H
#define QX_REGISTRY_REGISTRY_H

#include "base/winerror.h"
#include "base/wintypes.h"
#include "kernel/sync.h" // SECURITY_ATTRIBUTES

typedef struct QxRegKey* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
typedef DWORD SECURITY_INFORMATION;
typedef void* PSECURITY_DESCRIPTOR;

#ifndef QX_FILETIME_DEFINED
#define QX_FILETIME_DEFINED
/* 100-nanosecond intervals since 1601-01-01 UTC. */
typedef struct _FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
#endif

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

/* Access masks: kept for the callers; a handle opened for reading still refuses writes. */
#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define WRITE_DAC 0x00040000u
#define WRITE_OWNER 0x00080000u
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000u
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u
#define KEY_EXECUTE 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_ALL_ACCESS 0x000F003Fu
#define MAXIMUM_ALLOWED 0x02000000u

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_RESOURCE_LIST 8u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

#define REG_OPTION_RESERVED 0x0000u
#define REG_OPTION_NON_VOLATILE 0x0000u
#define REG_OPTION_VOLATILE 0x0001u
#define REG_OPTION_CREATE_LINK 0x0002u
#define REG_OPTION_BACKUP_RESTORE 0x0004u
#define REG_OPTION_OPEN_LINK 0x0008u

#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#define REG_NOTIFY_CHANGE_NAME 0x1u
#define REG_NOTIFY_CHANGE_ATTRIBUTES 0x2u
#define REG_NOTIFY_CHANGE_LAST_SET 0x4u
#define REG_NOTIFY_CHANGE_SECURITY 0x8u

#define REG_WHOLE_HIVE_VOLATILE 0x1u
#define REG_REFRESH_HIVE 0x2u
#define REG_NO_LAZY_FLUSH 0x4u
#define REG_FORCE_RESTORE 0x8u

#define OWNER_SECURITY_INFORMATION 0x1u
#define GROUP_SECURITY_INFORMATION 0x2u
#define DACL_SECURITY_INFORMATION 0x4u
#define SACL_SECURITY_INFORMATION 0x8u

/* Results the registry adds to base/winerror.h. */
#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L /* a store file that does not parse; it is left as it is */
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif
#ifndef ERROR_CANTREAD
#define ERROR_CANTREAD 1012L
#endif
#ifndef ERROR_CANTWRITE
#define ERROR_CANTWRITE 1013L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L /* the key of an open handle was deleted */
#endif
#ifndef ERROR_KEY_HAS_CHILDREN
#define ERROR_KEY_HAS_CHILDREN 1020L
#endif

/* Longest key name part and value name, in bytes of UTF-8, as the A forms count them. */
#define QX_REG_MAX_KEY_NAME 255u
#define QX_REG_MAX_VALUE_NAME 16383u
/* Largest value data the store accepts (ERROR_INVALID_PARAMETER above it). */
#define QX_REG_MAX_DATA (16u * 1024u * 1024u)

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a sub key (nullptr or "" = a new handle to the key itself). Missing: ERROR_FILE_NOT_FOUND. */
QX_EXPORT LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
QX_EXPORT LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
/* Creates the sub key and its missing parents, or opens it; disposition tells which (may be null).
 * The class text is accepted and not stored; security attributes are ignored. */
QX_EXPORT LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                               LPDWORD disposition);
QX_EXPORT LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
/* Closing a predefined key succeeds and does nothing; an unknown handle gives ERROR_INVALID_HANDLE. */
QX_EXPORT LONG RegCloseKey(HKEY key);

/* Reads a value (name nullptr or "" = the default value). data nullptr asks for the size only;
 * too small a buffer gives ERROR_MORE_DATA, the size needed in *dataSize and the buffer untouched.
 * String types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) always come back terminated: a stored string
 * that lacks its NUL is reported one byte longer and the NUL is added. */
QX_EXPORT LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize);
/* Writes a value of any type; string types are kept as the bytes given (invalid UTF-8 becomes U+FFFD). */
QX_EXPORT LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD dataSize);
QX_EXPORT LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
/* Deletes a key that has no sub keys (one with sub keys: ERROR_ACCESS_DENIED, as Win32 does). */
QX_EXPORT LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
/* Deletes the sub key with everything below it; subKey nullptr empties the key itself. */
QX_EXPORT LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);

/* Sub key number index, in the order of names compared without case; past the end
 * ERROR_NO_MORE_ITEMS. *nameSize is in characters: in = buffer size, out = length without NUL;
 * too small: ERROR_MORE_DATA. */
QX_EXPORT LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                             LPSTR className, LPDWORD classSize, PFILETIME lastWriteTime);
QX_EXPORT LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
/* Value number index, in the order the values were first written. */
QX_EXPORT LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                             LPDWORD type, LPBYTE data, LPDWORD dataSize);
/* Counts and longest lengths (names in characters without NUL, data in bytes) and last write time.
 * Every out pointer may be null. Class names are always empty; the security size is 0. */
QX_EXPORT LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved,
                                LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                                LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptorSize,
                                PFILETIME lastWriteTime);
/* Every change is already on disk when its call returns: this only checks the handle. */
QX_EXPORT LONG RegFlushKey(HKEY key);

/* Only the local machine (nullptr, "", ".", "localhost" or this host's name, with or without a
 * leading "\\"): gives the predefined key itself. Another machine: ERROR_NOT_SUPPORTED. */
QX_EXPORT LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result);
/* Hives, change notification and security are not kept: ERROR_NOT_SUPPORTED
 * (ERROR_INVALID_HANDLE for a handle that is not open). */
QX_EXPORT LONG RegSaveKeyA(HKEY key, LPCSTR file, LPSECURITY_ATTRIBUTES security);
QX_EXPORT LONG RegRestoreKeyA(HKEY key, LPCSTR file, DWORD flags);
QX_EXPORT LONG RegLoadKeyA(HKEY key, LPCSTR subKey, LPCSTR file);
QX_EXPORT LONG RegUnLoadKeyA(HKEY key, LPCSTR subKey);
QX_EXPORT LONG RegReplaceKeyA(HKEY key, LPCSTR subKey, LPCSTR newFile, LPCSTR oldFile);
QX_EXPORT LONG RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                                       BOOL asynchronous);
QX_EXPORT LONG RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                                 LPDWORD descriptorSize);
QX_EXPORT LONG RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

/* W forms: names converted to UTF-8; string data converted between UTF-16 and UTF-8 (sizes in
 * bytes of UTF-16, as Win32 counts them). */
QX_EXPORT LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
QX_EXPORT LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                               LPDWORD disposition);
QX_EXPORT LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize);
QX_EXPORT LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD dataSize);
QX_EXPORT LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
QX_EXPORT LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
QX_EXPORT LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);

#ifdef __cplusplus
}
#endif

#endif
