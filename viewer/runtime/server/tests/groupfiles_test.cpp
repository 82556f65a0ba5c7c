// Group files: text and binary records of a group's variables, written and read back.
#include "testserver.h"

#include "archive/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr DWORD kGroup = 4;

class GroupFileTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallServerStrings(); }

    // The group's variables of the fixture, with the values a test gives.
    struct SVariables
    {
        CVarLong* level;
        CVarDouble* flow;
        CVarBool* on;
        CVarDword* count;
        CVarString* note;
        CVarBinary* code;
    };
    static SVariables Register(CHyperServer& server)
    {
        SVariables v;
        v.level = AddTo<CVarLong>(server, 1, kGroup);
        v.flow = AddTo<CVarDouble>(server, 2, kGroup);
        v.on = AddTo<CVarBool>(server, 3, kGroup);
        v.count = AddTo<CVarDword>(server, 4, kGroup);
        v.note = AddTo<CVarString>(server, 5, kGroup);
        v.code = AddTo<CVarBinary>(server, 6, kGroup);
        v.code->Allocate(2);
        return v;
    }
    static void Fill(const SVariables& v)
    {
        v.level->SetLong(-42);
        v.flow->SetDouble(12.5);
        v.on->SetBool(TRUE);
        v.count->SetDword(4000000000u);
        v.note->SetString("first line\r\nsecond\nthird \ttabbed");
        const BYTE bytes[] = {0xCA, 0xFE};
        v.code->SetBytes(bytes);
    }

    static std::vector<BYTE> Store(CHyperServer& server, DWORD group, BOOL binary)
    {
        CMemFile file;
        EXPECT_TRUE(server.SerializeFile(&file, group, FALSE, binary));
        return file.CopyData();
    }
    static void Load(CHyperServer& server, std::vector<BYTE> bytes, DWORD group, BOOL binary)
    {
        CMemFile file(bytes.data(), UINT(bytes.size()));
        EXPECT_TRUE(server.SerializeFile(&file, group, TRUE, binary));
    }
    static std::vector<BYTE> Bytes(const std::string& text)
    {
        return std::vector<BYTE>(text.begin(), text.end());
    }
    static std::string Text(IVarGet* variable)
    {
        CString text;
        variable->GetText(text, "");
        return text.GetString();
    }

    CTestServer m_server;
};

TEST_F(GroupFileTest, TextRoundTrip)
{
    const SVariables stored = Register(m_server);
    Fill(stored);
    // Not of the group, or never set: not written.
    AddTo<CVarLong>(m_server, 7, 1)->SetLong(5);
    AddTo<CVarLong>(m_server, 8, 0)->SetLong(6);
    AddTo<CVarLong>(m_server, 9, kGroup);
    const std::vector<BYTE> bytes = Store(m_server, kGroup, FALSE);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1\t-42\r\n"
                                                       "2\t12.5\r\n"
                                                       "3\t1\r\n"
                                                       "4\t4000000000\r\n"
                                                       "5\tfirst line\\r\\nsecond\\r\\nthird \ttabbed\r\n"
                                                       "6\tCAFE\r\n");

    CTestServer other;
    const SVariables loaded = Register(other);
    Load(other, bytes, kGroup, FALSE);
    EXPECT_EQ(loaded.level->GetLong(FALSE), -42);
    EXPECT_EQ(loaded.flow->GetDouble(FALSE), 12.5);
    EXPECT_TRUE(loaded.on->GetBool(FALSE));
    EXPECT_EQ(loaded.count->GetDword(FALSE), 4000000000u);
    // Every line break comes back as CR LF.
    EXPECT_EQ(Text(loaded.note), "first line\r\nsecond\r\nthird \ttabbed");
    EXPECT_EQ(Text(loaded.code), "CAFE");
}

TEST_F(GroupFileTest, TextLinesAsTheyStand)
{
    const SVariables v = Register(m_server);
    auto* other = AddTo<CVarString>(m_server, 12, kGroup);
    auto* foreign = AddTo<CVarString>(m_server, 13, 1);
    Load(m_server,
         Bytes("12\tabc\n"
               "5\t  two blanks first\r\n"
               "1 7\n"      // no tab: not a line of the file
               "x\t3\n"     // no id
               "70000\t5\n" // no such id
               "13\tother group\n"
               "2\t\n" // an empty text sets the empty text: 0 for a number
               "4\t-1\n"
               "3\t2\n"  // refused by the boolean
               "1\t99"), // no line end: incomplete, not read
         kGroup, FALSE);
    EXPECT_EQ(Text(other), "abc");
    EXPECT_EQ(Text(v.note), "  two blanks first");
    EXPECT_EQ(Text(v.level), "---");
    EXPECT_EQ(Text(foreign), "---");
    EXPECT_EQ(Text(v.flow), "0.0");
    EXPECT_EQ(v.count->GetDword(FALSE), 0xFFFFFFFFu);
    EXPECT_EQ(Text(v.on), "---");
}

TEST_F(GroupFileTest, TheLoadEndsAtALineLongerThan399Characters)
{
    auto* a = AddTo<CVarString>(m_server, 1, kGroup);
    auto* b = AddTo<CVarString>(m_server, 2, kGroup);
    auto* c = AddTo<CVarString>(m_server, 3, kGroup);
    const std::string fits = "1\t" + std::string(397, 'a');   // 399 characters
    const std::string passes = "2\t" + std::string(398, 'b'); // 400 characters
    Load(m_server, Bytes(fits + "\n" + passes + "\n3\tafter\n"), kGroup, FALSE);
    EXPECT_EQ(Text(a), std::string(397, 'a'));
    EXPECT_EQ(Text(b), "---");
    EXPECT_EQ(Text(c), "---");
    // A CR before the line feed counts as one of the 399.
    Load(m_server, Bytes("3\t" + std::string(396, 'c') + "\r\n"), kGroup, FALSE);
    EXPECT_EQ(Text(c), std::string(396, 'c'));
}

TEST_F(GroupFileTest, BinaryRecordsByteForByte)
{
    AddTo<CVarLong>(m_server, 1, kGroup)->SetLong(42);
    AddTo<CVarLong>(m_server, 0x0102, kGroup)->SetLong(-1);
    AddTo<CVarBool>(m_server, 3, kGroup)->SetBool(TRUE);
    const std::vector<BYTE> expected = {
        0x01, 0x00,                                         // id 1
        0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00,                 // new class, schema 0, name of 8
        'C',  'V',  'a',  'r',  'L',  'o',  'n', 'g',       //
        0x2A, 0x00, 0x00, 0x00,                             // 42
        0x03, 0x00,                                         // id 3
        0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00,                 // new class
        'C',  'V',  'a',  'r',  'B',  'o',  'o', 'l', 0x01, // TRUE
        0x02, 0x01,                                         // id 0x0102
        0x01, 0x80,                                         // the class of the first object
        0xFF, 0xFF, 0xFF, 0xFF,                             // -1
    };
    EXPECT_EQ(Store(m_server, kGroup, TRUE), expected);
}

TEST_F(GroupFileTest, BinaryRoundTrip)
{
    const SVariables stored = Register(m_server);
    Fill(stored);
    const std::vector<BYTE> bytes = Store(m_server, kGroup, TRUE);

    CTestServer other;
    const SVariables loaded = Register(other);
    Load(other, bytes, kGroup, TRUE);
    EXPECT_EQ(loaded.level->GetLong(FALSE), -42);
    EXPECT_EQ(loaded.flow->GetDouble(FALSE), 12.5);
    EXPECT_TRUE(loaded.on->GetBool(FALSE));
    EXPECT_EQ(loaded.count->GetDword(FALSE), 4000000000u);
    EXPECT_EQ(Text(loaded.note), "first line\r\nsecond\nthird \ttabbed");
    // A binary record loads into a new variable of no length, so it never matches: the bytes
    // are passed over and the variable keeps its value.
    EXPECT_EQ(Text(loaded.code), "0000");
    EXPECT_EQ(loaded.code->GetChangeAge(), -1);
}

TEST_F(GroupFileTest, BinaryTypeMismatchChangesNothing)
{
    AddTo<CVarLong>(m_server, 1, kGroup)->SetLong(42);
    AddTo<CVarLong>(m_server, 2, kGroup)->SetLong(43);
    const std::vector<BYTE> bytes = Store(m_server, kGroup, TRUE);
    CTestServer other;
    auto* text = AddTo<CVarString>(other, 1, kGroup);
    auto* number = AddTo<CVarLong>(other, 2, kGroup);
    Load(other, bytes, kGroup, TRUE);
    EXPECT_EQ(Text(text), "---");
    EXPECT_EQ(number->GetLong(FALSE), 43);
}

TEST_F(GroupFileTest, BinaryByteCountBeyondTheFileIsPassedOverWithoutAllocating)
{
    auto* code = AddTo<CVarBinary>(m_server, 1, kGroup);
    code->Allocate(2);
    auto* level = AddTo<CVarLong>(m_server, 2, kGroup);
    // A byte count other than the variable's, inside the file: passed over, the next record
    // still loads.
    std::vector<BYTE> skipped = {
        0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00, 'C',  'V',  'a',  'r',  'B',
        'i',  'n',  'a',  'r',  'y',  0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, // three bytes
        0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00, 'C',  'V',  'a',  'r',  'L',
        'o',  'n',  'g',  0x07, 0x00, 0x00, 0x00,
    };
    Load(m_server, skipped, kGroup, TRUE);
    EXPECT_EQ(level->GetLong(FALSE), 7);
    EXPECT_EQ(Text(code), "0000");
    // A count beyond the end of the file ends the load; the leak checker and the sanitizer's
    // allocation limit see that nothing of its size is made.
    std::vector<BYTE> beyond = {
        0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00, 'C',  'V',  'a',  'r',
        'B',  'i',  'n',  'a',  'r',  'y',  0xF0, 0xFF, 0xFF, 0xFF, 0xAA,
    };
    level->SetLong(1);
    Load(m_server, beyond, kGroup, TRUE);
    EXPECT_EQ(level->GetLong(FALSE), 1);
}

TEST_F(GroupFileTest, BrokenBinaryRecordsEndTheLoadQuietly)
{
    auto* level = AddTo<CVarLong>(m_server, 1, kGroup);
    const std::vector<std::vector<BYTE>> files = {
        {},
        {0x01},
        // A class that is not a variable.
        {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x00, 'C', 'H',
         'y',  'p',  'e',  'r',  'S',  'e',  'r',  'v',  'e', 'r'},
        // No such class.
        {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00, 'C', 'N', 'o', 'p', 0x01, 0x00, 0x00, 0x00},
        // A reference to the object loaded before: refused, not a deleted object.
        {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00, 'C',  'V',  'a',  'r',
         'L',  'o',  'n',  'g',  0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00},
        // The value cut short.
        {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00, 'C', 'V', 'a', 'r', 'L', 'o', 'n', 'g', 0x09},
    };
    for (const auto& file : files)
        Load(m_server, file, kGroup, TRUE);
    EXPECT_EQ(level->GetLong(FALSE), 5);
}

TEST_F(GroupFileTest, OpenFileInTheSettingsFolder)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qxgroupfiles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    m_server.m_folder = folder.string().c_str();
    const SVariables stored = Register(m_server);
    Fill(stored);
    // No file name: no file (the viewer's server has none), and nothing to keep.
    EXPECT_FALSE(m_server.OpenFile(kGroup, FALSE));
    EXPECT_TRUE(m_server.StoreGroup(kGroup, FALSE));
    for (const char* name : {"vars.txt", "&vars.bin"}) {
        m_server.m_fileNames[kGroup] = name;
        ASSERT_TRUE(m_server.StoreGroup(kGroup, FALSE)) << name;
        CTestServer other;
        other.m_folder = m_server.m_folder;
        other.m_fileNames = m_server.m_fileNames;
        const SVariables loaded = Register(other);
        EXPECT_TRUE(other.StoreGroup(kGroup, TRUE)) << name;
        EXPECT_EQ(loaded.level->GetLong(FALSE), -42) << name;
        EXPECT_EQ(Text(loaded.flow), "12.5") << name;
    }
    std::ifstream text(folder / "vars.txt", std::ios::binary);
    std::string first;
    std::getline(text, first);
    EXPECT_EQ(first, "1\t-42\r");
    // A name is a file of the folder, never a path; a missing file cannot be loaded.
    for (const char* name : {"../escape.txt", "sub/vars.txt", "&", "..", "missing.txt"}) {
        m_server.m_fileNames[kGroup] = name;
        EXPECT_FALSE(m_server.StoreGroup(kGroup, TRUE)) << name;
    }
    m_server.m_fileNames[kGroup] = "../escape.txt";
    EXPECT_FALSE(m_server.StoreGroup(kGroup, FALSE));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.txt"));
    std::filesystem::remove_all(folder);
}

} // namespace
