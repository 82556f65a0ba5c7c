// A tag bound by its name through the shipped tag-browser component (registered for the whole
// program by the selection fixture) and the sample station files, as a label's page or a grid
// column added by name resolves it: no fake answers here.
#include "selectionfixture.h"

#include "framework/containerservices.h"

#include "tagbrowse/tagbrowser.h"

#include "com/quorixdata.h"

#include <gtest/gtest.h>

#include <string>

using selectiontest::Sample;

namespace {

// The dispatch exception's code of a call, -1 when it threw none.
template <class Call> int ResolveCode(Call call)
{
    try {
        call();
    } catch (CPellinxDispatchException& e) {
        return e.m_wCode;
    }
    return -1;
}

TEST(TagResolution, ANameOfTheStationFileGivesItsAddressTypeAndTextLength)
{
    const struct
    {
        const char* name;
        LONG address;
        int type;
        LONG length; // what the text length becomes (given as 3)
    } cases[] = {
        {"Level", 0x200, kAddressInt, 3},
        {"alarm", 0x10, kAddressDigital, 3},
        // In a group; a name two groups use is the first in the file.
        {"Running", 0x11, kAddressDigital, 3},
        {"Flow", 0x100, kAddressInt, 3},
        {"Message", 0x300, kAddressTextTag, 40},
        {"Free", -1, kAddressDigital, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int format = 0;
        LONG address = 0;
        int type = -1;
        LONG length = 3;
        ASSERT_TRUE(ResolveTagBinding(Sample("plant.quorix").c_str(), c.name, format, address, type, length));
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(format, 0);
    }
}

TEST(TagResolution, ATerminalTagInEngineerFormatGivesItsTerminalsAddress)
{
    int format = 9;
    LONG address = 0;
    int type = -1;
    LONG length = 0;
    LONG range = -1;
    float minimum = -5, maximum = 5;
    ASSERT_TRUE(ResolveTagBinding(Sample("plant.quorix").c_str(), "Level", format, address, type, length,
                                  &range, &minimum, &maximum));
    EXPECT_EQ(address, 0xC603);
    EXPECT_EQ(type, kAddressString);
    // The file gives no range: its limits stay, and the range word's default (0) reads as set.
    EXPECT_EQ(range, 1);
    EXPECT_EQ(minimum, -5);
    EXPECT_EQ(maximum, 5);
    // A tag without terminal information cannot be shown in that format.
    EXPECT_EQ(ResolveCode([&] {
                  ResolveTagBinding(Sample("plant.quorix").c_str(), "Alarm", format, address, type, length);
              }),
              5);
}

TEST(TagResolution, WhatTheComponentCannotGiveIsRefusedWithItsCode)
{
    int format = 0;
    LONG address = 7;
    int type = 3;
    LONG length = 0;
    const struct
    {
        const char* what;
        std::string file;
        const char* name;
        int code;
    } cases[] = {
        {"no such tag", Sample("plant.quorix"), "Nowhere", 4},
        {"a group is not a tag", Sample("plant.quorix"), "Pumps", 4},
        {"no wildcards", Sample("plant.quorix"), "Lev*", 4},
        {"a file that is not there", Sample("missing.quorix"), "Level", 3},
        {"no station file", "", "Level", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ResolveCode([&] { ResolveTagBinding(c.file.c_str(), c.name, format, address, type, length); }),
            c.code)
            << c.what;
    EXPECT_EQ(address, 7) << "nothing changed";
    EXPECT_EQ(type, 3);
    // A file of a device type without a component, or whose name's type is no plain word.
    EXPECT_THROW(ResolveTagBinding(Sample("plant.v2").c_str(), "Level", format, address, type, length),
                 CNotSupportedException);
    EXPECT_THROW(ResolveTagBinding(Sample("plant").c_str(), "Level", format, address, type, length),
                 CNotSupportedException);
}

// The tag and the browser it came from, as ResolveTagFromBrowser hands them: the browser takes the
// selection mode the resolution gives it before the file is opened.
TEST(TagResolution, TheBrowserAndTheSelectedTagComeBackWithAReferenceEach)
{
    IUnknown* browser = nullptr;
    IUnknown* tag = nullptr;
    ResolveTagFromBrowser(Sample("plant.quorix").c_str(), "Message", &browser, &tag);
    ASSERT_TRUE(browser && tag);
    CComPtr<ITagBrowserOptions> options;
    EXPECT_EQ(ComQuery(browser, &options), S_OK);
    CComPtr<ITextTagInfo> text;
    ASSERT_EQ(ComQuery(tag, &text), S_OK);
    LONG length = 0;
    EXPECT_EQ(text->GetStringLength(&length), S_OK);
    EXPECT_EQ(length, 40);
    tag->Release();
    browser->Release();
}

} // namespace
