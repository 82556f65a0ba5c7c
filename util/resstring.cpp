/*
 * Looks up user-interface texts by numeric identifier in three sources, in order: the shared
 * bundle table, the module's own array, then the fixed library array. The first two sit in one
 * function-local static guarded by a mutex. The two setters replace them, and LoadResourceString
 * reads them under that same lock. Formatting builds on the lookup. The error-text helpers combine
 * a code's system message with the library's IDS_QM_LAST_ERROR template.
 */
#include "resstring.h"

#include "base/lasterror.h"
#include "base/sysmessage.h"
#include "base/textorigin.h"
#include "base/trace.h"
#include "com/hresult.h"

#include <mutex>

namespace {

constexpr char kResourceTraceCategory[] = "util";

// This library's own texts: what a module without any bundle still shows.
constexpr SResourceString kLibraryStrings[] = {
    {IDS_QM_LAST_ERROR, "%1 (error %2!u!)"},
    {IDS_QM_RESOURCE_FAILURE, "%1 (%2, line %3!d!)"},
    {IDS_QM_RESTART, "Please restart %s."},
    {AFX_IDS_RESOURCE_EXCEPTION, "A resource needed by the program is not available."},
};

// Module-wide: this library is linked statically, so each module has its own.
struct SStringSources
{
    // Guards both bundle and builtin, so a lookup never sees a table half-replaced by a setter on
    // another thread.
    std::mutex lock;
    std::shared_ptr<const CResourceStringTable> bundle;
    const SResourceString* builtin = nullptr;
    size_t builtinCount = 0;
};

// A function-local static is built on first use, so a setter or lookup that runs during other
// static initialization still finds a constructed mutex.
SStringSources& Sources()
{
    static SStringSources sources;
    return sources;
}

const char* FindIn(const SResourceString* table, size_t count, UINT id)
{
    for (size_t i = 0; i < count; ++i) {
        // An entry whose text is null is skipped, so the search falls through to later entries and
        // then to the next source. A null table with count 0 simply finds nothing.
        if (table[i].id == id && table[i].text)
            return table[i].text;
    }
    return nullptr;
}

} // namespace

void SetResourceStringTable(std::shared_ptr<const CResourceStringTable> table)
{
    SStringSources& sources = Sources();
    std::lock_guard<std::mutex> guard(sources.lock);
    sources.bundle = std::move(table);
}

void SetBuiltinResourceStrings(const SResourceString* table, size_t count)
{
    SStringSources& sources = Sources();
    std::lock_guard<std::mutex> guard(sources.lock);
    sources.builtin = table;
    // A null table forces the count to zero, so FindIn never indexes through a null pointer
    // whatever count was passed.
    sources.builtinCount = table ? count : 0;
}

BOOL LoadResourceString(UINT id, CString& text)
{
    // The keeper holds the thread's last error across the tracing and string work below.
    LastErrorKeeper keepLastError;
    SStringSources& sources = Sources();
    {
        std::lock_guard<std::mutex> guard(sources.lock);
        if (sources.bundle) {
            // The bundle's string is copied while the lock is held, so a concurrent
            // SetResourceStringTable cannot drop the table in the middle of the copy.
            if (const CString* found = sources.bundle->Find(id)) {
                text = *found;
                NoteResourceText(id, text.GetString());
                return TRUE;
            }
        }
        if (const char* found = FindIn(sources.builtin, sources.builtinCount, id)) {
            text = found;
            NoteResourceText(id, found);
            return TRUE;
        }
    }
    // The library array is constant, so it is searched after the lock is released. Its hits are
    // not passed to NoteResourceText.
    if (const char* found = FindIn(kLibraryStrings, std::size(kLibraryStrings), id)) {
        text = found;
        return TRUE;
    }
    Trace(kResourceTraceCategory, "QMUtilities: unknown resource string id : %u", id);
    text = "??";
    return FALSE;
}

CString MakeResourceString(UINT id)
{
    CString text;
    LoadResourceString(id, text);
    return text;
}

CString FormatResourceStringV(UINT id, const CMessageArg* args, int count)
{
    CString messageTemplate;
    if (!LoadResourceString(id, messageTemplate))
        return CString();
    CString text = FormatMessageStringV(messageTemplate, args, count);
    // NoteResourceText is called again here, with the formatted result under the same identifier.
    // LoadResourceString already passed it the raw template.
    NoteResourceText(id, text.GetString());
    return text;
}

CString GetSystemMessageText(DWORD code)
{
    LastErrorKeeper keepLastError;
    if (const char* text = SystemMessageText(code))
        return CString(text);
    // An HRESULT made from a Win32 code has that code's text.
    HRESULT hr = HRESULT(code);
    // Example: HRESULT_FROM_WIN32(5) is 0x80070005. It has the failure bit set and facility
    // FACILITY_WIN32, so HRESULT_CODE yields 5 and that code's text is looked up.
    if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        if (const char* text = SystemMessageText(DWORD(HRESULT_CODE(hr))))
            return CString(text);
    }
    return CString("??");
}

CString FormatErrorCodeText(DWORD code)
{
    // With the library template "%1 (error %2!u!)", code 5 gives the system text followed by "
    // (error 5)".
    return FormatResourceString(IDS_QM_LAST_ERROR, GetSystemMessageText(code), code);
}

CString FormatLastErrorText()
{
    return FormatErrorCodeText(GetLastError());
}
