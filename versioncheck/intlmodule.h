// The component's texts and their language, shared by all objects of the loaded library.
//
// The texts are one string table in blocks of 1000 ids, one block per language, whose first
// string is the block's three-letter language code: 0 "ENU", 1000 "FRA", ... The table comes
// from the language bundles beside the library (durnokENU.xml holds ids 0-999, durnokFRA.xml
// 1000-1999; any "durnok???.xml" is read, so a language is added by adding a file). The
// language is the "Language" key of section [General] in durnok.ini beside the library
// ("ENU" without one), until a caller sets one.
#ifndef QX_DURNOK_INTLMODULE_H
#define QX_DURNOK_INTLMODULE_H

#include "base/wintypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CResourceStringTable;

namespace durnok {

// Ids of the texts, in the English block.
enum : UINT {
    IDS_LANGUAGE = 0,        // the block's language code
    IDS_CONNECT_FAILED = 1,  // "%s": the update address
    IDS_BROWSER_FAILED = 2,  //
    IDS_UPDATE_REDIRECT = 3, // "%s" product, "%s" required version; with an update page
    IDS_UPDATE_CONTACT = 4,  // the same, without an update page
    IDS_PROJNAME = 100,      // the component's name
};

constexpr size_t kMaxLanguageText = 4;
constexpr UINT kLanguageBlock = 1000;

class CInternationalComModule
{
public:
    // modulePath: the library's own file; its folder holds the bundles and the INI file.
    explicit CInternationalComModule(std::string modulePath);
    virtual ~CInternationalComModule();
    CInternationalComModule(const CInternationalComModule&) = delete;
    CInternationalComModule& operator=(const CInternationalComModule&) = delete;

    // The INI file: the library's title with the extension ini, beside it.
    std::string GetIniPath() const;
    // The text of the id in the current language, else the English one; false when neither
    // exists (text empty).
    bool LoadString(UINT id, std::string& text);
    // Makes the language current (its first four characters) at once.
    void SetLanguage(std::string_view language);
    std::string GetLanguage();
    UINT GetBlockOffset();

protected:
    // [General] Language= of the INI file, "ENU" when it has none, at most four characters.
    virtual std::string ReadLanguageSetting();

private:
    void EnsureInitialised();
    void SelectLanguage(std::string_view language);
    bool LoadRawString(UINT id, std::string& text);
    void LoadStringTables();

    std::mutex m_lock;
    const std::string m_modulePath;
    std::string m_language;
    UINT m_offset = 0;
    bool m_initialised = false;
    bool m_tablesLoaded = false;
    std::vector<std::shared_ptr<CResourceStringTable>> m_tables;
};

// The value of a key in a section of an INI text (both without case; ";" and "#" begin
// comments; LF or CR LF line ends); empty when it is not there.
std::string ReadIniValue(std::string_view text, std::string_view section, std::string_view key);

// "%s" of the template replaced by the arguments in order ("%%" is "%"); no other conversion
// exists, so a text from a bundle can never read what it was not given. Missing arguments
// are empty.
std::string FormatText(std::string_view templateText, std::initializer_list<std::string_view> args);

} // namespace durnok

#endif
