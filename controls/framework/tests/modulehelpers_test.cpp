// The module's small services with the user's settings pinned in a registry store of the test's
// own: resource strings from a bundle, the list separator, the module's numeric locale (never
// the process's) and the colour function.
#include "framework/modulehelpers.h"

#include "modulehelpers_settings.h"

#include "language.h"
#include "operatornumber.h"
#include "resstring.h"
#include "textutil.h"

#include "base/lasterror.h"
#include "com/testing/userlocale.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using ModuleHelpersTest = CUserSettingsTest;

TEST_F(ModuleHelpersTest, ResourceStringsComeFromTheModulesBundleAndKeepTheLastError)
{
    SLanguageBundle bundle;
    CString error;
    ASSERT_TRUE(ParseLanguageBundle("<resources language=\"0x0409\"><strings>"
                                    "<string id=\"65209\">Invalid property value</string>"
                                    "<string id=\"27010\"><![CDATA[<none> & nothing]]></string>"
                                    "</strings></resources>",
                                    bundle, error))
        << error.Str().c_str();
    SetResourceStringTable(bundle.strings);
    struct Case
    {
        UINT id;
        const char* text;
    };
    for (const Case& c :
         {Case{65209, "Invalid property value"}, Case{27010, "<none> & nothing"}, Case{4711, "??"}}) {
        SetLastError(1234);
        EXPECT_EQ(LoadResString(c.id).Str(), c.text);
        EXPECT_EQ(GetLastError(), 1234u) << c.id;
    }
}

TEST_F(ModuleHelpersTest, TheListSeparatorIsTheUsersCutToTenCharacters)
{
    struct Case
    {
        const char* pinned;
        const char* separator;
    };
    const Case cases[] = {
        {";", ";"},
        {"|", "|"},
        {"0123456789abc", "0123456789"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        Pin({{"LocaleName", "en-US"}, {"sList", c.pinned}});
        EXPECT_EQ(GetListSeparator().Str(), c.separator) << c.pinned;
    }
}

// A language the store names lists with "," while the operator's numbers (German here) show ","
// too: the separator is ";", or each number would be two cells.
TEST_F(ModuleHelpersTest, TheListSeparatorIsNeverTheSignTheNumbersAreShownIn)
{
    const qxtesting::CUserLocaleScope german("de_DE.UTF-8");
    Pin({{"LocaleName", "en-US"}});
    ASSERT_EQ(OperatorDecimalSign(), ",");
    EXPECT_EQ(GetListSeparator().Str(), ";");
}

TEST_F(ModuleHelpersTest, TheUsersNumericLocaleIsTheModulesOwnAndNeverTheProcesss)
{
    const std::string processC = std::setlocale(LC_NUMERIC, nullptr);
    const std::string processCpp = std::locale().name();
    auto decimalPoint = [](const std::locale& locale) {
        return std::use_facet<std::numpunct<char>>(locale).decimal_point();
    };
    auto written = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        std::ostringstream stream;
        stream << value;
        return std::string(text) + " " + stream.str();
    };

    Pin({{"LocaleName", "de-DE"}});
    SetGlobalLocaleFromUser();
    std::locale german;
    bool haveGerman = true;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        haveGerman = false;
    }
    if (haveGerman) {
        EXPECT_EQ(decimalPoint(GetModuleLocale()), decimalPoint(german));
    }
    // Whatever the module chose, the process writes its numbers as before.
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), processC);
    EXPECT_EQ(std::locale().name(), processCpp);
    EXPECT_EQ(written(2.5), "2.5 2.5");

    // A language the system has no locale for leaves the classic one.
    Pin({{"LocaleName", "xx-XX"}});
    SetGlobalLocaleFromUser();
    EXPECT_EQ(decimalPoint(GetModuleLocale()), '.');
    EXPECT_EQ(std::locale().name(), processCpp);
}

TEST(ModuleHelpersColourTest, DarkenLowersEachPartAndStopsAtTheEnds)
{
    struct Case
    {
        COLORREF colour;
        int amount;
        COLORREF darker;
    };
    const Case cases[] = {
        {RGB(100, 150, 200), 50, RGB(50, 100, 150)}, {RGB(10, 60, 255), 50, RGB(0, 10, 205)},
        {RGB(10, 20, 30), 0, RGB(10, 20, 30)},       {RGB(250, 0, 128), -10, RGB(255, 10, 138)},
        {0xFF336699, 0x10, RGB(0x89, 0x56, 0x23)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DarkenColor(c.colour, c.amount), c.darker) << std::hex << c.colour << " " << c.amount;
}

} // namespace
