// Export texts: cells that hold the separator, a quote or a line break are quoted, formulas are
// kept from spreadsheets, and tables join into lines without a separator at the end.
#include "framework/listhelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ListHelpersTest, CellsThatWouldShiftOrSplitColumnsAreQuoted)
{
    struct Case
    {
        const char* cell;
        const char* separator;
        const char* written;
    };
    const Case cases[] = {
        {"Pump 1", ";", "Pump 1"},
        {"", ";", ""},
        {"a;b", ";", "\"a;b\""},
        {"a;b", "\t", "a;b"},
        {"a\tb", "\t", "\"a\tb\""},
        {"a,b", ",", "\"a,b\""},
        {"say \"hi\"", ";", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\t", "\"two\nlines\""},
        {"cr\rhere", "\t", "\"cr\rhere\""},
        {"sep of two ;;", ";;", "\"sep of two ;;\""},
        // what a spreadsheet would take for a formula
        {"=1+1", ";", "\"'=1+1\""},
        {"+33 1 23", "\t", "\"'+33 1 23\""},
        {"@SUM(A1)", ";", "\"'@SUM(A1)\""},
        {"-cmd|' /C calc'!A0", ";", "\"'-cmd|' /C calc'!A0\""},
        {"=\"x\";y", ";", "\"'=\"\"x\"\";y\""},
        // negative numbers stay numbers
        {"-12", ";", "-12"},
        {"-0.5", ";", "-0.5"},
        {"-1,5", ";", "-1,5"},
        {"-1,5", ",", "\"-1,5\""},
        {"-2E+03", ";", "-2E+03"},
        {"-", ";", "\"'-\""},
        {"-1e", ";", "\"'-1e\""},
        {"-.5", ";", "-.5"},
        {"--5", ";", "\"'--5\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatExportCell(c.cell, c.separator).Str(), c.written) << c.cell;
}

TEST(ListHelpersTest, TablesJoinTrimmedCellsWithoutASeparatorAfterTheLast)
{
    const std::vector<std::vector<CString>> headingOnly = {{" Time ", "Text"}};
    EXPECT_EQ(JoinExportTable(headingOnly, "\t", "\r\n").Str(), "Time\tText");
    EXPECT_EQ(JoinExportTable({}, "\t", "\r\n").Str(), "");

    const std::vector<std::vector<CString>> rows = {
        {"Time", "Tag", "Text"},
        {"10:15:07", "PUMP;1", "  high level  "},
        {"10:15:08", "=A1", "line\nbreak"},
    };
    EXPECT_EQ(JoinExportTable(rows, ";", "\n").Str(), "Time;Tag;Text\n"
                                                      "10:15:07;\"PUMP;1\";high level\n"
                                                      "10:15:08;\"'=A1\";\"line\nbreak\"");
    EXPECT_EQ(JoinExportTable(rows, "\t", "\r\n").Str(), "Time\tTag\tText\r\n"
                                                         "10:15:07\tPUMP;1\thigh level\r\n"
                                                         "10:15:08\t\"'=A1\"\t\"line\nbreak\"");
}

} // namespace
