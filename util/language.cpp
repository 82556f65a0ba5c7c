/*
 * Picks and loads the XML language bundle of the module that links this library, and keeps the
 * result in one process-wide state. A bundle is read with a size limit, parsed, and its <strings>
 * entries become a shared string table; ChooseLanguageBundle tries the asked language, then
 * English, then any bundle of the module's title in name order. LoadLanguageDll installs the
 * chosen table, records language, path and failure message under the state's lock, and finds a
 * help file beside the bundle. The profile key that holds the stored language depends on
 * SetLanguageProfile, so that call must come before GetLanguageId, SetLanguageId or
 * LoadLanguageDll to take effect.
 */
#include "language.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "format.h"
#include "kernel/process.h"
#include "registry/registry.h"
#include "xml.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLanguageTraceCategory[] = "util";
constexpr char kBundleExtension[] = ".xml";
constexpr char kDefaultRegistryKey[] = "Quillmark";
constexpr char kLanguageValue[] = "LanguageId";
constexpr char kNoBundleMessage[] =
    "A serious problem occured :\n%1 cannot start because no language DLL could be "
    "found.\n\nPlease reinstall %2.\n";

// Every field here is read and written only while holding lock, so a reader never sees one load's
// language with another load's path.
struct SLanguageState
{
    std::mutex lock;
    LANGID language = 0;
    CString abbreviation;
    CString bundlePath;
    CString helpFile;
    CString message;
    // SetLanguageProfile puts this default back when it is given a null or empty key.
    CString registryKey = kDefaultRegistryKey;
    CString applicationName; // empty: the module's title
};

SLanguageState& State()
{
    // A function-local static is built on first use, and that first use is thread-safe, so no
    // caller depends on the order in which static objects are initialized.
    static SLanguageState state;
    return state;
}

// A copy of one field, taken under the state's lock so that a concurrent load is never half seen.
template <class T> T LockedCopy(T SLanguageState::*field)
{
    SLanguageState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.*field;
}

// This library is linked into the module, so its own code lies in the module's file.
CString ThisModulePath()
{
    char path[4096];
    DWORD length =
        GetModuleFileNameA(ModuleOfAddress(reinterpret_cast<const void*>(&State)), path, sizeof path);
    // A length that fills the buffer may mean the path was cut, so it is treated like a failure
    // and gives an empty path.
    if (length == 0 || length >= sizeof path)
        return CString();
    return CString(path, int(length));
}

CString FolderOf(const CString& path)
{
    int slash = path.ReverseFind('/');
    // "/usr/lib/libx.so" gives "/usr/lib", "/libx.so" gives "/", and "libx.so" gives ".".
    return slash < 0 ? CString(".") : (slash == 0 ? CString("/") : path.Left(slash));
}

CString JoinPath(const CString& folder, const CString& name)
{
    // No separator is doubled: "/" joined with "a" gives "/a", and an empty folder gives the bare
    // name.
    if (folder.IsEmpty() || folder == "/")
        return folder + name;
    return folder + "/" + name;
}

bool IsRegularFile(const char* path)
{
    struct stat info
    {
    };
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool ReadSmallFile(const char* path, std::string& content, CString& error)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    struct stat info
    {
    };
    // The check runs on the descriptor that was opened, so the size and type tested belong to the
    // file that is actually read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error = "not a file";
        return false;
    }
    if (info.st_size > kMaxLanguageBundleSize) {
        close(fd);
        error = "file too large";
        return false;
    }
    content.clear();
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried and is not an error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        content.append(buffer, size_t(got));
        // The file may grow while it is read: the limit holds all the same.
        if (content.size() > size_t(kMaxLanguageBundleSize)) {
            close(fd);
            error = "file too large";
            return false;
        }
    }
    close(fd);
    return true;
}

// A decimal number or a 0x hexadecimal one, within 0..limit.
bool ParseNumber(const CString& text, unsigned long limit, unsigned long& value)
{
    // No sign is accepted. "0x" alone has no more than two characters, so it is read as decimal
    // and fails at the 'x'; "0x1A" gives 26; an empty text fails.
    std::string s = CString(text).Trim().Str();
    int base = 10;
    size_t pos = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        pos = 2;
    }
    if (pos >= s.size())
        return false;
    value = 0;
    for (; pos < s.size(); ++pos) {
        char c = s[pos];
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0)
            return false;
        value = value * unsigned(base) + unsigned(digit);
        // Checking after every digit keeps value at most limit times 16 plus 15, so it cannot
        // overflow for the limits used here (0xFFFF).
        if (value > limit)
            return false;
    }
    return true;
}

// Line ends of a bundle edited anywhere mean "\n" in a string.
CString NormalizeLineEnds(const CString& text)
{
    // Both CR LF and a lone CR become LF: "a\r\nb\rc" becomes "a\nb\nc".
    std::string out;
    const std::string& in = text.Str();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += '\n';
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else {
            out += in[i];
        }
    }
    return CString(std::move(out));
}

LANGID BundleLanguage(MarkupDocument& document)
{
    unsigned long value = 0;
    // This reads the current element, which after ParseBundleDocument is <resources>. A missing
    // attribute, a bad one or one above 0xFFFF gives 0.
    CString text = document.GetAttributeValue(document.GetElementIndex(), "language");
    return ParseNumber(text, 0xFFFF, value) ? LANGID(value) : LANGID(0);
}

bool ParseBundleDocument(std::string content, MarkupDocument& document, CString& error)
{
    // A UTF-8 byte order mark is dropped; a text shorter than three bytes just compares unequal.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);
    if (!document.SetDocument(content.c_str())) {
        // The parser gives no reason for an empty text, so the error is filled in here.
        error = document.GetError().IsEmpty() ? CString("empty file") : document.GetError();
        return false;
    }
    if (!document.FindElement("resources")) {
        error = "not a language bundle (no <resources> element)";
        return false;
    }
    return true;
}

bool ReadBundleDocument(LPCSTR path, MarkupDocument& document, CString& error)
{
    std::string content;
    if (!path || !ReadSmallFile(path, content, error))
        return false;
    return ParseBundleDocument(std::move(content), document, error);
}

// A bundle of the module found by the search: the title, three letters, the extension.
bool IsBundleName(const std::string& name, const std::string& title)
{
    size_t extension = strlen(kBundleExtension);
    // For title "viewer", "viewerENU.xml" passes because its length is 6 + 3 + 4; "viewer1.xml"
    // and "viewerEN.xml" fail.
    if (name.size() != title.size() + 3 + extension || name.compare(0, title.size(), title) != 0 ||
        name.compare(name.size() - extension, extension, kBundleExtension) != 0)
        return false;
    for (size_t i = title.size(); i < title.size() + 3; ++i) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// The bundles of a module's title in its folder, in name order (the directory's own order
// would make the choice differ between machines).
std::vector<std::string> FindBundles(const CString& folder, const CString& title)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, which callers treat as no bundles.
    DIR* dir = opendir(folder);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (IsBundleName(entry->d_name, title.Str()))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool TryBundle(const CString& path, SLanguageBundle& bundle)
{
    struct stat info
    {
    };
    // Only a missing file is skipped silently; any other stat failure still goes to the load,
    // which reports its own reason.
    if (stat(path, &info) != 0 && errno == ENOENT)
        return false; // an absent candidate is the normal case
    CString error;
    if (LoadLanguageBundle(path, bundle, error))
        return true;
    Trace(kLanguageTraceCategory, "QMUtilities: language bundle %s not loaded: %s", path.GetString(),
          error.GetString());
    return false;
}

BOOL ReadBundleStrings(MarkupDocument& document, LPCSTR path, SLanguageBundle& bundle)
{
    // The fields are set before the strings are read, and a new table is made, so nothing from an
    // earlier candidate carries over. A <resources> element with no strings still counts as
    // loaded.
    bundle.language = BundleLanguage(document);
    bundle.path = path;
    bundle.strings = std::make_shared<CResourceStringTable>();
    while (document.FindChildElement("strings")) {
        document.EnterElement();
        while (document.FindChildElement("string")) {
            // FindChildElement does not enter the child, so the child's index is what reaches its
            // id and text.
            int child = document.GetChildIndex();
            CString idText = document.GetAttributeValue(child, "id");
            unsigned long id = 0;
            if (!ParseNumber(idText, 0xFFFF, id)) {
                Trace(kLanguageTraceCategory, "QMUtilities: %s: string with a bad id \"%s\" skipped", path,
                      idText.Left(32).GetString());
                continue;
            }
            // Add refusing an id means the id is already present; the first text stays.
            if (!bundle.strings->Add(UINT(id), NormalizeLineEnds(document.GetElementData(child))))
                Trace(kLanguageTraceCategory, "QMUtilities: %s: string id %lu given twice, the first kept", path, id);
        }
        document.LeaveElement();
    }
    return TRUE;
}

} // namespace

BOOL LoadLanguageBundle(LPCSTR path, SLanguageBundle& bundle, CString& error)
{
    MarkupDocument document;
    if (!ReadBundleDocument(path, document, error))
        return FALSE;
    return ReadBundleStrings(document, path, bundle);
}

BOOL ParseLanguageBundle(LPCSTR text, SLanguageBundle& bundle, CString& error)
{
    if (!text) {
        error = "no text";
        return FALSE;
    }
    // The scan stops one byte past the limit, so a huge text is not walked to its end just to be
    // refused.
    const size_t length = strnlen(text, size_t(kMaxLanguageBundleSize) + 1);
    if (length > size_t(kMaxLanguageBundleSize)) {
        error = "too big";
        return FALSE;
    }
    MarkupDocument document;
    if (!ParseBundleDocument(std::string(text, length), document, error))
        return FALSE;
    // A bundle parsed from text has an empty path, so no help file is ever derived from it.
    return ReadBundleStrings(document, "", bundle);
}

CString GetLanguageModuleTitle(LPCSTR modulePath)
{
    CString name(modulePath);
    int slash = name.ReverseFind('/');
    if (slash >= 0)
        name = name.Mid(slash + 1);
    // "/opt/q/libviewer.so.1" gives "libviewer" and then "viewer"; "viewer.bin" gives "viewer". A
    // name that is exactly "lib" before ".so" keeps "lib", and a leading dot does not count as an
    // extension.
    int so = name.Find(".so");
    if (so > 0 && (so + 3 == name.GetLength() || name[so + 3] == '.')) {
        name = name.Left(so);
        if (name.GetLength() > 3 && name.Left(3) == "lib")
            name = name.Mid(3);
        return name;
    }
    int dot = name.ReverseFind('.');
    return dot > 0 ? name.Left(dot) : name;
}

SLanguageChoice ChooseLanguageBundle(LPCSTR modulePath, int languageId)
{
    LastErrorKeeper keepLastError;
    SLanguageChoice choice;
    CString folder = FolderOf(CString(modulePath));
    CString title = GetLanguageModuleTitle(modulePath);
    CString base = JoinPath(folder, title);

    // The order is the argument, then the stored profile value, then the user's interface
    // language; -1 at each step means no choice.
    long chosen = languageId;
    if (chosen == -1)
        chosen = GetLanguageId();
    if (chosen == -1)
        chosen = (GetUserDefaultUILanguage() & 0x3FF) | 0x400;
    // An id the table does not know (a damaged profile value among them) means English.
    const SLocaleInfo* info = chosen >= 0 && chosen <= 0xFFFF ? FindLocale(LANGID(chosen)) : nullptr;
    if (!info) {
        chosen = kLanguageEnglishUS;
        info = FindLocale(kLanguageEnglishUS);
    }

    SLanguageBundle bundle;
    // The lambda captures bundle by reference, so it copies whatever the last successful TryBundle
    // left in it.
    auto accept = [&](LANGID language, const CString& abbreviation) {
        choice.loaded = TRUE;
        choice.language = language;
        choice.abbreviation = abbreviation;
        choice.bundlePath = bundle.path;
        choice.strings = bundle.strings;
        return choice;
    };

    if (TryBundle(base + info->abbreviation + kBundleExtension, bundle))
        return accept(LANGID(chosen), info->abbreviation);
    if (chosen != kLanguageEnglishUS) {
        info = FindLocale(kLanguageEnglishUS);
        if (TryBundle(base + info->abbreviation + kBundleExtension, bundle))
            return accept(kLanguageEnglishUS, info->abbreviation);
    }
    // The language of a bundle found this way comes from its own attribute, not from its file
    // name.
    for (const std::string& name : FindBundles(folder, title)) {
        if (TryBundle(JoinPath(folder, CString(name)), bundle))
            return accept(bundle.language, GetLanguageAbbreviation(bundle.language));
    }
    // Nothing is accepted on this path, so the choice carries this message with the module title
    // in both places.
    choice.message = FormatMessageString(kNoBundleMessage, title, title);
    return choice;
}

void SetLanguageProfile(LPCSTR registryKey, LPCSTR applicationName)
{
    SLanguageState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.registryKey = registryKey && *registryKey ? registryKey : kDefaultRegistryKey;
    // A null application name is stored as empty, which GetLanguageProfileKey turns into the
    // module title at each call.
    state.applicationName = applicationName ? applicationName : "";
}

CString GetLanguageProfileKey()
{
    CString registryKey;
    CString application;
    {
        SLanguageState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        registryKey = state.registryKey;
        application = state.applicationName;
    }
    if (application.IsEmpty())
        application = GetLanguageModuleTitle(ThisModulePath());
    // For example "Software\\Quillmark\\viewer".
    return "Software\\" + registryKey + "\\" + application;
}

int GetLanguageId()
{
    LastErrorKeeper keepLastError;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, GetLanguageProfileKey(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG result =
        RegQueryValueExA(key, kLanguageValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A missing key or value, another type, or another size all give -1, the same as no stored
    // choice.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return -1;
    // The DWORD is read back as signed, so a stored 0xFFFFFFFF gives -1 and counts as no choice.
    return int(int32_t(value));
}

BOOL SetLanguageId(int languageId)
{
    LastErrorKeeper keepLastError;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, GetLanguageProfileKey(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    // A negative id is stored as its two's complement, so storing -1 clears the choice for
    // GetLanguageId.
    DWORD value = DWORD(languageId);
    LONG result = RegSetValueExA(key, kLanguageValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

LANGID GetLanguageOfFile(LPCSTR path, CString& abbreviation)
{
    // Emptied first, so every failure answers 0 with an empty abbreviation.
    abbreviation.Empty();
    MarkupDocument document;
    CString error;
    if (!ReadBundleDocument(path, document, error))
        return 0;
    LANGID language = BundleLanguage(document);
    abbreviation = GetLanguageAbbreviation(language);
    return language;
}

BOOL SetHelpFileFromDll(LPCSTR path)
{
    CString help(path);
    int slash = help.ReverseFind('/');
    int dot = help.ReverseFind('.');
    // The name needs an extension and must not begin with a dot: "/a/x.xml" gives "/a/x.hlp",
    // while "/a/.x" is refused.
    if (dot <= slash + 1)
        return FALSE;
    help = help.Left(dot) + ".hlp";
    if (!IsRegularFile(help))
        return FALSE;
    SLanguageState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.helpFile = help;
    return TRUE;
}

CString MakeLanguageFileName(LPCSTR fileName, BOOL withLanguage)
{
    CString name(fileName);
    if (withLanguage) {
        CString abbreviation = GetCurrentLanguageAbbreviation();
        int dot = name.ReverseFind('.');
        // "help.chm" with "ENU" gives "helpENU.chm"; a name without a dot gets the abbreviation in
        // front.
        name.Insert(dot < 0 ? 0 : dot, abbreviation);
    }
    return JoinPath(FolderOf(ThisModulePath()), name);
}

void ListLanguageBundles(LPCSTR modulePath, std::vector<SLanguageEntry>& list)
{
    CString folder = FolderOf(CString(modulePath));
    CString title = GetLanguageModuleTitle(modulePath);
    for (const std::string& name : FindBundles(folder, title)) {
        CString abbreviation;
        LANGID language = GetLanguageOfFile(JoinPath(folder, CString(name)), abbreviation);
        CString nativeName = GetLanguageNativeName(language);
        // Files whose language is 0 or has no native name are left out; the list is appended to,
        // never cleared.
        if (language != 0 && !nativeName.IsEmpty())
            list.push_back(SLanguageEntry{nativeName, language});
    }
}

void ListLanguageDlls(std::vector<SLanguageEntry>& list)
{
    ListLanguageBundles(ThisModulePath(), list);
}

namespace {
// Atomic, so a handler set on one thread is seen by a load on another without taking the state's
// lock.
std::atomic<LanguageLoadFailureHandler> g_loadFailureHandler{nullptr};
}

void SetLanguageLoadFailureHandler(LanguageLoadFailureHandler handler)
{
    g_loadFailureHandler = handler;
}

BOOL LoadLanguageDll(int languageId)
{
    LastErrorKeeper keepLastError;
    SLanguageChoice choice = ChooseLanguageBundle(ThisModulePath(), languageId);
    // The table the choice holds is installed even when nothing loaded, and the state is updated
    // before the handler runs, so the handler can read GetLanguageLoadMessage.
    SetResourceStringTable(choice.strings);
    {
        SLanguageState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        state.language = choice.language;
        state.abbreviation = choice.abbreviation;
        state.bundlePath = choice.bundlePath;
        state.message = choice.message;
    }
    if (!choice.loaded) {
        Trace(kLanguageTraceCategory, "QMUtilities: %s", choice.message.GetString());
        if (LanguageLoadFailureHandler handler = g_loadFailureHandler.load())
            handler(choice.message);
        return FALSE;
    }
    // When no help file is found beside the bundle, the help path set earlier stays.
    SetHelpFileFromDll(choice.bundlePath);
    return TRUE;
}

LANGID GetCurrentLanguageId()
{
    // Each getter returns a copy taken under the lock, never a reference into the shared state.
    return LockedCopy(&SLanguageState::language);
}

CString GetCurrentLanguageAbbreviation()
{
    return LockedCopy(&SLanguageState::abbreviation);
}

CString GetCurrentLanguageBundle()
{
    return LockedCopy(&SLanguageState::bundlePath);
}

CString GetHelpFilePath()
{
    return LockedCopy(&SLanguageState::helpFile);
}

CString GetLanguageLoadMessage()
{
    return LockedCopy(&SLanguageState::message);
}
