// Update addresses: the language put in, the origin added, and which addresses may be opened.
#include "updateurl.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace durnok;

namespace {

TEST(UpdateUrl, LanguageOfTheAddress)
{
    struct SCase
    {
        const char* language; // the caller's Language property
        const char* expected;
    };
    const SCase cases[] = {
        {"FRA", "fr"},
        {"fra", "fr"},
        {"DEU", "de"},
        {"ESP", "es"},
        {"ENU", "uk"},
        {"ITA", "uk"},
        // Only the first three characters count.
        {"FRAX", "fr"},
        {"FR", "uk"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(UrlLanguageCode(LanguageCodeFor(c.language)), c.expected) << c.language;
}

TEST(UpdateUrl, WithoutALanguageTheUsersLanguageCounts)
{
    struct SCase
    {
        const char* lang;
        const char* code;
    };
    const SCase cases[] = {{"fr_CA.UTF-8", "FRA"}, {"de_AT.UTF-8", "DEU"}, {"C", "ENU"}, {"xx_YY", "ENU"}};
    const char* saved = getenv("LANG");
    const std::string keep = saved ? saved : "";
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const SCase& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(LanguageCodeFor(""), c.code) << c.lang;
    }
    if (saved)
        setenv("LANG", keep.c_str(), 1);
    else
        unsetenv("LANG");
}

TEST(UpdateUrl, LanguageAndOrigin)
{
    struct SCase
    {
        const char* url;
        const char* language;
        const char* origin;
        const char* expected;
    };
    const SCase cases[] = {
        {"http://q.example/__language__/update.htm", "fr", "unit:8080",
         "http://q.example/fr/update.htm?origin='unit:8080'"},
        // A query already there: the origin joins it.
        {"http://q.example/update.htm?product=viewer", "uk", "unit:8080",
         "http://q.example/update.htm?product=viewer&origin='unit:8080'"},
        // The origin goes before a fragment.
        {"http://q.example/update.htm#top", "de", "unit", "http://q.example/update.htm?origin='unit'#top"},
        {"http://q.example/u.htm?a=1#x?y", "de", "unit", "http://q.example/u.htm?a=1&origin='unit'#x?y"},
        // Only the first placeholder is replaced.
        {"http://q.example/__language__/__language__", "es", "", "http://q.example/es/__language__"},
        {"http://q.example/update.htm", "uk", "", "http://q.example/update.htm"},
        // A host cannot end the value or add parameters of its own.
        {"http://q.example/u.htm", "uk", "evil'&admin=1#",
         "http://q.example/u.htm?origin='evil%27%26admin%3D1%23'"},
        {"http://q.example/u.htm", "uk", "[::1]:8080", "http://q.example/u.htm?origin='%5B::1%5D:8080'"},
        {"http://q.example/u.htm", "uk", "h\xc3\xa9te", "http://q.example/u.htm?origin='h%C3%A9te'"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(BuildUpdateUrl(c.url, c.language, c.origin), c.expected) << c.url << " " << c.origin;
}

TEST(UpdateUrl, OnlyWebAddressesMayBeOpened)
{
    struct SCase
    {
        std::string url;
        bool absoluteOnly; // no page window to resolve a relative address
        bool withWindow;
    };
    const SCase cases[] = {
        {"http://q.example/update.htm", true, true},
        {"HTTPS://q.example/update.htm", true, true},
        {"https://q.example", true, true},
        {"file:///etc/passwd", false, false},
        {"FILE:///tmp/x.sh", false, false},
        {"javascript:alert(1)", false, false},
        {"mailto:someone@q.example", false, false},
        {"ftp://q.example/x", false, false},
        {"http:/q.example", false, false},
        {"http://", false, false},
        {"http:///etc/passwd", false, false},
        {"http://q.example/a b", false, false},
        {"http://q.example/a\tb", false, false},
        {"http://q.example\\@evil", false, false},
        // Relative to the page: only a window can resolve them, and never to another host.
        {"update.htm", false, true},
        {"/fr/update.htm?origin='x'", false, true},
        {"//evil.example/x", false, false},
        {"", false, false},
        {"http://q.example/" + std::string(kMaxUpdateUrl - 17, 'a'), true, true},
        {"http://q.example/" + std::string(kMaxUpdateUrl - 16, 'a'), false, false},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(IsAllowedUpdateUrl(c.url, false), c.absoluteOnly) << c.url.substr(0, 60);
        EXPECT_EQ(IsAllowedUpdateUrl(c.url, true), c.withWindow) << c.url.substr(0, 60);
    }
}

} // namespace
