// The registry API over the store files. A handle names a key by its path below one of the
// predefined keys; each call reads the files again when they changed, so a handle always sees
// the store as it is now and a key deleted meanwhile answers ERROR_KEY_DELETED.
#include "registry/registry.h"

#include "registry/regview.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

// A handle opened for reading never writes; generic write and all-access rights grant it.
bool MayWrite(const CKeyHandle& handle, REGSAM right)
{
    const REGSAM kGenericWriteOrAll = 0x40000000u | 0x10000000u;
    return (handle.access & (right | MAXIMUM_ALLOWED | kGenericWriteOrAll)) != 0;
}

// A key as the caller reads it: its own layers merged, values too where asked. Under the store lock.
LONG ReadKey(HKEY key, bool wantValues, CMerged& merged)
{
    CKeyHandle handle;
    LONG r = Resolve(key, handle);
    if (r != ERROR_SUCCESS)
        return r;
    return CollectOwn(handle, ViewOf(handle.root), wantValues, merged);
}

// A key whose values are about to change: refused where the handle may not set values or the key
// lies under the hardware tree, which is built and never stored. Under the store lock.
LONG OpenForValueChange(HKEY key, CKeyHandle& handle, CView& view, CMerged& merged)
{
    LONG r = Resolve(key, handle);
    if (r != ERROR_SUCCESS)
        return r;
    view = ViewOf(handle.root);
    if (!MayWrite(handle, KEY_SET_VALUE) || UnderHardware(view, handle.path))
        return ERROR_ACCESS_DENIED;
    return CollectOwn(handle, view, false, merged, ECollectFor::change);
}

// "a\b\c" to its parts; a trailing backslash is allowed, a leading one or an empty part is not.
LONG SplitPath(LPCSTR subKey, std::vector<std::string>& parts)
{
    // Parts are cleared first so that a null or empty sub key leaves none, which names the
    // handle's own key.
    parts.clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::string_view rest(subKey);
    // A leading backslash is refused outright, so "\" alone and "\a" both give ERROR_BAD_PATHNAME.
    if (rest[0] == '\\')
        return ERROR_BAD_PATHNAME;
    // Only one trailing backslash is dropped: "a\b\" gives a, b, while "a\b\\" and "a\\b" leave an
    // empty part and fail.
    if (rest.back() == '\\')
        rest.remove_suffix(1);
    while (true) {
        size_t sep = rest.find('\\');
        std::string_view part = rest.substr(0, sep);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        // Callers that open or delete turn this code into ERROR_FILE_NOT_FOUND, so an overlong
        // part reads as a missing key there.
        if (part.size() > QX_REG_MAX_KEY_NAME)
            return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (sep == std::string_view::npos)
            return ERROR_SUCCESS;
        rest = rest.substr(sep + 1);
    }
}

// The key a call names: the handle's key, then the sub key's parts below it. Under the store lock.
LONG ResolveSubKey(HKEY key, LPCSTR subKey, CKeyHandle& handle, std::vector<std::string>& parts)
{
    LONG r = Resolve(key, handle);
    return r != ERROR_SUCCESS ? r : SplitPath(subKey, parts);
}

// Applied only to the parts of a key being created, never to existing names. A byte below 0x20 or
// text that is not valid UTF-8 is refused; a backslash cannot reach here because SplitPath has
// already cut on it.
bool ValidNewKeyName(const std::string& name)
{
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return IsValidUtf8(name);
}

// Unlike key names, value names are length-checked here and may contain any byte at or above 0x20
// except CR and LF, as long as the whole name is valid UTF-8.
bool ValidValueName(std::string_view name)
{
    return name.size() <= QX_REG_MAX_VALUE_NAME && name.find_first_of("\r\n") == std::string_view::npos &&
           IsValidUtf8(name);
}

// Data as a caller reads it: string types end in their NUL (a list in two).
std::vector<BYTE> Reported(const CRegValue& value)
{
    // The returned vector is a copy, so the stored bytes keep no added NUL. Examples: REG_SZ "ab"
    // becomes "ab\0". REG_MULTI_SZ "a\0b" becomes "a\0b\0\0", and "a\0b\0" gains one NUL. An empty
    // REG_MULTI_SZ becomes a single NUL, because the size check for the second NUL then fails.
    std::vector<BYTE> data = value.data;
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        if (data.empty() || data.back() != 0)
            data.push_back(0);
    } else if (value.type == REG_MULTI_SZ) {
        if (data.empty() || data.back() != 0)
            data.push_back(0);
        if (data.size() >= 2 && data[data.size() - 2] != 0)
            data.push_back(0);
    }
    return data;
}

// A null size reports nothing. A size with no buffer reports the needed length only. When the room
// is too small, *size still becomes the needed length, e.g. room 4 for 6 bytes gives *size 6 and
// ERROR_MORE_DATA, with the buffer left untouched.
LONG CopyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size)
{
    if (!size)
        return ERROR_SUCCESS;
    DWORD room = *size;
    *size = DWORD(data.size());
    if (!buffer)
        return ERROR_SUCCESS;
    if (room < data.size())
        return ERROR_MORE_DATA;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return ERROR_SUCCESS;
}

// A name and its NUL into the caller's buffer; the size becomes the length without the NUL.
LONG CopyName(const std::string& from, LPSTR buffer, LPDWORD size)
{
    // Here *size counts room including the NUL. Unlike CopyData, it is left unchanged when too
    // small: "abc" needs 4, so room 3 returns ERROR_MORE_DATA with *size still 3.
    if (from.size() + 1 > *size)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, from.c_str(), from.size() + 1);
    *size = DWORD(from.size());
    return ERROR_SUCCESS;
}

// Keys carry no class name: an empty one where the caller asks for it.
void NoClassName(LPSTR className, LPDWORD classSize)
{
    if (className && classSize && *classSize > 0)
        className[0] = '\0';
    if (classSize)
        *classSize = 0;
}

// A null, empty or "." name, or "localhost", counts as this machine once leading backslashes are
// stripped ("\\host" becomes "host"). So does the host name, whole or cut at its first dot.
bool IsLocalMachineName(LPCSTR name)
{
    if (!name)
        return true;
    std::string_view n(name);
    while (!n.empty() && n.front() == '\\')
        n.remove_prefix(1);
    if (n.empty() || n == "." || SameName(n, "localhost"))
        return true;
    // The array is zeroed and one byte is held back, so the name stays NUL-terminated even if
    // gethostname truncates it.
    char host[256] = {};
    // Failing to learn the host name makes every other name count as remote.
    if (gethostname(host, sizeof host - 1) != 0)
        return false;
    std::string_view h(host);
    return SameName(n, h) || SameName(n, h.substr(0, h.find('.')));
}

// The handle is still resolved, so a bad or deleted handle reports its own error before
// ERROR_NOT_SUPPORTED.
LONG Unsupported(HKEY key)
{
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    LONG result = Resolve(key, handle);
    return result != ERROR_SUCCESS ? result : ERROR_NOT_SUPPORTED;
}

void SetFileTime(PFILETIME out, ULONGLONG time)
{
    if (out) {
        // The 64-bit time is split into its low and high 32-bit halves.
        out->dwLowDateTime = DWORD(time);
        out->dwHighDateTime = DWORD(time >> 32);
    }
}

} // namespace

extern "C" {

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    std::vector<std::string> parts;
    LONG r = ResolveSubKey(key, subKey, handle, parts);
    if (r != ERROR_SUCCESS)
        return r == ERROR_INVALID_PARAMETER ? ERROR_FILE_NOT_FOUND : r; // too long a name is not there
    CView view = ViewOf(handle.root);
    std::vector<std::string> full = Joined(handle.path, parts);
    CMerged target;
    // Neither the options nor the access rights of the parent handle are checked; the new handle
    // simply carries the access asked for.
    r = Collect(view, full, false, target);
    if (r != ERROR_SUCCESS)
        return r;
    // When the target is missing, the handle's own key is collected again, so an error about that
    // key (such as its deletion) takes precedence over ERROR_FILE_NOT_FOUND.
    if (!target.exists) {
        CMerged own;
        r = CollectOwn(handle, view, false, own);
        return r != ERROR_SUCCESS ? r : ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle({handle.root, std::move(full), access});
    return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    // MAXIMUM_ALLOWED makes MayWrite accept every write right for this handle.
    return RegOpenKeyExA(key, subKey, 0, MAXIMUM_ALLOWED, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*className*/, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES /*security*/, PHKEY result, LPDWORD disposition)
{
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Symbolic links are not kept, so asking to create one fails before the lock is taken.
    if (options & REG_OPTION_CREATE_LINK)
        return ERROR_NOT_SUPPORTED;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    std::vector<std::string> parts;
    LONG r = ResolveSubKey(key, subKey, handle, parts);
    if (r != ERROR_SUCCESS)
        return r;
    CView view = ViewOf(handle.root);
    std::vector<std::string> full = Joined(handle.path, parts);
    CMerged existing;
    // The lookup is made before anything is created, so disposition below reflects whether the key
    // existed at the start of the call.
    r = Collect(view, full, false, existing, ECollectFor::change);
    if (r != ERROR_SUCCESS)
        return r;
    if (!existing.exists) {
        // Rights are checked only when a key must be made; opening an existing key through create
        // needs no create right.
        if (!MayWrite(handle, KEY_CREATE_SUB_KEY) || UnderHardware(view, full) || view.writeLayer < 0)
            return ERROR_ACCESS_DENIED;
        for (const std::string& part : parts) {
            if (!ValidNewKeyName(part))
                return ERROR_INVALID_PARAMETER;
        }
        // The depth limit is 512: a path of 510 parts passes, while 511 parts gives 511 + 2 > 512
        // and is refused.
        if (full.size() + 2 > kMaxKeyDepth)
            return ERROR_INVALID_PARAMETER;
        CMerged own;
        // This fails when the handle's own key is no longer there, so nothing is made below a
        // deleted key.
        r = CollectOwn(handle, view, false, own, ECollectFor::change);
        if (r != ERROR_SUCCESS)
            return r;
        // A new key goes where its nearest existing parent is kept.
        int target = view.writeLayer;
        // The walk runs from the longest proper prefix down to length 1. For a\b\c with only a\b
        // present, the layer chosen is the one keeping a\b. If no ancestor exists, or the path has
        // one part, the view's write layer is used.
        for (size_t n = full.size() - 1; n > 0; --n) {
            CMerged ancestor;
            r = Collect(view, std::vector<std::string>(full.begin(), full.begin() + long(n)), false, ancestor,
                        ECollectFor::change);
            if (r != ERROR_SUCCESS)
                return r;
            if (ancestor.exists) {
                target = TargetLayer(view, ancestor);
                break;
            }
        }
        if (target < 0)
            return ERROR_ACCESS_DENIED;
        // The callback itself changes nothing; the new key comes from ChangeKey reaching full in
        // the chosen layer.
        r = ChangeKey(view.layers[size_t(target)], full,
                      [](CRegNode&, bool&) { return LONG(ERROR_SUCCESS); });
        if (r != ERROR_SUCCESS)
            return r;
    }
    if (disposition)
        *disposition = existing.exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle({handle.root, std::move(full), access});
    return ERROR_SUCCESS;
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    // A null sub key becomes "", which passes the null check in RegCreateKeyExA and opens the
    // handle's own key.
    return RegCreateKeyExA(key, subKey ? subKey : "", 0, nullptr, 0, MAXIMUM_ALLOWED, nullptr, result,
                           nullptr);
}

LONG RegCloseKey(HKEY key)
{
    // Predefined keys are never stored as handles, so closing one always succeeds. A handle not
    // known to ForgetHandle gives ERROR_INVALID_HANDLE.
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    return ForgetHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    // Passing data without dataSize is refused here, since CopyData would otherwise report nothing
    // and copy nothing.
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CMerged merged;
    LONG r = ReadKey(key, true, merged);
    if (r != ERROR_SUCCESS)
        return r;
    // A null value name reads the default value, whose name is "".
    const CRegValue* value = merged.Value(valueName ? valueName : "");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    // The size reported includes any NULs added by Reported, so it can exceed the stored length by
    // one or two.
    return CopyData(Reported(*value), data, dataSize);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize)
{
    // Null data is accepted only with a size of zero, which stores an empty value.
    if ((!data && dataSize > 0) || dataSize > QX_REG_MAX_DATA)
        return ERROR_INVALID_PARAMETER;
    std::string_view name = valueName ? valueName : "";
    if (!ValidValueName(name))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    CView view;
    CMerged merged;
    LONG r = OpenForValueChange(key, handle, view, merged);
    if (r != ERROR_SUCCESS)
        return r;
    // TargetLayer picks the layer from where the key's merged parts are kept; a negative result
    // means no writable layer holds it.
    int target = TargetLayer(view, merged);
    if (target < 0)
        return ERROR_ACCESS_DENIED;
    // Kept as given, string types included: the bytes of a string need not be text.
    std::vector<BYTE> bytes(data, data + dataSize);
    return ChangeKey(view.layers[size_t(target)], handle.path, [&](CRegNode& node, bool& changed) {
        // The data is not checked against the type, so a REG_DWORD of three bytes is stored as
        // given. An existing value of the same name gets the new type and bytes.
        node.SetValue(name, type, std::move(bytes));
        changed = true;
        return LONG(ERROR_SUCCESS);
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    std::string_view name = valueName ? valueName : "";
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    CView view;
    CMerged merged;
    LONG r = OpenForValueChange(key, handle, view, merged);
    if (r != ERROR_SUCCESS)
        return r;
    std::vector<int> layers;
    // A value may be present in several layers of the merged key. Every one is checked for
    // writability before any removal, so a read-only layer refuses the call with nothing removed.
    for (const CPart& p : merged.parts) {
        if (p.node->FindValue(name)) {
            if (!p.writable)
                return ERROR_ACCESS_DENIED;
            layers.push_back(p.layer);
        }
    }
    if (layers.empty())
        return ERROR_FILE_NOT_FOUND;
    for (int layer : layers) {
        r = ChangeKey(view.layers[size_t(layer)], handle.path, [&](CRegNode& node, bool& changed) {
            // changed is false when the value has already gone from that layer, e.g. after the
            // files were read again.
            changed = node.RemoveValue(name);
            return LONG(ERROR_SUCCESS);
        });
        if (r != ERROR_SUCCESS)
            return r;
    }
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    std::vector<std::string> parts;
    LONG r = ResolveSubKey(key, subKey, handle, parts);
    if (r != ERROR_SUCCESS)
        return r == ERROR_INVALID_PARAMETER ? ERROR_FILE_NOT_FOUND : r;
    CView view = ViewOf(handle.root);
    std::vector<std::string> full = Joined(handle.path, parts);
    // An empty path is the predefined key itself, which cannot be deleted.
    if (full.empty())
        return ERROR_ACCESS_DENIED;
    CMerged target;
    r = Collect(view, full, false, target, ECollectFor::change);
    if (r != ERROR_SUCCESS)
        return r;
    if (!target.exists)
        return ERROR_FILE_NOT_FOUND;
    // Win32 refuses a key with sub keys with this code; RegDeleteTree removes such keys.
    if (!target.Children().empty())
        return ERROR_ACCESS_DENIED;
    // Every layer that holds the key must be writable before any layer is changed.
    for (const CPart& p : target.parts) {
        if (!p.writable)
            return ERROR_ACCESS_DENIED;
    }
    for (const CPart& p : target.parts) {
        r = ChangeParent(view.layers[size_t(p.layer)], full, [&](CRegNode& parent, bool& changed) {
            CRegNode* node = parent.Child(full.back());
            // The key already missing from this layer counts as success, since there is nothing
            // left to remove there.
            if (!node)
                return LONG(ERROR_SUCCESS);
            if (!node->m_children.empty())
                return LONG(ERROR_ACCESS_DENIED); // another process gave it a sub key meanwhile
            changed = parent.RemoveChild(full.back());
            return LONG(ERROR_SUCCESS);
        });
        if (r != ERROR_SUCCESS)
            return r;
    }
    return ERROR_SUCCESS;
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    std::vector<std::string> parts;
    LONG r = ResolveSubKey(key, subKey, handle, parts);
    if (r != ERROR_SUCCESS)
        return r == ERROR_INVALID_PARAMETER ? ERROR_FILE_NOT_FOUND : r;
    CView view = ViewOf(handle.root);
    // A null or empty sub key clears the handle's own key but keeps it, and for that the handle
    // needs KEY_SET_VALUE. A named sub key is checked only against the writability of its layers.
    const bool contentsOnly = !subKey || !*subKey;
    if (contentsOnly && !MayWrite(handle, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::vector<std::string> full = Joined(handle.path, parts);
    CMerged target;
    r = contentsOnly ? CollectOwn(handle, view, false, target, ECollectFor::change)
                     : Collect(view, full, false, target, ECollectFor::change);
    if (r != ERROR_SUCCESS)
        return r;
    if (!target.exists)
        return ERROR_FILE_NOT_FOUND;
    for (const CPart& p : target.parts) {
        if (!p.writable)
            return ERROR_ACCESS_DENIED;
    }
    for (const CPart& p : target.parts) {
        const CLayer& layer = view.layers[size_t(p.layer)];
        // A key that is only emptied, or a path naming the root itself, cannot be removed from its
        // parent. Its node in the layer's file, found under the layer's prefix, loses its values
        // and children instead.
        if (contentsOnly || full.empty()) {
            r = ChangeHiveFile(layer.file, [&](CRegNode& root, bool& changed) {
                CRegNode* node = root.Find(Joined(layer.prefix, full));
                if (node && (!node->m_values.empty() || !node->m_children.empty())) {
                    node->m_values.clear();
                    node->m_children.clear();
                    changed = true;
                }
                return LONG(ERROR_SUCCESS);
            });
        } else {
            r = ChangeParent(layer, full, [&](CRegNode& parent, bool& changed) {
                // Otherwise the key and everything below it are unlinked from their parent in each
                // layer; changed stays false where the layer no longer has it.
                changed = parent.RemoveChild(full.back());
                return LONG(ERROR_SUCCESS);
            });
        }
        if (r != ERROR_SUCCESS)
            return r;
    }
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD /*reserved*/, LPSTR className,
                   LPDWORD classSize, PFILETIME lastWriteTime)
{
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CMerged merged;
    LONG r = ReadKey(key, false, merged);
    if (r != ERROR_SUCCESS)
        return r;
    std::vector<std::string> children = merged.Children();
    // Each call merges the key afresh, so indexes refer to the children at that moment and can
    // shift if keys are added or removed between calls.
    if (index >= children.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string& child = children[index];
    r = CopyName(child, name, nameSize);
    if (r != ERROR_SUCCESS)
        return r;
    NoClassName(className, classSize);
    // The time reported is the one the merged key gives for that child.
    SetFileTime(lastWriteTime, merged.Time(&child));
    return ERROR_SUCCESS;
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize)
{
    // nameSize is passed as the address of this function's own copy, so the caller never learns
    // the length written or needed.
    return RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (!valueName || !valueNameSize || reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CMerged merged;
    LONG r = ReadKey(key, true, merged);
    if (r != ERROR_SUCCESS)
        return r;
    std::vector<const CRegValue*> values = merged.Values();
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const CRegValue& value = *values[index];
    // The name is copied before the data, so ERROR_MORE_DATA from the data still leaves the name
    // written and valueNameSize updated.
    r = CopyName(value.name, valueName, valueNameSize);
    if (r != ERROR_SUCCESS)
        return r;
    if (type)
        *type = value.type;
    return CopyData(Reported(value), data, dataSize);
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CMerged merged;
    LONG r = ReadKey(key, true, merged);
    if (r != ERROR_SUCCESS)
        return r;
    std::vector<std::string> children = merged.Children();
    std::vector<const CRegValue*> all = merged.Values();
    // The longest key and value names are counted without a NUL. The longest data is measured on
    // Reported, so it includes the NULs added to string types.
    size_t longestKey = 0, longestName = 0, longestData = 0;
    for (const std::string& c : children)
        longestKey = std::max(longestKey, c.size());
    for (const CRegValue* v : all) {
        longestName = std::max(longestName, v->name.size());
        longestData = std::max(longestData, Reported(*v).size());
    }
    NoClassName(className, classSize);
    if (subKeys)
        *subKeys = DWORD(children.size());
    if (maxSubKeyLen)
        *maxSubKeyLen = DWORD(longestKey);
    if (maxClassLen)
        *maxClassLen = 0;
    if (values)
        *values = DWORD(all.size());
    if (maxValueNameLen)
        *maxValueNameLen = DWORD(longestName);
    if (maxValueLen)
        *maxValueLen = DWORD(longestData);
    if (securityDescriptorSize)
        *securityDescriptorSize = 0;
    SetFileTime(lastWriteTime, merged.Time());
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key)
{
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CKeyHandle handle;
    // Only the handle is resolved, so the result is Resolve's: success for a live key, otherwise
    // its error.
    return Resolve(key, handle);
}

LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Only HKEY_LOCAL_MACHINE and HKEY_USERS may be connected.
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS)
        return ERROR_INVALID_HANDLE;
    if (!IsLocalMachineName(machineName))
        return ERROR_NOT_SUPPORTED;
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegSaveKeyA(HKEY key, LPCSTR, LPSECURITY_ATTRIBUTES)
{
    // These calls resolve the handle and, when it is sound, return ERROR_NOT_SUPPORTED. None of
    // them looks at its other arguments.
    return Unsupported(key);
}

LONG RegRestoreKeyA(HKEY key, LPCSTR, DWORD)
{
    return Unsupported(key);
}

LONG RegLoadKeyA(HKEY key, LPCSTR, LPCSTR)
{
    return Unsupported(key);
}

LONG RegUnLoadKeyA(HKEY key, LPCSTR)
{
    return Unsupported(key);
}

LONG RegReplaceKeyA(HKEY key, LPCSTR, LPCSTR, LPCSTR)
{
    return Unsupported(key);
}

LONG RegNotifyChangeKeyValue(HKEY key, BOOL, DWORD, HANDLE, BOOL)
{
    return Unsupported(key);
}

LONG RegGetKeySecurity(HKEY key, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, LPDWORD)
{
    return Unsupported(key);
}

LONG RegSetKeySecurity(HKEY key, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR)
{
    return Unsupported(key);
}

} // extern "C"
