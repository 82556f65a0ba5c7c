// A page of controls bound by name to a station file as large as the tag browser reads (65,535
// tags), run as a user runs qxhost on the simulated unit with the registered tag-browser
// component: the file is read once for the page, not once a name, and a run after the file
// changed on disk binds the names as the file holds them now.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

constexpr int kTags = 65535;
constexpr int kColumns = 200;
// The unit's words 0 to 4095, each holding its address plus 7.
constexpr int kWords = 4096;

class QxHostStationFilePage : public CUnitPageTest
{
protected:
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINX, QXHOST_TAGBROWSE}); }
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        std::string unit = "device family=1\n";
        for (int address = 0; address < kWords; address += 16) {
            char line[32];
            std::snprintf(line, sizeof line, "word 0x%04X", address);
            unit += line;
            for (int i = 0; i < 16; ++i)
                unit += " " + std::to_string(address + i + 7);
            unit += "\n";
        }
        StartUnit(unit);
    }

    // Tag i is named T00000 to T65534, with a description; version 2 moves every tag to another
    // register and names the last one Fresh.
    static std::string StationText(int version)
    {
        std::string text = "station BIG slave=1\n";
        text.reserve(4u << 20);
        char line[96];
        for (int i = 0; i < kTags; ++i) {
            const bool fresh = version == 2 && i == kTags - 1;
            std::snprintf(line, sizeof line, "tag %s address=%d type=2 description=\"Tag %d\"\n",
                          fresh ? "Fresh" : TagName(i).c_str(), Address(version, i), i);
            text += line;
        }
        return text;
    }
    static std::string TagName(int i)
    {
        char name[8];
        std::snprintf(name, sizeof name, "T%05d", i);
        return name;
    }
    static int Address(int version, int i) { return (version == 1 ? i : i + 1000) % kWords; }
    // The tags the grid's columns name, spread through the file.
    static int ColumnTag(int column) { return column * 317 + 11; }
    // What the unit shows for tag i of that version.
    static std::string Shown(int version, int i) { return std::to_string(Address(version, i) + 7); }

    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line + "\n") != std::string::npos;
    }
};

// One page run twice: a grid of 200 columns stored by name (one row, every column read), labels
// stored by name, one bound by a put and one naming a tag only the second version has. Reading
// and parsing the file for each name took 291 s for this page in the sanitizer's build (4.5 s
// now, 2 s of them the run's).
TEST_F(QxHostStationFilePage, ManyNamesOnALargeStationFileBindWithinSecondsAndFollowTheFile)
{
    const std::string file = m_dir + "/big.quorix";
    std::string page = EngineLines() + "control grid PellinX.DynGridCtrl.1 0 30 700 100\nparam StationFile " +
                       file + "\nparam RowsNb 1\nparam PollVisible 0\nparam ColumnsNb " +
                       std::to_string(kColumns) + "\n";
    for (int column = 0; column < kColumns; ++column)
        page += "param ColTagName" + std::to_string(column) + " " + TagName(ColumnTag(column)) + "\n";
    const struct
    {
        const char* label;
        int tag; // -1: Fresh
    } labels[] = {{"first", 0}, {"middle", 32768}, {"last", kTags - 2}, {"fresh", -1}};
    int y = 140;
    for (const auto& label : labels) {
        page += std::string("control ") + label.label + " PellinX.DynLabelCtrl.1 0 " + std::to_string(y) +
                " 200 20\nparam StationFile " + file + "\nparam TagName " +
                (label.tag < 0 ? "Fresh" : TagName(label.tag)) + "\n";
        y += 25;
    }
    page += "control put PellinX.DynLabelCtrl.1 0 " + std::to_string(y) + " 200 20\nparam StationFile " +
            file + "\n";
    const std::string pagePath = WriteFile("names.page", page);

    const std::vector<int> printedColumns = {0, 1, 99, 100, kColumns - 1};
    std::string options = "--run-ms 2000 --set put.TagName=" + TagName(12345);
    for (int column : printedColumns)
        options += " --print 'grid.CellFormattedValue(" + std::to_string(column) + ",0)'";
    for (const auto& label : labels)
        options +=
            std::string(" --print ") + label.label + ".FormattedValue --print " + label.label + ".Status";
    options += " --print put.FormattedValue";

    for (int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        WriteFile("big.quorix", StationText(version));
        const auto start = std::chrono::steady_clock::now();
        const SRun run = Host(pagePath, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "version " << version << ": " << seconds << " s\n";
        EXPECT_EQ(run.status, 0) << run;
        for (int column : printedColumns)
            EXPECT_TRUE(Has(run, "grid.CellFormattedValue(" + std::to_string(column) +
                                     ",0)=" + Shown(version, ColumnTag(column))))
                << column << "\n"
                << run;
        for (const auto& label : labels) {
            const std::string name = label.label;
            if (label.tag < 0 && version == 1) {
                EXPECT_TRUE(Has(run, name + ".FormattedValue=?")) << run;
                EXPECT_TRUE(Has(run, name + ".Status=3")) << run;
                continue;
            }
            const std::string shown = Shown(version, label.tag < 0 ? kTags - 1 : label.tag);
            EXPECT_TRUE(Has(run, name + ".FormattedValue=" + shown)) << name << "\n" << run;
            EXPECT_TRUE(Has(run, name + ".Status=0")) << name << "\n" << run;
        }
        EXPECT_TRUE(Has(run, "put.FormattedValue=" + Shown(version, 12345))) << run;
        // Two seconds of them are the run's; room for the sanitizer's build on a loaded machine of
        // two cores, where a read of the file for each name could never come near it.
        EXPECT_LT(seconds, 20.0);
    }
}

} // namespace
