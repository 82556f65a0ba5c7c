// The component's texts and their language.
#include "intlmodule.h"

#include "language.h"

#include "base/trace.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <strings.h>

namespace durnok {

namespace {

std::string ModuleFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // Without a slash the folder is ".", unlike FolderOf in fileversion.cpp, which gives an empty
    // string.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string TitleOf(const std::string& path)
{
    // The INI file and the bundles are all named after this title.
    return std::string(static_cast<LPCSTR>(GetLanguageModuleTitle(path.c_str())));
}

std::string Trimmed(std::string_view text)
{
    // Only spaces and tabs are trimmed; e.g. " a b\t" gives "a b".
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The INI file is a few lines written by hand; anything larger is not it.
constexpr size_t kMaxIniFile = 64 * 1024;

std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        // At most kMaxIniFile bytes are read, then the text is cut to what was read; a missing
        // file gives empty text and so the default language.
        text.resize(kMaxIniFile);
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fclose(file);
    }
    return text;
}

bool IsBundleName(const std::string& name, const std::string& title)
{
    // <title> then three letters then ".xml".
    if (name.size() != title.size() + 7 || name.compare(0, title.size(), title) != 0 ||
        name.compare(title.size() + 3, 4, ".xml") != 0)
        return false;
    // With title "durnok", "durnokFRA.xml" has 6 + 7 = 13 characters and letters FRA, so it is
    // accepted.
    return std::all_of(name.begin() + long(title.size()), name.begin() + long(title.size()) + 3,
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

} // namespace

std::string ReadIniValue(std::string_view text, std::string_view section, std::string_view key)
{
    // A leading UTF-8 byte order mark is skipped so the first line still matches.
    if (text.substr(0, 3) == std::string_view("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    bool inSection = false;
    while (!text.empty()) {
        // A last line without a newline is taken whole, and the min below keeps remove_prefix from
        // stepping past the end.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string line = Trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        // Trimming runs again after the CR is dropped; e.g. "Language = FRA \r" becomes "Language
        // = FRA".
        if (!line.empty() && line.back() == '\r')
            line = Trimmed(line.substr(0, line.size() - 1));
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // An unclosed "[General" still gives the name "General".
            const std::string name = Trimmed(
                std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Lengths are compared first because strncasecmp compares only name.size() characters;
            // any later header turns inSection off, so keys are found only in their own section.
            inSection =
                name.size() == section.size() && strncasecmp(name.c_str(), section.data(), name.size()) == 0;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        // The split is at the first "=", so a value may itself contain "=".
        const std::string name = Trimmed(std::string_view(line).substr(0, equals));
        if (name.size() == key.size() && strncasecmp(name.c_str(), key.data(), name.size()) == 0)
            return Trimmed(std::string_view(line).substr(equals + 1));
    }
    return {};
}

CInternationalComModule::CInternationalComModule(std::string modulePath) : m_modulePath(std::move(modulePath))
{
}

CInternationalComModule::~CInternationalComModule() = default;

std::string CInternationalComModule::GetIniPath() const
{
    return ModuleFolderOf(m_modulePath) + "/" + TitleOf(m_modulePath) + ".ini";
}

std::string CInternationalComModule::ReadLanguageSetting()
{
    std::string language = ReadIniValue(ReadSmallFile(GetIniPath()), "General", "Language");
    if (language.empty())
        language = "ENU";
    return language.substr(0, kMaxLanguageText);
}

void CInternationalComModule::LoadStringTables()
{
    if (m_tablesLoaded)
        return;
    // The flag is set before loading, so a folder without bundles is not scanned again on every
    // lookup.
    m_tablesLoaded = true;
    const std::string folder = ModuleFolderOf(m_modulePath);
    const std::string title = TitleOf(m_modulePath);
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (IsBundleName(entry->d_name, title))
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    // In name order, so that every machine reads them alike; an id given twice keeps the first.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        SLanguageBundle bundle;
        CString error;
        const std::string path = folder + "/" + name;
        // A bundle that fails is traced and skipped; the others are still used.
        if (LoadLanguageBundle(path.c_str(), bundle, error))
            m_tables.push_back(bundle.strings);
        else
            Trace("durnok", "language bundle %s not read: %s", path.c_str(), error.GetString());
    }
}

bool CInternationalComModule::LoadRawString(UINT id, std::string& text)
{
    LoadStringTables();
    // Tables are searched in name order, and the first that holds the id wins.
    for (const auto& table : m_tables) {
        if (const CString* found = table->Find(id)) {
            text = static_cast<LPCSTR>(*found);
            return true;
        }
    }
    text.clear();
    return false;
}

void CInternationalComModule::SelectLanguage(std::string_view language)
{
    m_language = std::string(language.substr(0, kMaxLanguageText));
    // Reset first, so a language with no block falls back to block 0.
    m_offset = 0;
    // Ids are 16-bit: the blocks end there at the latest.
    for (UINT id = 0; id <= 0xFFFF; id += kLanguageBlock) {
        std::string code;
        // The scan stops at the first block without a string, so blocks must follow each other;
        // e.g. with "ENU" at 0 and "FRA" at 1000, "fra" matches at 1000 without regard to case and
        // the offset becomes 1000.
        if (!LoadRawString(id, code))
            break;
        code = code.substr(0, 3);
        if (strcasecmp(code.c_str(), m_language.c_str()) == 0) {
            m_offset = id;
            break;
        }
    }
}

void CInternationalComModule::EnsureInitialised()
{
    if (m_initialised)
        return;
    // Set before SelectLanguage runs, which reads strings but never comes back here.
    m_initialised = true;
    SelectLanguage(ReadLanguageSetting());
}

bool CInternationalComModule::LoadString(UINT id, std::string& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    EnsureInitialised();
    // e.g. id 2 with offset 1000 looks up 1002, and if that is missing the English id 2; with
    // offset 0 the second lookup would repeat the first.
    if (LoadRawString(id + m_offset, text))
        return true;
    return m_offset != 0 && LoadRawString(id, text);
}

void CInternationalComModule::SetLanguage(std::string_view language)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Initialised first, so that the INI file read later cannot take the caller's choice back.
    EnsureInitialised();
    SelectLanguage(language);
}

std::string CInternationalComModule::GetLanguage()
{
    std::lock_guard<std::mutex> guard(m_lock);
    EnsureInitialised();
    return m_language;
}

UINT CInternationalComModule::GetBlockOffset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    EnsureInitialised();
    return m_offset;
}

std::string FormatText(std::string_view templateText, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto next = args.begin();
    // e.g. "%s of %s%%" with only "A" gives "A of %"; a "%" before any other character, or at the
    // end, is copied as it stands.
    for (size_t at = 0; at < templateText.size(); ++at) {
        const char c = templateText[at];
        if (c == '%' && at + 1 < templateText.size() && templateText[at + 1] == 's') {
            if (next != args.end())
                out += *next++;
            ++at;
        } else if (c == '%' && at + 1 < templateText.size() && templateText[at + 1] == '%') {
            out += '%';
            ++at;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace durnok
