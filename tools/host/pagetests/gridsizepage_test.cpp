// Grids as large as a grid is stored, and pages of wide grids past what the grids of a process may
// hold, run as a user runs qxhost on the simulated unit: one grid of 32,767 rows by 7 columns and
// one of a row by 8,000 columns load within seconds and read the unit; a page of 64 grids of
// 32,767 columns is refused at the grid that would pass the budget, within seconds and the
// budget's memory.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using hosttest::SMeasuredRun;

class QxHostGridSize : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // Headless; the sanitizer's quarantine of freed blocks off, as it would look like memory
        // held (set before the unit's threads start).
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        SetEnvironment("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0");
        SetEnvironment("QT_QPA_PLATFORM", "offscreen");
        StartUnit("device family=1\nword 0x0050 1234\n");
    }
    void TearDown() override
    {
        CUnitPageTest::TearDown();
        for (const auto& [name, value] : m_environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Sets a variable of the environment qxhost inherits, given back as it was after the test.
    void SetEnvironment(const std::string& name, const std::string& value)
    {
        const char* was = std::getenv(name.c_str());
        m_environment.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Grids named g0, g1... of these rows and columns, one below the other, and their params.
    static std::string Grids(int count, int rows, int columns, const std::string& params = "")
    {
        std::string page;
        for (int i = 0; i < count; ++i)
            page += "control g" + std::to_string(i) + " PellinX.DynGridCtrl.1 0 " +
                    std::to_string(30 + i * 4) + " 400 200\nparam RowsNb " + std::to_string(rows) +
                    "\nparam ColumnsNb " + std::to_string(columns) + "\n" + params;
        return page;
    }
    SMeasuredRun Run(const std::string& page, std::vector<std::string> options)
    {
        options.insert(options.begin(), {"--page", WriteFile("size.page", page)});
        return hosttest::RunMeasured(QXHOST_PROGRAM, options, 240, true);
    }
    static bool Has(const SMeasuredRun& run, const std::string& line)
    {
        return run.out.find(line + "\n") != std::string::npos;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_environment;
};

// Their cells read the unit: the last column's first row reads 0x0050. Building the columns fitted
// every column's width at each column: a row of 8,000 columns took 56 s in an optimised build.
TEST_F(QxHostGridSize, TheLargestGridAndAWideOneLoadWithinSecondsAndReadTheUnit)
{
    const struct
    {
        const char* what;
        int rows;
        int columns;
        const char* params;
        std::vector<std::string> prints;
    } cases[] = {
        {"32767 rows by 7 columns",
         32767,
         7,
         "param ColAddress6 80\n",
         {"g0.RowsNb=32767", "g0.CellFormattedValue(6,0)=1234", "g0.CellAddress(6,32766)=32846"}},
        {"a row by 8000 columns",
         1,
         8000,
         "param ColAddress7999 80\nparam PollVisible 0\n",
         {"g0.CellFormattedValue(7999,0)=1234"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options{"--run-ms", "2000"};
        for (const std::string& print : c.prints)
            options.insert(options.end(), {"--print", print.substr(0, print.find('='))});
        const SMeasuredRun run = Run(EngineLines() + Grids(1, c.rows, c.columns, c.params), options);
        std::cout << c.what << ": " << run.seconds << " s, " << run.peakRssKb << " KB\n";
        EXPECT_EQ(run.status, 0) << run;
        for (const std::string& print : c.prints)
            EXPECT_TRUE(Has(run, print)) << run;
        // Two seconds of them are the run's.
        EXPECT_LT(run.seconds, 30.0);
    }
}

// A grid of 6 rows by 32,767 columns (it did not load in 300 s), then grids of no rows and 32,767
// columns: those held no cell of the old budget, and 63 of them took 1.36 GB and 141 s. Their
// columns count now: the grid that would pass the budget is not made, the run ends with the
// status of a control that could not be made, and the grids after it cost nothing: the run's
// memory is within the budget (224 MiB) and a quarter more of a page without grids.
TEST_F(QxHostGridSize, APageOfManyWideGridsIsRefusedWithinSecondsAndBoundedMemory)
{
    const std::vector<std::string> options{"--run-ms", "300", "--print", "g0.CellAddress(32766,5)"};
    const SMeasuredRun none = Run(Grids(1, 0, 0), {"--run-ms", "300"});
    ASSERT_EQ(none.status, 0) << none;
    std::string page = Grids(1, 6, 32767);
    for (int i = 1; i < 64; ++i)
        page += "control w" + std::to_string(i) + " PellinX.DynGridCtrl.1 0 " + std::to_string(40 + i * 4) +
                " 400 200\nparam RowsNb 0\nparam ColumnsNb 32767\n";
    const SMeasuredRun many = Run(page, options);
    std::cout << "no grid " << none.peakRssKb << " KB, the wide grids: " << many.seconds << " s, "
              << many.peakRssKb << " KB\n";
    EXPECT_EQ(many.status, 1) << many;
    const std::string refused = "qxhost: w";
    const size_t at = many.out.find(refused);
    ASSERT_NE(at, std::string::npos) << many;
    const int first = std::atoi(many.out.c_str() + at + refused.size());
    EXPECT_TRUE(Has(many, refused + std::to_string(first) + " could not be made (0x8007000e)")) << many;
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 3) << "the grid of 6 rows takes most of the budget";
    // Its last cell: the 32,767th column's sixth row.
    EXPECT_TRUE(Has(many, "g0.CellAddress(32766,5)=22021")) << many;
    EXPECT_LE(many.peakRssKb - none.peakRssKb, 224L * 1024 * 5 / 4);
    EXPECT_LT(many.seconds, 60.0);
    for (const char* fault : {"terminate", "bad_alloc", "AddressSanitizer", "runtime error"})
        EXPECT_EQ(many.out.find(fault), std::string::npos) << many;
}

} // namespace
