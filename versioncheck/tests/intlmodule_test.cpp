// The component's texts: blocks per language from the bundles beside the library, the language
// from its INI file or from the caller, English where a language lacks a text.
#include "intlmodule.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace durnok;
using namespace durnoktest;

namespace {

const char* const kEnglishRedirect =
    "You need an updated version of %s (Version %s).\nYou will now be redirected";
const char* const kFrenchRedirect = "Pour accéder à cette page, vous avez besoin d'une mise à jour de %s";

class CTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        for (const char* bundle : {"durnokENU.xml", "durnokFRA.xml"})
            ASSERT_TRUE(CopyFile(std::string(DURNOK_DATA_DIR) + "/" + bundle, m_dir.Path() + "/" + bundle));
    }
    std::string ModulePath() const { return m_dir.Path() + "/libdurnok.so.1.0.0"; }
    std::string Text(CInternationalComModule& module, UINT id)
    {
        std::string text;
        module.LoadString(id, text);
        return text;
    }

    CTempDir m_dir;
};

bool StartsWith(const std::string& text, const char* start)
{
    return text.rfind(start, 0) == 0;
}

TEST_F(CTexts, LanguageFromTheIniFileOrTheCaller)
{
    struct SCase
    {
        const char* name;
        const char* ini;    // durnok.ini beside the library, null for none
        const char* caller; // Language set before the first text, null for none
        UINT offset;
        const char* redirect;
    };
    const SCase cases[] = {
        {"no ini file", nullptr, nullptr, 0, kEnglishRedirect},
        {"French", "[General]\nLanguage=FRA\n", nullptr, 1000, kFrenchRedirect},
        {"key and section in any case, blanks, comments, other sections",
         "[Other]\nLanguage=ENU\n[ general ]\n; the language\nlanguage = fra\n", nullptr, 1000,
         kFrenchRedirect},
        {"CR LF line ends, as written on Windows", "\xEF\xBB\xBF[General]\r\nLanguage=FRA\r\n", nullptr, 1000,
         kFrenchRedirect},
        {"a language without a block", "[General]\nLanguage=DEU\n", nullptr, 0, kEnglishRedirect},
        {"only four characters are kept", "[General]\nLanguage=FRAN\n", nullptr, 0, kEnglishRedirect},
        {"no General section", "[Other]\nLanguage=FRA\n", nullptr, 0, kEnglishRedirect},
        // The caller's choice made before any text stands: the INI file read at the first
        // text does not take it back.
        {"caller before the first text", "[General]\nLanguage=ENU\n", "fra", 1000, kFrenchRedirect},
        {"caller over the ini file", "[General]\nLanguage=FRA\n", "ENU", 0, kEnglishRedirect},
    };
    for (const SCase& c : cases) {
        const std::string ini = m_dir.Path() + "/durnok.ini";
        unlink(ini.c_str());
        if (c.ini) {
            ASSERT_TRUE(WriteFile(ini, c.ini));
        }
        CInternationalComModule module(ModulePath());
        EXPECT_EQ(module.GetIniPath(), ini);
        if (c.caller)
            module.SetLanguage(c.caller);
        EXPECT_TRUE(StartsWith(Text(module, IDS_UPDATE_REDIRECT), c.redirect)) << c.name;
        EXPECT_EQ(module.GetBlockOffset(), c.offset) << c.name;
    }
}

TEST_F(CTexts, MissingTextsComeFromTheEnglishBlock)
{
    // A third language whose block lacks most texts.
    ASSERT_TRUE(WriteFile(m_dir.Path() + "/durnokDEU.xml",
                          "<resources><strings><string id=\"2000\">DEU</string>"
                          "<string id=\"2002\">Ihr Browser konnte nicht gestartet werden.</string>"
                          "</strings></resources>"));
    CInternationalComModule module(ModulePath());
    module.SetLanguage("DEU");
    EXPECT_EQ(module.GetBlockOffset(), 2000u);
    EXPECT_EQ(Text(module, IDS_BROWSER_FAILED), "Ihr Browser konnte nicht gestartet werden.");
    EXPECT_EQ(Text(module, IDS_CONNECT_FAILED), "Failed to connect to web site %s.");
    module.SetLanguage("FRA");
    EXPECT_EQ(Text(module, IDS_CONNECT_FAILED), "La connection au site Web %s a échoué.");
    EXPECT_EQ(Text(module, IDS_PROJNAME), "Durnok");
    // An unknown language is the English block.
    module.SetLanguage("ITA");
    EXPECT_EQ(module.GetBlockOffset(), 0u);
    EXPECT_EQ(Text(module, IDS_BROWSER_FAILED), "Failed to start your browser.");
}

TEST_F(CTexts, BrokenOrMissingBundles)
{
    // A bundle that does not parse is left out; the others still serve.
    ASSERT_TRUE(WriteFile(m_dir.Path() + "/durnokFRA.xml", "<resources><strings><string id=\"1000\">FRA"));
    CInternationalComModule module(ModulePath());
    module.SetLanguage("FRA");
    EXPECT_EQ(module.GetBlockOffset(), 0u);
    EXPECT_EQ(Text(module, IDS_BROWSER_FAILED), "Failed to start your browser.");

    CTempDir empty;
    CInternationalComModule bare(empty.Path() + "/libdurnok.so");
    std::string text = "x";
    EXPECT_FALSE(bare.LoadString(IDS_UPDATE_CONTACT, text));
    EXPECT_EQ(text, "");
}

TEST(FormatText, OnlyTextInsertsExist)
{
    struct SCase
    {
        const char* templateText;
        const char* expected;
    };
    const SCase cases[] = {
        {"update %s (Version %s).", "update Viewer (Version 2.0)."},
        {"%s%s%s", "Viewer2.0"}, // a third insert that was not given is empty
        {"100%% %s", "100% Viewer"},
        {"%d %n %x %p %", "%d %n %x %p %"}, // no other conversion reads anything
        {"%%s", "%s"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(FormatText(c.templateText, {"Viewer", "2.0"}), c.expected) << c.templateText;
}

} // namespace
