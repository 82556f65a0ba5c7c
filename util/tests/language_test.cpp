/*
 * Tests choosing, loading and listing XML language bundles beside a module, the language id kept
 * in the registry, the locale table and the reading of POSIX locale variables. Each LanguageTest
 * gets a fresh temporary folder holding the bundles and, through QX_REGISTRY_DIR, the registry
 * store, with a module path libOrvaneView.so whose bundles are named OrvaneView, a three-letter
 * abbreviation and .xml. The fixture's CLocaleEnvironment member is built before SetUp and
 * destroyed after TearDown, so locale variables a test sets are put back afterwards.
 */
#include "language.h"
#include "localetable.h"
#include "resstring.h"

#include "base/lasterror.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Keeps the locale variables of the process and gives them back.
class CLocaleEnvironment
{
public:
    // Saves each variable, or the fact that it was unset, then unsets it, so every user starts
    // with none of the three set.
    CLocaleEnvironment()
    {
        for (const char* name : kNames) {
            const char* value = getenv(name);
            m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
    }
    // Variables that were unset before are unset again rather than left with a test's value.
    ~CLocaleEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // A null value unsets the variable, which cases use to tell "not set" apart from an empty
    // string.
    static void Set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    // m_saved holds one entry per name here, empty when that variable was unset.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A module folder of its own per test, with the registry store inside it.
class LanguageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the X characters of the array in place, so pattern then holds the new
        // folder's path.
        char pattern[] = "/tmp/qxutil-lang-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The store lies inside the folder, so removing the folder also removes any language id a
        // test saved.
        setenv("QX_REGISTRY_DIR", (m_dir + "/store").c_str(), 1);
        SetLanguageProfile("QxLanguageTest", "OrvaneView");
        // The module file is never written; its folder and its title, OrvaneView, are what bundle
        // lookup uses, as the title cases further down show for a lib prefix and .so suffix.
        m_module = m_dir + "/libOrvaneView.so";
        // The constructor of m_environment unset LANG; this gives tests that set no locale a known
        // one.
        CLocaleEnvironment::Set("LANG", "en_US.UTF-8");
    }
    void TearDown() override
    {
        SetLanguageProfile(nullptr, nullptr);
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    void Write(const std::string& name, const std::string& content)
    {
        // Binary mode and truncation keep the bytes as given, CR LF pairs included, and replace
        // any earlier file of that name.
        std::ofstream out(m_dir + "/" + name, std::ios::binary | std::ios::trunc);
        out << content;
    }

    // A bundle whose one string names its abbreviation, so a test sees which file was read.
    void WriteBundle(const std::string& abbreviation, const char* language)
    {
        // A null language writes no attribute at all, making a bundle with no language.
        std::string attribute = language ? std::string(" language=\"") + language + "\"" : std::string();
        Write("OrvaneView" + abbreviation + ".xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resources" + attribute +
                  ">\n  <strings>\n    <string id=\"100\">" + abbreviation +
                  "</string>\n  </strings>\n</resources>\n");
    }

    CLocaleEnvironment m_environment;
    std::string m_dir;
    std::string m_module;
};

} // namespace

TEST_F(LanguageTest, ChoosesTheBundle)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> bundles; // abbreviation, language attribute
        int saved;                                                // -2: nothing saved
        int argument;
        const char* lcAll;
        const char* lang;
        LANGID language;
        const char* abbreviation;
        const char* readFrom; // the abbreviation in the file name; null: none loaded
    };
    // The cases give the order: an argument beats a saved id, and a saved id (1036 is 0x040C) with
    // a bundle wins. In "saved French absent" the DEU bundle matching LANG is passed over for ENU,
    // so a saved id replaces the user's locale rather than coming before it. Failing a match, ENU
    // is taken, then the first other bundle by file name, ITA before JPN. de_AT reaches DEU
    // through its primary language, and LC_ALL=C overrides LANG and leads to ENU.
    const Case cases[] = {
        {"saved French present",
         {{"FRA", "0x040C"}, {"ENU", "0x0409"}},
         1036,
         -1,
         nullptr,
         "de_DE",
         0x040C,
         "FRA",
         "FRA"},
        {"saved French absent",
         {{"ENU", "0x0409"}, {"DEU", "0x0407"}},
         1036,
         -1,
         nullptr,
         "de_DE",
         0x0409,
         "ENU",
         "ENU"},
        {"argument first",
         {{"FRA", "0x040C"}, {"DEU", "0x0407"}},
         1036,
         0x0407,
         nullptr,
         nullptr,
         0x0407,
         "DEU",
         "DEU"},
        {"user's language, primary only",
         {{"DEU", "0x0407"}, {"ENU", "0x0409"}},
         -2,
         -1,
         nullptr,
         "de_AT.UTF-8",
         0x0407,
         "DEU",
         "DEU"},
        {"LC_ALL before LANG",
         {{"FRA", "0x040C"}, {"ENU", "0x0409"}},
         -2,
         -1,
         "C",
         "fr_FR.UTF-8",
         0x0409,
         "ENU",
         "ENU"},
        {"saved id without abbreviation",
         {{"ENU", "0x0409"}},
         65535,
         -1,
         nullptr,
         "fr_FR",
         0x0409,
         "ENU",
         "ENU"},
        {"only a third bundle", {{"ITA", "0x0410"}}, 1036, -1, nullptr, nullptr, 0x0410, "ITA", "ITA"},
        {"third bundles in name order",
         {{"JPN", "1041"}, {"ITA", "0x0410"}},
         -2,
         -1,
         nullptr,
         "fr_FR",
         0x0410,
         "ITA",
         "ITA"},
        {"third bundle without language", {{"XYZ", nullptr}}, -2, -1, nullptr, nullptr, 0, "", "XYZ"},
        {"none", {}, 1036, -1, nullptr, nullptr, 0, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the folder drops the bundles of earlier cases and the store under it, so a case
        // marked -2 starts with nothing saved.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        for (const auto& [abbreviation, language] : c.bundles)
            WriteBundle(abbreviation, language);
        if (c.saved != -2) {
            ASSERT_TRUE(SetLanguageId(c.saved));
        }
        CLocaleEnvironment::Set("LC_ALL", c.lcAll);
        CLocaleEnvironment::Set("LANG", c.lang);

        // Last-error must come back unchanged whatever files were read or missing.
        SetLastError(1234);
        SLanguageChoice choice = ChooseLanguageBundle(m_module.c_str(), c.argument);
        EXPECT_EQ(GetLastError(), 1234u);
        EXPECT_EQ(choice.language, c.language);
        EXPECT_EQ(choice.abbreviation, c.abbreviation);
        if (c.readFrom) {
            ASSERT_TRUE(choice.loaded);
            EXPECT_EQ(choice.bundlePath, m_dir + "/OrvaneView" + c.readFrom + ".xml");
            ASSERT_TRUE(choice.strings);
            ASSERT_NE(choice.strings->Find(100), nullptr);
            // String 100 holds the abbreviation WriteBundle wrote, so this proves which file's
            // strings were loaded, not just which path was reported.
            EXPECT_EQ(*choice.strings->Find(100), c.readFrom);
            EXPECT_TRUE(choice.message.IsEmpty());
        } else {
            EXPECT_FALSE(choice.loaded);
            EXPECT_FALSE(choice.strings);
            EXPECT_EQ(choice.message,
                      "A serious problem occured :\nOrvaneView cannot start because no language DLL "
                      "could be found.\n\nPlease reinstall OrvaneView.\n");
        }
    }
}

TEST_F(LanguageTest, OnlyBundleFilesCount)
{
    // Code, other suffixes and unreadable bundles are never taken.
    Write("OrvaneViewFRA.so", "\x7F"
                              "ELF");
    Write("libOrvaneViewFRA.so", "\x7F"
                                 "ELF");
    Write("OrvaneViewFR.xml", "<resources language=\"0x040C\"/>");
    Write("OrvaneViewFRAN.xml", "<resources language=\"0x040C\"/>");
    Write("OrvaneViewF1A.xml", "<resources language=\"0x040C\"/>");
    Write("OrvaneViewDEU.xml", "<resources language=\"0x0407\"><strings>"); // does not parse
    Write("OrvaneViewESP.xml", "<other language=\"0x040A\"/>");             // not a bundle
    std::filesystem::create_directories(m_dir + "/OrvaneViewITA.xml");      // a folder
    // Argument 0x0407 asks for DEU, whose file does not parse; every other file is wrong in name,
    // suffix, root element or kind, so nothing loads. FR, FRAN and F1A show that exactly three
    // letters must follow OrvaneView.
    SLanguageChoice choice = ChooseLanguageBundle(m_module.c_str(), 0x0407);
    EXPECT_FALSE(choice.loaded);

    // Once one valid bundle exists it is loaded as the fallback, though its language is not the
    // one asked for.
    Write("OrvaneViewSVE.xml", "<resources language=\"0x041D\"/>");
    choice = ChooseLanguageBundle(m_module.c_str(), 0x0407);
    EXPECT_TRUE(choice.loaded);
    EXPECT_EQ(choice.abbreviation, "SVE");
}

TEST_F(LanguageTest, BundleStrings)
{
    // The file starts with a byte-order mark, uses CR LF line ends and gives the language in
    // decimal.
    Write("OrvaneViewFRA.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                               "<!-- edited by hand -->\r\n"
                               "<resources language=\"1036\">\r\n"
                               "  <strings>\r\n"
                               "    <string id=\"1\">Fran\xC3\xA7"
                               "ais</string>\r\n"
                               "    <string id=\"2\">a &lt;b&gt; &amp; c</string>\r\n"
                               "    <string id=\"3\">two\r\nlines</string>\r\n"
                               "    <string id=\"4\"><![CDATA[<kept> &amp;]]></string>\r\n"
                               "    <string id=\"0x10\">hex</string>\r\n"
                               "    <string id=\"1\">duplicate</string>\r\n"
                               "    <string id=\"70000\">too big</string>\r\n"
                               "    <string id=\"-1\">negative</string>\r\n"
                               "    <string id=\"5x\">junk</string>\r\n"
                               "    <string>no id</string>\r\n"
                               "    <string id=\"5\"></string>\r\n"
                               "  </strings>\r\n"
                               "  <dialogs><dialog id=\"9\"/></dialogs>\r\n"
                               "  <strings><string id=\"6\">second section</string></strings>\r\n"
                               "</resources>\r\n");
    SLanguageBundle bundle;
    CString error;
    ASSERT_TRUE(LoadLanguageBundle((m_dir + "/OrvaneViewFRA.xml").c_str(), bundle, error))
        << error.GetString();
    EXPECT_EQ(bundle.language, 1036);
    // Entities are decoded, CR LF inside text reads as LF, CDATA stays as written, 0x10 is read as
    // hex, the first of the two id 1 entries is kept, an empty string is kept, and a strings
    // section after the dialogs is read too; ids 70000, -1 and 5x and the entry without an id are
    // dropped.
    std::map<UINT, std::string> expected = {
        {1, "Fran\xC3\xA7"
            "ais"},
        {2, "a <b> & c"},
        {3, "two\nlines"},
        {4, "<kept> &amp;"},
        {16, "hex"},
        {5, ""},
        {6, "second section"},
    };
    // The count shows the dropped entries were not stored under other ids.
    EXPECT_EQ(bundle.strings->GetCount(), expected.size());
    for (const auto& [id, text] : expected) {
        const CString* found = bundle.strings->Find(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(*found, text.c_str()) << id;
    }

    EXPECT_FALSE(LoadLanguageBundle((m_dir + "/missing.xml").c_str(), bundle, error));
    EXPECT_FALSE(error.IsEmpty());
    // Spaces alone fill kMaxLanguageBundleSize, so with the tags the file is over that size and is
    // refused.
    Write("big.xml", "<resources>" + std::string(size_t(kMaxLanguageBundleSize), ' ') + "</resources>");
    EXPECT_FALSE(LoadLanguageBundle((m_dir + "/big.xml").c_str(), bundle, error));
}

TEST_F(LanguageTest, ProfileValue)
{
    // The store is fresh for each test, so no id is saved and -1 comes back.
    EXPECT_EQ(GetLanguageId(), -1);
    ASSERT_TRUE(SetLanguageId(0x040C));
    EXPECT_EQ(GetLanguageId(), 0x040C);
    ASSERT_TRUE(SetLanguageId(-1));
    EXPECT_EQ(GetLanguageId(), -1);
    EXPECT_EQ(GetLanguageProfileKey(), "Software\\QxLanguageTest\\OrvaneView");

    // A value of another type is no choice.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, GetLanguageProfileKey(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The value is a string, 5 bytes counting its terminating zero, so even a valid number in it
    // gives -1.
    ASSERT_EQ(RegSetValueExA(key, "LanguageId", 0, REG_SZ, reinterpret_cast<const BYTE*>("1036"), 5),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(GetLanguageId(), -1);
}

TEST_F(LanguageTest, ListsBundlesWithKnownLanguages)
{
    WriteBundle("FRA", "0x040C");
    // 1031 in decimal is 0x0407.
    WriteBundle("DEU", "1031");
    WriteBundle("XYZ", nullptr);
    WriteBundle("QQQ", "0x7777");
    Write("OrvaneViewBAD.xml", "<resources");
    std::vector<SLanguageEntry> list;
    // Only FRA and DEU have ids the locale table knows; XYZ has no language, QQQ an id absent from
    // the table and BAD does not parse, so those three are left out.
    ListLanguageBundles(m_module.c_str(), list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nativeName, "Deutsch");
    EXPECT_EQ(list[0].language, 0x0407);
    EXPECT_EQ(list[1].nativeName, "Fran\xC3\xA7"
                                  "ais");
    EXPECT_EQ(list[1].language, 0x040C);

    CString abbreviation = "old";
    // The id is returned even when the table lacks it, and the abbreviation comes from the table,
    // not the file name: QQQ gives an empty one, overwriting "old".
    EXPECT_EQ(GetLanguageOfFile((m_dir + "/OrvaneViewQQQ.xml").c_str(), abbreviation), 0x7777);
    EXPECT_EQ(abbreviation, "");
    EXPECT_EQ(GetLanguageOfFile((m_dir + "/OrvaneViewDEU.xml").c_str(), abbreviation), 0x0407);
    EXPECT_EQ(abbreviation, "DEU");
    // A file that does not parse returns 0 and also clears the abbreviation.
    EXPECT_EQ(GetLanguageOfFile((m_dir + "/OrvaneViewBAD.xml").c_str(), abbreviation), 0);
    EXPECT_EQ(abbreviation, "");
}

TEST_F(LanguageTest, HelpFileBesideTheBundle)
{
    WriteBundle("FRA", "0x040C");
    std::string bundle = m_dir + "/OrvaneViewFRA.xml";
    // The help path is the bundle path with its extension swapped for .hlp, taken only when that
    // file exists.
    EXPECT_FALSE(SetHelpFileFromDll(bundle.c_str()));
    Write("OrvaneViewFRA.hlp", "help");
    EXPECT_TRUE(SetHelpFileFromDll(bundle.c_str()));
    EXPECT_EQ(GetHelpFilePath(), m_dir + "/OrvaneViewFRA.hlp");
    // A path with no extension fails and keeps the help path set before.
    EXPECT_FALSE(SetHelpFileFromDll((m_dir + "/noextension").c_str()));
    EXPECT_EQ(GetHelpFilePath(), m_dir + "/OrvaneViewFRA.hlp");
}

TEST_F(LanguageTest, ThisModuleWithoutBundles)
{
    // The test program has no bundles beside it: the module runs on its built-in strings.
    SetLastError(77);
    // Loading fails without touching last-error, leaving the current id and abbreviation at 0 and
    // empty.
    EXPECT_FALSE(LoadLanguageDll(-1));
    EXPECT_EQ(GetLastError(), 77u);
    EXPECT_EQ(GetCurrentLanguageId(), 0);
    EXPECT_EQ(GetCurrentLanguageAbbreviation(), "");
    // The title comes from the test program's own path, so the message is checked against whatever
    // the program is called.
    std::string title = GetLanguageModuleTitle(std::filesystem::read_symlink("/proc/self/exe").c_str()).Str();
    std::string message = GetLanguageLoadMessage().Str();
    EXPECT_NE(message.find("\n" + title + " cannot start"), std::string::npos) << message;
    EXPECT_NE(message.find("reinstall " + title + "."), std::string::npos) << message;
    EXPECT_NE(MakeResourceString(IDS_QM_LAST_ERROR), "??");
    // Eleven characters are exactly "/readme.txt", so the name is joined to a folder with a slash.
    EXPECT_EQ(MakeLanguageFileName("readme.txt", TRUE).Right(11), "/readme.txt");
}

TEST(LanguageModuleTitle, Names)
{
    struct Case
    {
        const char* path;
        const char* title;
    };
    // Traced: the lib prefix goes only with a .so suffix and a name left over, so libsonar and
    // lib.so keep it; text from the first dot after the name goes, so libPellinX.so.1.2 gives
    // PellinX, while the leading dot of .hidden stays.
    const Case cases[] = {
        {"/opt/q/lib/libOrvaneView.so", "OrvaneView"},
        {"/opt/q/lib/libPellinX.so.1.2", "PellinX"},
        {"/usr/bin/qxhost", "qxhost"},
        {"/x/OrvaneView.so", "OrvaneView"},
        {"/x/tool.bin", "tool"},
        {"/x/lib.so", "lib"},
        {"/x/.hidden", ".hidden"},
        {"relative", "relative"},
        {"/x/libsonar", "libsonar"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetLanguageModuleTitle(c.path), c.title) << c.path;
}

TEST(LocaleTable, EntriesAreUniqueAndFindable)
{
    size_t count = 0;
    const SLocaleInfo* table = GetLocaleTable(count);
    std::set<LANGID> ids;
    std::set<std::string> abbreviations;
    // Each entry needs a unique id, a unique three-letter abbreviation and a non-empty native
    // name, and must be the very entry both lookups return.
    for (size_t i = 0; i < count; ++i) {
        const SLocaleInfo& info = table[i];
        EXPECT_TRUE(ids.insert(info.id).second) << info.abbreviation;
        EXPECT_TRUE(abbreviations.insert(info.abbreviation).second) << info.abbreviation;
        EXPECT_EQ(strlen(info.abbreviation), 3u) << info.abbreviation;
        EXPECT_EQ(FindLocale(info.id), &info);
        EXPECT_EQ(FindLocaleByAbbreviation(info.abbreviation), &info);
        EXPECT_GT(strlen(info.nativeName), 0u);
    }
    struct Case
    {
        LANGID id;
        const char* abbreviation;
        const char* nativeName;
    };
    const Case cases[] = {
        {0x0409, "ENU", "English"},
        {0x040C, "FRA",
         "Fran\xC3\xA7"
         "ais"},
        {0x0407, "DEU", "Deutsch"},
        {0x0411, "JPN", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {0x7777, "", ""},
        {0, "", ""},
    };
    // The unknown ids 0x7777 and 0 give empty text for both abbreviation and name.
    for (const Case& c : cases) {
        EXPECT_EQ(GetLanguageAbbreviation(c.id), c.abbreviation);
        EXPECT_EQ(GetLanguageNativeName(c.id), c.nativeName);
    }
    // Abbreviation lookup ignores case; a two-letter name and null find nothing.
    EXPECT_EQ(FindLocaleByAbbreviation("fra"), FindLocale(0x040C));
    EXPECT_EQ(FindLocaleByAbbreviation("FR"), nullptr);
    EXPECT_EQ(FindLocaleByAbbreviation(nullptr), nullptr);
}

TEST(LocaleTable, PosixLocaleNames)
{
    struct Case
    {
        const char* locale;
        LANGID id;
    };
    // Codeset after the dot and modifier after @ are ignored; the territory picks the variant, so
    // fr_CA differs from fr_FR. A bare language or an unlisted territory gives the language's
    // default, so pt matches pt_BR and de_LU matches de; no and nb share an id; C, POSIX, empty,
    // unknown and null give 0.
    const Case cases[] = {
        {"fr_CA.UTF-8", 0x0C0C},
        {"fr_FR", 0x040C},
        {"de", 0x0407},
        {"de_AT.ISO-8859-1@euro", 0x0C07},
        {"pt_BR@x", 0x0416},
        {"pt", 0x0416},
        {"pt_PT", 0x0816},
        {"en_GB.UTF-8", 0x0809},
        {"es_ES", 0x040A},
        {"no_NO", 0x0414},
        {"nb_NO", 0x0414},
        {"de_LU", 0x0407},
        {"C", 0},
        {"C.UTF-8", 0},
        {"POSIX", 0},
        {"", 0},
        {"xx_YY", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageFromPosixLocale(c.locale), c.id) << (c.locale ? c.locale : "(null)");
}

TEST(LocaleTable, UserLanguageFromTheEnvironment)
{
    CLocaleEnvironment environment;
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LANGID id;
    };
    // LC_ALL is read first, then LC_MESSAGES, then LANG, with empty values skipped like unset
    // ones. No value, the C locale or an unknown one gives 0x0409, and C in LC_ALL stops the
    // search before LANG de_DE.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 0x0409},  {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
        {nullptr, "fr_FR", "de_DE", 0x040C},  {"it_IT", "fr_FR", "de_DE", 0x0410},
        {"", "", "ja_JP.UTF-8", 0x0411},      {"C", nullptr, "de_DE", 0x0409},
        {nullptr, nullptr, "tlh_QO", 0x0409},
    };
    for (const Case& c : cases) {
        CLocaleEnvironment::Set("LC_ALL", c.lcAll);
        CLocaleEnvironment::Set("LC_MESSAGES", c.lcMessages);
        CLocaleEnvironment::Set("LANG", c.lang);
        EXPECT_EQ(GetUserDefaultUILanguage(), c.id) << (c.lang ? c.lang : "(null)");
    }
}
