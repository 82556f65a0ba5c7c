// Resource strings: every user-interface text is fetched by a numeric identifier, first from
// the module's language bundle (chosen by LoadLanguageDll), then from the strings the module
// carries itself, then from this library's own. A missing string is "??", never an exception.
#ifndef QX_UTIL_RESSTRING_H
#define QX_UTIL_RESSTRING_H

#include "archive/cstring.h"
#include "format.h"

#include <memory>
#include <unordered_map>

// Strings of this library that callers format.
enum : UINT {
    IDS_QM_LAST_ERROR = 31014,       // %1 system text, %2 error code
    IDS_QM_RESOURCE_FAILURE = 31016, // %1 framework text, %2 source file name, %3 line
    IDS_QM_RESTART = 28656,          // "Please restart %s." (printf form: the application name)
    AFX_IDS_RESOURCE_EXCEPTION = 61474,
};

// One entry of a table of strings compiled into a module.
struct SResourceString
{
    UINT id;
    const char* text;
};

// The strings of one language bundle, by identifier.
class CResourceStringTable
{
public:
    // False when the identifier is already there (the first text is kept).
    bool Add(UINT id, CString text) { return m_strings.emplace(id, std::move(text)).second; }
    const CString* Find(UINT id) const
    {
        auto it = m_strings.find(id);
        return it == m_strings.end() ? nullptr : &it->second;
    }
    size_t GetCount() const { return m_strings.size(); }

private:
    std::unordered_map<UINT, CString> m_strings;
};

// Makes a bundle's strings the module's current ones (null: none). Called once at start by
// LoadLanguageDll; safe against readers on other threads.
void SetResourceStringTable(std::shared_ptr<const CResourceStringTable> table);
// The module's own strings, looked up when the bundle lacks one. The table must outlive its use
// (a static array of the module).
void SetBuiltinResourceStrings(const SResourceString* table, size_t count);

// The string of an identifier. FALSE, the text "??" and one trace line when no table has it.
// The thread's last error is the same after the call as before it, so that a caller can load a
// text between a failing call and ThrowWin32Exception.
BOOL LoadResourceString(UINT id, CString& text);
// The string of an identifier, "??" when missing.
CString MakeResourceString(UINT id);

// The string of an identifier formatted as a message template; the empty text when the
// string is missing (its "??" is not formatted).
CString FormatResourceStringV(UINT id, const CMessageArg* args, int count);
template <class... Args> CString FormatResourceString(UINT id, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return FormatResourceStringV(id, nullptr, 0);
    } else {
        const CMessageArg list[] = {CMessageArg(args)...};
        return FormatResourceStringV(id, list, int(sizeof...(Args)));
    }
}

// The name later callers use for the same: a message template given by its string identifier.
template <class... Args> CString FormatResourceMessage(UINT id, const Args&... args)
{
    return FormatResourceString(id, args...);
}

// The system's text of a Win32 code (or of an HRESULT that carries one); "??" when there is none.
CString GetSystemMessageText(DWORD code);
// String 31014 formatted with the system text of the thread's last error and the code.
CString FormatLastErrorText();
// The same for a given code.
CString FormatErrorCodeText(DWORD code);

#endif
