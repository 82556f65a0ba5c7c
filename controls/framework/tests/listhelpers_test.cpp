// Export texts: cells that hold the separator, a quote or a line break are quoted, formulas are
// kept from spreadsheets, and tables join into lines without a separator at the end.
#include "framework/listhelpers.h"

#include "modulehelpers_settings.h"

#include "language.h"
#include "resstring.h"
#include "textutil.h"

#include "registry/registry.h"
#include "ui/clipboard.h"
#include "ui/filedialog.h"
#include "ui/listview.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each case gives a cell, the separator in use and the exact text FormatExportCell must return;
// for example "a;b" is quoted under ";" but left bare under a tab, because only the active
// separator can split a cell.
TEST(ListHelpersTest, CellsThatWouldShiftOrSplitColumnsAreQuoted)
{
    struct Case
    {
        const char* cell;
        const char* separator;
        const char* written;
    };
    // A cell that starts like a formula gets an apostrophe and is quoted. A leading "-" stays bare
    // only when the rest reads as a number, so "-12", "-.5" and "-2E+03" stay bare while "-",
    // "-1e" and "--5" are prefixed. "-1,5" is quoted only when "," is the separator. Quotes inside
    // a cell are doubled.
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
    // The cell text is streamed with a failure so the failing case is named.
    for (const Case& c : cases)
        EXPECT_EQ(FormatExportCell(c.cell, c.separator).Str(), c.written) << c.cell;
}

TEST(ListHelpersTest, TablesJoinTrimmedCellsWithoutASeparatorAfterTheLast)
{
    // A single row gives one line with no line end, and the spaces around " Time " are trimmed
    // away.
    const std::vector<std::vector<CString>> headingOnly = {{" Time ", "Text"}};
    EXPECT_EQ(JoinExportTable(headingOnly, "\t", "\r\n").Str(), "Time\tText");
    // An empty table gives an empty text, not a lone line end.
    EXPECT_EQ(JoinExportTable({}, "\t", "\r\n").Str(), "");

    const std::vector<std::vector<CString>> rows = {
        {"Time", "Tag", "Text"},
        {"10:15:07", "PUMP;1", "  high level  "},
        {"10:15:08", "=A1", "line\nbreak"},
    };
    // "PUMP;1" is quoted under ";" but not under a tab, "=A1" is prefixed under both, and the last
    // row has no line end after it.
    EXPECT_EQ(JoinExportTable(rows, ";", "\n").Str(), "Time;Tag;Text\n"
                                                      "10:15:07;\"PUMP;1\";high level\n"
                                                      "10:15:08;\"'=A1\";\"line\nbreak\"");
    EXPECT_EQ(JoinExportTable(rows, "\t", "\r\n").Str(), "Time\tTag\tText\r\n"
                                                         "10:15:07\tPUMP;1\thigh level\r\n"
                                                         "10:15:08\t\"'=A1\"\t\"line\nbreak\"");
}

// ---- Lists exported to files and to the clipboard ----

class ListExportTest : public CUserSettingsTest
{
protected:
    void SetUp() override
    {
        CUserSettingsTest::SetUp();
        // ";" is the default separator for the .csv cases; a test can pin another before it
        // exports.
        PinListSeparator(";");
        // The popup window only hosts the report-style list, whose heading " Tag " carries spaces
        // that every export must trim.
        m_parent = CreateWindowExA(0, WC_STATICA, "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(m_list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, {0, 0, 400, 200},
                                  CWnd::FromHandle(m_parent), 7));
        m_list.InsertColumn(0, "Time");
        m_list.InsertColumn(1, " Tag ");
        m_list.InsertColumn(2, "Text");
    }
    void TearDown() override
    {
        // The hook is cleared before the window goes, so a hook that captured a test's locals by
        // reference is never called after that test.
        SetModalLoopHook(nullptr);
        DestroyWindow(m_parent);
        CUserSettingsTest::TearDown();
    }

    static void PinListSeparator(const char* separator) { Pin({{"sList", separator}}); }
    void AddRow(std::vector<const char*> cells)
    {
        // The first cell inserts the row at the end and the rest become its subitems, so at least
        // one cell must be given.
        const int row = m_list.InsertItem(m_list.GetItemCount(), cells[0]);
        for (size_t c = 1; c < cells.size(); ++c)
            m_list.SetItemText(row, int(c), cells[c]);
    }
    std::string Read(const std::string& path)
    {
        // Binary mode keeps "\r\n" unchanged for byte comparison.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static std::string Clipboard(UINT format)
    {
        std::string text;
        // "(not opened)" tells a failed open apart from an absent format, which gives an empty
        // string.
        if (!OpenClipboard(nullptr))
            return "(not opened)";
        if (HANDLE block = GetClipboardData(format)) {
            const char* data = static_cast<const char*>(GlobalLock(block));
            // strnlen is bounded by the block size, so a block without a terminator is not read
            // past its end.
            text.assign(data, strnlen(data, GlobalSize(block)));
            GlobalUnlock(block);
        }
        CloseClipboard();
        return text;
    }

    HWND m_parent = nullptr;
    CListCtrl m_list;
};

TEST_F(ListExportTest, AnEmptyListWritesItsHeadingLineOnly)
{
    ExportListToFile(m_list, (m_dir + "/empty.txt").c_str());
    // File exports end every line with "\r\n", the last one included, unlike JoinExportTable.
    EXPECT_EQ(Read(m_dir + "/empty.txt"), "Time\tTag\tText\r\n");
}

// The ".txt" case uses a tab. The ".CSV" and ".csv" cases use the pinned separator, so the check
// is case-insensitive. The ".csv.bak" case uses a tab again, so only the last extension counts.
TEST_F(ListExportTest, TheExtensionChoosesTabOrListSeparatorAndCellsAreQuoted)
{
    AddRow({"10:15:07", "PUMP;1", "  high level  "});
    AddRow({"10:15:08", "=A1", "two\nlines"});
    AddRow({"10:15:09", "-12,5", "say \"hi\""});
    struct Case
    {
        const char* name;
        const char* separator;
        std::string bytes;
    };
    const Case cases[] = {
        {"alarms.txt", ";",
         "Time\tTag\tText\r\n10:15:07\tPUMP;1\thigh level\r\n10:15:08\t\"'=A1\"\t\"two\nlines\"\r\n"
         "10:15:09\t-12,5\t\"say \"\"hi\"\"\"\r\n"},
        {"alarms.CSV", ";",
         "Time;Tag;Text\r\n10:15:07;\"PUMP;1\";high level\r\n10:15:08;\"'=A1\";\"two\nlines\"\r\n"
         "10:15:09;-12,5;\"say \"\"hi\"\"\"\r\n"},
        {"alarms.csv", ",",
         "Time,Tag,Text\r\n10:15:07,PUMP;1,high level\r\n10:15:08,\"'=A1\",\"two\nlines\"\r\n"
         "10:15:09,\"-12,5\",\"say \"\"hi\"\"\"\r\n"},
        {"alarms.csv.bak", ",",
         "Time\tTag\tText\r\n10:15:07\tPUMP;1\thigh level\r\n10:15:08\t\"'=A1\"\t\"two\nlines\"\r\n"
         "10:15:09\t-12,5\t\"say \"\"hi\"\"\"\r\n"},
    };
    for (const Case& c : cases) {
        PinListSeparator(c.separator);
        const std::string path = m_dir + "/" + c.name;
        // An existing file is replaced whole.
        std::ofstream(path) << std::string(4096, 'x');
        ExportListToFile(m_list, path.c_str());
        EXPECT_EQ(Read(path), c.bytes) << c.name;
    }
    // A missing folder is not created, and the export throws instead.
    EXPECT_THROW(ExportListToFile(m_list, (m_dir + "/missing/alarms.txt").c_str()), CFileException);
}

TEST_F(ListExportTest, LongTextsAreExportedWhole)
{
    const std::string longText(700, 'a');
    AddRow({"1", "2", longText.c_str()});
    // The joined text uses "\n" and has no line end after the single long row.
    EXPECT_EQ(ListCtrlToText(m_list, "\t", "\n").Str(), "Time\tTag\tText\n1\t2\t" + longText);
}

TEST_F(ListExportTest, TheClipboardGetsTheTextAndTheCsvForm)
{
    AddRow({"10:15:07", "PUMP;1", "two\nlines"});
    AddRow({"10:15:08", "@x", ""});
    ASSERT_TRUE(CopyListToClipboard(m_list));
    // CF_TEXT uses tabs and "\r\n". The empty last cell leaves a trailing separator, and no line
    // end follows.
    EXPECT_EQ(Clipboard(CF_TEXT),
              "Time\tTag\tText\r\n10:15:07\tPUMP;1\t\"two\nlines\"\r\n10:15:08\t\"'@x\"\t");
    // The "Csv" format uses the pinned ";" with "\n" line ends.
    EXPECT_EQ(Clipboard(RegisterClipboardFormatA("Csv")),
              "Time;Tag;Text\n10:15:07;\"PUMP;1\";\"two\nlines\"\n10:15:08;\"'@x\";");

    // A clipboard another thread holds is not taken: nothing changes and the call says so.
    std::promise<void> opened, done;
    // The holder opens the clipboard and keeps it until told to close, so the copy below runs
    // while another thread holds it.
    std::thread holder([&] {
        EXPECT_TRUE(OpenClipboard(nullptr));
        opened.set_value();
        done.get_future().wait();
        CloseClipboard();
    });
    // Waiting here makes sure the holder owns the clipboard before the copy is tried.
    opened.get_future().wait();
    EXPECT_FALSE(CopyListToClipboard(m_list));
    // Release comes before join, or join would wait forever on a thread blocked on done.
    done.set_value();
    holder.join();
    // The Csv form is still the first copy's, so the refused call changed nothing.
    EXPECT_EQ(Clipboard(RegisterClipboardFormatA("Csv")),
              "Time;Tag;Text\n10:15:07;\"PUMP;1\";\"two\nlines\"\n10:15:08;\"'@x\";");
}

TEST_F(ListExportTest, TheSaveDialogExportsToTheChosenNameOrNothingWhenCancelled)
{
    SLanguageBundle bundle;
    CString error;
    // String 27100 is the dialog's filter list, and "%1" is replaced by the list separator, as the
    // ";" in the second filter shows.
    ASSERT_TRUE(ParseLanguageBundle(
        "<resources><strings><string id=\"27100\">"
        "Text (*.txt)|*.txt|Separated by %1 (*.csv)|*.csv||</string></strings></resources>",
        bundle, error));
    SetResourceStringTable(bundle.strings);
    AddRow({"10:15:07", "PUMP", "high"});
    std::vector<std::string> filters;
    const std::string chosen = m_dir + "/report";
    // Any modal loop other than the dialog is cancelled. The dialog's file types are collected,
    // and a name without an extension is typed in.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        HWND types = GetDlgItem(loop.window, kFileDialogTypes);
        for (int i = 0; i < int(SendMessageA(types, CB_GETCOUNT, 0, 0)); ++i) {
            char text[128] = "";
            SendMessageA(types, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            filters.push_back(text);
        }
        SetDlgItemTextA(loop.window, kFileDialogName, chosen.c_str());
        return IDOK;
    });
    EXPECT_TRUE(AskExportFileName(m_list, 27100));
    EXPECT_EQ(filters, (std::vector<std::string>{"Text (*.txt)", "Separated by ; (*.csv)"}));
    // ".txt" was added from the first filter, and the tab form was written.
    EXPECT_EQ(Read(chosen + ".txt"), "Time\tTag\tText\r\n10:15:07\tPUMP\thigh\r\n");

    // The file is removed so the cancelled run can be judged by its absence.
    std::filesystem::remove(chosen + ".txt");
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDCANCEL; });
    // A cancel returns false and writes no file.
    EXPECT_FALSE(AskExportFileName(m_list, 27100));
    EXPECT_FALSE(std::filesystem::exists(chosen + ".txt"));
}

} // namespace
