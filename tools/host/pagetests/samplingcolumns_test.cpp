// A sampling table's columns after its logged tags change, run as a user runs qxhost on the
// simulated unit: every value the table shows stands under the heading of the tag it was logged
// for, whichever tag leaves, when a tag comes after, and when one leaves while a download runs.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

// The unit's tables log values no other table takes, so that a value tells its table: the
// page's Level (table 1) 100 to 199, Flow (table 2, every second minute) 300 to 399, Big (table
// 3) 1000 to 2000. Big's table is long: with the unit's reads delayed, its download runs
// on for about 25 s after its newest values show.
struct SRange
{
    double low, high;
};
const std::map<std::string, SRange> kRanges = {
    {"Level", {100, 199}}, {"Flow", {300, 399}}, {"Big", {1000, 2000}}, {"Again", {100, 199}}};

// Rows read under each heading: the latest four hold every table's values at least once.
constexpr int kRows = 4;

class QxHostSamplingColumns : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
                  "sampling 0 period=60 count=120 start=2024-06-01T10:00:00 wave=sine min=100 max=199 cycle=3600\n"
                  "sampling 1 period=120 count=60 start=2024-06-01T10:00:00 wave=sine min=300 max=399 cycle=2400\n"
                  "sampling 2 period=60 count=8000 start=2024-05-26T22:40:00 wave=sine min=1000 max=2000 "
                  "cycle=3600\n");
    }
    std::string Page() const
    {
        std::string page = EngineLines() + "control sampling PellinX.DynSamplingCtrl.1 0 30 700 300\n"
                                           "param NumberLoggedTags 3\n";
        const char* names[] = {"Level", "Flow", "Big"};
        for (int n = 0; n < 3; ++n) {
            const std::string i = std::to_string(n);
            page += "param Name" + i + " " + names[n] + "\nparam IsChronology" + i + " 0\nparam IsAnalog" + i +
                    " 1\nparam TableIndex" + i + " " + std::to_string(n + 1) + "\n";
        }
        return WriteFile("sampling.page", page);
    }
    // The steps that read the heading and the latest rows of each of `columns` value columns.
    static std::string ReadColumns(size_t columns)
    {
        std::string steps;
        for (size_t c = 1; c <= columns; ++c)
            for (int row = -1; row < kRows; ++row)
                steps += "cell sampling " + std::to_string(c) + " " + std::to_string(row) + "\n";
        return steps;
    }
    // What the run's cell steps printed: by value column, the heading then the rows' texts.
    static std::map<int, std::vector<std::string>> Columns(const std::string& out)
    {
        std::map<int, std::vector<std::string>> columns;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("cell sampling ", 0) != 0)
                continue;
            std::istringstream words(line.substr(14));
            int column = 0, row = 0;
            std::string text;
            words >> column >> row;
            std::getline(words >> std::ws, text);
            if (column > 0)
                columns[column].push_back(text);
        }
        return columns;
    }
};

// Each way the tags change × what the table then shows: the headings left, and under each one
// only its own tag's values, at least one of them.
TEST_F(QxHostSamplingColumns, EachValueStandsUnderItsTagsHeading)
{
    const std::string loaded = "wait 60000 for sampling 1\n";
    const struct
    {
        const char* what;
        std::string steps;
        std::vector<std::string> headings;
        bool delayReads = false; // the unit answers its memory reads late; the remove ends a download
    } cases[] = {
        {"none removed", loaded, {"Level", "Flow", "Big"}},
        {"the first removed", loaded + "call sampling.LoggedTags.Remove 0\n", {"Flow", "Big"}},
        {"the middle one removed", loaded + "call sampling.LoggedTags.Remove 1\n", {"Level", "Big"}},
        {"the last removed", loaded + "call sampling.LoggedTags.Remove 2\n", {"Level", "Flow"}},
        {"the first removed, one added and downloaded",
         loaded + "call sampling.LoggedTags.Remove 0\n"
                  "add sampling.LoggedTags PellinX.LoggedTag Name=Again IsChronology=0 IsAnalog=1 TableIndex=1\n"
                  "call sampling.DownloadData\nwait 60000 for sampling 1 1\n",
         {"Flow", "Big", "Again"}},
        {"the first removed while a download runs",
         "wait 120000 for cell sampling 2 1\nwait 120000 for cell sampling 3 0\ncell sampling 0 -1\n"
         "call sampling.LoggedTags.Remove 0\n",
         {"Flow", "Big"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearFaults();
        if (c.delayReads)
            m_sim.InjectFault({unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(250), 2, 0, {0x63}});
        const std::string input = WriteFile("steps.input", c.steps + ReadColumns(c.headings.size()));
        const SRun run = Host(Page(), "--events --input '" + input + "' --run-ms 100");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
        if (c.delayReads) {
            // The download still ran when the step before the remove did: the remove ended it.
            const size_t before = run.out.find("cell sampling 0 -1 ");
            const size_t ended = run.out.find("event sampling 1\n");
            const size_t removed = run.out.find("call sampling.LoggedTags.Remove=");
            EXPECT_TRUE(before < ended && ended < removed && removed != std::string::npos) << run;
        }
        const std::map<int, std::vector<std::string>> columns = Columns(run.out);
        ASSERT_EQ(columns.size(), c.headings.size()) << run;
        for (size_t n = 0; n < c.headings.size(); ++n) {
            const auto found = columns.find(int(n) + 1);
            ASSERT_NE(found, columns.end()) << run;
            const std::vector<std::string>& texts = found->second;
            ASSERT_EQ(texts.size(), size_t(kRows + 1)) << run;
            EXPECT_EQ(texts[0], c.headings[n]) << "column " << n + 1 << "\n" << run;
            const SRange range = kRanges.at(c.headings[n]);
            int filled = 0;
            for (size_t row = 1; row < texts.size(); ++row) {
                if (texts[row].empty())
                    continue;
                ++filled;
                const double value = std::strtod(texts[row].c_str(), nullptr);
                EXPECT_TRUE(value >= range.low && value <= range.high)
                    << texts[row] << " under " << c.headings[n] << " (row " << row - 1 << ")\n" << run;
            }
            EXPECT_GT(filled, 0) << "nothing under " << c.headings[n] << "\n" << run;
        }
    }
}

} // namespace
