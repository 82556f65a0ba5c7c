// Every way the module binds a tag's name to a station file, as one table: the tag resolution of
// a label's TagName, a grid's ColTagNameN and a column added by name; a history control's logged
// tag (and `tagbrowse resolve`); the tag and logged-tag fields of the property pages. Each opens
// the file through the shipped component, which keeps what it read: bound again in the same
// process after the file changed on disk, as the next page of a process binds it, each finds what
// the file holds now.
#include "selectionfixture.h"

#include "framework/containerservices.h"
#include "tagbrowser/dataloggingselectctl.h"
#include "tagbrowser/loggedtag.h"
#include "tagbrowser/tagselectctl.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace selectiontest;

namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

TEST(StationFileWays, EachWayFindsWhatTheFileHoldsNowAfterItChanged)
{
    using Bind = std::function<std::string(const CString& file)>;
    const struct
    {
        const char* way;
        Bind bind;
        const char* before;
        const char* after;
    } cases[] = {
        {"a label's, a grid column's or a column added's tag name",
         [](const CString& file) {
             int format = 0, type = -1;
             LONG address = 0, length = 0;
             ResolveTagBinding(file, "Alpha", format, address, type, length);
             return "address " + std::to_string(address);
         },
         "address 16", "address 32"},
        {"a history control's logged tag",
         [](const CString& file) {
             int status = -1;
             return std::string(ResolveLoggedTagLine(file, "Alpha", 0, status).GetString());
         },
         "resolved chronology=0 analog=0 table=1 address=16 type=0",
         "resolved chronology=0 analog=0 table=2 address=32 type=0"},
        {"the tag field of the pages",
         [](const CString& file) {
             CTagSelectCtl2 combo;
             combo.SetSource(file, "");
             return Joined(ListTexts(combo.List()));
         },
         "Alpha", "Alpha; Bravo"},
        {"the logged-tag field of the pages",
         [](const CString& file) {
             CDataLoggingSelectCtl control;
             control.SetSource(file);
             return Joined(TreeLines(control.Root()));
         },
         "0 2 0 S; 1 0 0 Sampling tables; 2 9 1 Alpha | Table, type 0",
         "0 2 0 S; 1 0 0 Sampling tables; 2 9 1 Alpha | Table, type 0; 2 10 1 Bravo | Table, type 1"},
    };
    qxtesting::CTempDir dir("qx-stationways");
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir / "plant.quorix";
    auto write = [&](const std::string& text) {
        FILE* file = std::fopen((path + ".new").c_str(), "w");
        ASSERT_TRUE(file);
        std::fputs(text.c_str(), file);
        std::fclose(file);
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        write("station S\ntag Alpha address=0x10 type=2\nlogged flags=0x1000 source=Alpha table=1\n");
        EXPECT_EQ(c.bind(path.c_str()), c.before);
        // Twice: what was kept of the file answers as the file did.
        EXPECT_EQ(c.bind(path.c_str()), c.before);
        write("station S\ntag Alpha address=0x20 type=2\ntag Bravo address=0x30 type=2\n"
              "logged flags=0x1000 source=Alpha table=2\nlogged flags=0x2000 source=Bravo table=3\n");
        EXPECT_EQ(c.bind(path.c_str()), c.after);
    }
}

} // namespace
