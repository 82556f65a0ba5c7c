// The store file: a .reg file written by hand is read; a malformed one is refused and kept.
#include "regtest.h"

#include "registry/regfile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Adds nothing to CRegistryTest, so each test gets a store directory of its own, and the files
// written through UserFile() are the ones the registry calls read.
class RegFileTest : public CRegistryTest
{
};

// Starts with a UTF-8 byte order mark and mixes the forms a hand edit produces: escaped quotes and
// backslashes, spaces around '=', a short dword, a hex list continued after a backslash and an
// indented comment, a value set then removed by "=-", the HKCU short root, a key made then removed
// by "[-...]", and a lower-case header with a trailing backslash.
const char kHandWritten[] = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
                            "\n"
                            "; written by hand\n"
                            "[HKEY_CURRENT_USER\\Software\\Hand]\n"
                            "@=\"default\"\n"
                            "\"Quoted\"=\"a \\\"b\\\" c\\\\d\"\n"
                            "\"Path\"=\"C:\\\\dir\\\\\"\n"
                            "\"Num\" = dword:0000002A\n"
                            "\"Short\"=dword:7\n"
                            "\"Bin\"=hex:01,02,\\\n"
                            "  03,04\n"
                            "   ; an indented comment\n"
                            "\"Exp\"=hex(2):25,00,41,00,25,00,00,00\n"
                            "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
                            "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
                            "\"Unterminated\"=hex(1):41,00,42,00\n"
                            "\"Nothing\"=hex:\n"
                            "\"Gone\"=\"soon\"\n"
                            "\"Gone\"=-\n"
                            "\n"
                            "[HKEY_CLASSES_ROOT\\.qx]\n"
                            "@=\"QxFile\"\n"
                            "\n"
                            "[HKCU\\Software\\Removed]\n"
                            "\"x\"=\"y\"\n"
                            "[-HKEY_CURRENT_USER\\Software\\Removed]\n"
                            "[hkey_current_user\\software\\hand\\Sub\\]\n";

// Little-endian bytes of a DWORD, as REG_DWORD data is stored; for example 42 gives {0x2A, 0, 0,
// 0}.
std::vector<BYTE> Dword(DWORD v)
{
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

// Puts a '\r' before every '\n', so the continued hex line ends in "\\\r\n" and the parser must
// accept CR LF there too.
std::string WithCrLf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// What an editor saving "Unicode" writes: UTF-16LE after its byte order mark.
std::string AsUtf16(std::string_view utf8)
{
    std::string out = "\xFF\xFE";
    // Each byte is widened by appending a zero byte, which is correct UTF-16LE only because the
    // text after the three-byte mark is ASCII.
    for (char c : utf8.substr(3)) { // the text is ASCII after its UTF-8 mark
        out += c;
        out += '\0';
    }
    return out;
}

TEST_F(RegFileTest, AFileWrittenByHandIsRead)
{
    // The same content as LF, CR LF and UTF-16 text must give identical keys and values.
    const std::pair<const char*, std::string> variants[] = {
        {"LF", kHandWritten},
        {"CRLF", WithCrLf(kHandWritten)},
        {"UTF-16", AsUtf16(kHandWritten)},
    };
    for (const auto& [label, text] : variants) {
        SCOPED_TRACE(label);
        // WriteText puts a new file in place, so each variant replaces the previous one and is
        // parsed afresh.
        WriteText(UserFile(), text);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Hand", 0, KEY_READ, &key), ERROR_SUCCESS);
        // String data includes its terminating NUL, so "default" is 8 bytes; "Unterminated" holds
        // no terminator in the file yet reads back as "AB" plus a NUL.
        const struct
        {
            const char* name;
            DWORD type;
            std::vector<BYTE> data;
        } expected[] = {
            {"", REG_SZ, Bytes(std::string_view("default\0", 8))},
            {"Quoted", REG_SZ, Bytes(std::string_view("a \"b\" c\\d\0", 10))},
            {"Path", REG_SZ, Bytes(std::string_view("C:\\dir\\\0", 8))},
            {"Num", REG_DWORD, Dword(42)},
            {"Short", REG_DWORD, Dword(7)},
            {"Bin", REG_BINARY, {1, 2, 3, 4}},
            {"Exp", REG_EXPAND_SZ, Bytes(std::string_view("%A%\0", 4))},
            {"Multi", REG_MULTI_SZ, Bytes(std::string_view("a\0b\0\0", 5))},
            {"Q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
            {"Unterminated", REG_SZ, Bytes(std::string_view("AB\0", 3))},
            {"Nothing", REG_BINARY, {}},
        };
        for (const auto& e : expected) {
            SCOPED_TRACE(e.name);
            DWORD type = 0;
            LONG result = 0;
            // Data returns empty both for the empty "Nothing" value and on failure, so the result
            // code is checked separately.
            EXPECT_EQ(Data(key, e.name, &type, &result), e.data);
            EXPECT_EQ(result, ERROR_SUCCESS);
            EXPECT_EQ(type, e.type);
        }
        LONG result = 0;
        // Within one file a later line wins, so "Gone", set and then removed by "=-", is absent.
        Data(key, "Gone", nullptr, &result);
        EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);
        HKEY other = nullptr;
        // "sub" opens the key that the lower-case header made as "Sub", so the header matched
        // "Software\Hand" regardless of case and its trailing backslash was dropped.
        EXPECT_EQ(RegOpenKeyExA(key, "sub", 0, KEY_READ, &other), ERROR_SUCCESS);
        RegCloseKey(other);
        RegCloseKey(key);
        // Created and then deleted by the later "[-...]" header, so nothing of it remains.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Removed", 0, KEY_READ, &other),
                  ERROR_FILE_NOT_FOUND);
        // Classes written under the classes root of the user's file are the user's Classes.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".qx", 0, KEY_READ, &other), ERROR_SUCCESS);
        EXPECT_EQ(Text(other, nullptr), std::string("QxFile") + '\0');
        RegCloseKey(other);
        // The same key is also found under the user's Software\Classes, where the classes root of
        // the user's file is stored.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\.qx", 0, KEY_READ, &other),
                  ERROR_SUCCESS);
        RegCloseKey(other);
    }
}

// One refused input: a label for SCOPED_TRACE and the exact bytes written as the user file.
struct CBadFile
{
    const char* label;
    std::string text;
};

// A file that does not read is refused as a whole, said once, and never written over: a user's
// slip in an editor must not cost the rest of the file.
TEST_F(RegFileTest, AMalformedFileIsRefusedAndKept)
{
    // A header with no byte order mark; each case after the first two puts a single fault after
    // it.
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    // The "NUL byte" text is built with an explicit length so that the embedded '\0' stays in the
    // string instead of ending it.
    const CBadFile cases[] = {
        {"no header", "[HKEY_CURRENT_USER\\Software]\n"},
        {"old header", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n"},
        {"value before any key", header + "\"a\"=\"b\"\n"},
        {"open string", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\n"},
        {"open name", header + "[HKEY_CURRENT_USER\\S]\n\"a=\"b\"\n"},
        {"text after a string", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\" c\n"},
        {"dword too long", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=dword:123456789\n"},
        {"dword not hex", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=dword:xyz\n"},
        {"hex byte not hex", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=hex:01,zz\n"},
        {"hex byte too wide", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=hex:123\n"},
        {"hex empty item", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=hex:01,,02\n"},
        {"odd UTF-16", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=hex(2):41\n"},
        {"unknown form", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=qword:1\n"},
        {"no equals", header + "[HKEY_CURRENT_USER\\S]\n\"a\" \"b\"\n"},
        {"another hive", header + "[HKEY_LOCAL_MACHINE\\S]\n"},
        {"empty key part", header + "[HKEY_CURRENT_USER\\a\\\\b]\n"},
        {"no closing bracket", header + "[HKEY_CURRENT_USER\\S\n"},
        {"stray line", header + "[HKEY_CURRENT_USER\\S]\nhello\n"},
        {"NUL byte", header + std::string("[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\0c\"\n", 30)},
        {"not UTF-8", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=\"caf\xE9\"\n"},
        {"value under a deleted key", header + "[-HKEY_CURRENT_USER\\S]\n\"a\"=\"b\"\n"},
        {"lone surrogate in hex(1)", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=hex(1):00,d8,00,00\n"},
        {"last line cut", header + "[HKEY_CURRENT_USER\\S]\n\"a\"=dword:0000"},
        {"key line cut", header + "[HKEY_CURRENT_USER\\S]"},
    };
    // For each case, reads and every kind of change fail with ERROR_BADDB, and the file keeps its
    // exact bytes.
    for (const CBadFile& c : cases) {
        SCOPED_TRACE(c.label);
        WriteText(UserFile(), c.text);
        HKEY key = nullptr;
        // A refused file gives ERROR_BADDB even for "Software", not a missing key.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_BADDB);
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_BADDB);
        // A value set directly on the HKEY_CURRENT_USER root is refused too.
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "v", 1), ERROR_BADDB);
        EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "S"), ERROR_BADDB);
        // Comparing the whole text shows that no failed call wrote the file back.
        EXPECT_EQ(ReadText(UserFile()), c.text) << "the file was written over";
    }
    // Mended, the file is read again at once.
    WriteText(UserFile(), header + "[HKEY_CURRENT_USER\\Software\\Mended]\n");
    HKEY key = nullptr;
    // The fixed file is read on the next call, with no reopening or restart.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Mended", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // The machine's file is independent of the user's.
    WriteText(UserFile(), "garbage\n");
    // Create expects success, so writes to the machine's file go on while the user's file is
    // garbage.
    key = Create(HKEY_LOCAL_MACHINE, "Software\\Still");
    RegCloseKey(key);
}

// A file cut short anywhere is refused, or, when the cut falls at a line end, holds only values
// the whole file holds with the same data: a cut never changes a value (a "dword:0000" left of
// "dword:000001f6", a hex list without its last bytes), which the next write would keep.
TEST_F(RegFileTest, EveryPrefixOfAFileIsRefusedOrChangesNoValue)
{
    // A file as the store writes it, with a value list continued over two lines and a CR LF
    // line a hand may have added.
    const std::string full =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quillmark\\Dellora]\n"
        "\"UserName\"=\"operator\"\n"
        "\"Password\"=hex(1):9e,dc,9d,dc,9c,dc,9b,dc,00,00\n"
        "\"SavePassword\"=dword:00000001\r\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorix\\Viewer]\n"
        "@=\"default value\"\n"
        "\"Port\"=dword:000001f6\n"
        "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
        "  18,19,1a,1b,1c\n"
        "\"Text\"=\"a \\\"quoted\\\" text\"\n"
        "\"Big\"=hex(b):08,07,06,05,04,03,02,01\n";
    // Header names the parser accepts and the path each maps to; HKEY_CLASSES_ROOT lands under
    // Software\Classes, as in the user's file.
    const std::vector<CRegRootName> roots = {
        {"HKEY_CURRENT_USER", {}}, {"HKCU", {}}, {"HKEY_CLASSES_ROOT", {"Software", "Classes"}}};
    CRegNode whole;
    CRegParseError error;
    // The whole file must parse; its tree is the reference every accepted prefix is checked
    // against.
    ASSERT_TRUE(ParseRegText(full, roots, whole, error)) << error.line << ": " << error.reason;
    size_t parsed = 0;
    // Every proper prefix, from empty up to one byte short of the full text.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        CRegNode part;
        // A refused prefix is fine; only an accepted one is checked.
        if (!ParseRegText(full.substr(0, cut), roots, part, error))
            continue;
        ++parsed;
        // Accepted only at the start or right after '\n'; for example, the cut between "\r" and
        // "\n" on the SavePassword line must be refused.
        EXPECT_TRUE(cut == 0 || full[cut - 1] == '\n') << "a cut inside a line parsed";
        // Every value the prefix holds is the whole file's value.
        std::vector<std::pair<const CRegNode*, const CRegNode*>> pending = {{&part, &whole}};
        while (!pending.empty()) {
            auto [mine, theirs] = pending.back();
            pending.pop_back();
            // Null when the whole tree has no child of that name, meaning the prefix made up a
            // key.
            ASSERT_NE(theirs, nullptr) << "a key the whole file lacks";
            for (const CRegValue& v : mine->m_values) {
                const CRegValue* same = theirs->FindValue(v.name);
                ASSERT_NE(same, nullptr) << v.name;
                EXPECT_EQ(v.type, same->type) << v.name;
                EXPECT_EQ(v.data, same->data) << v.name;
            }
            // Children are looked up in the whole tree by name through Child, not by the folded
            // map key.
            for (const auto& [folded, child] : mine->m_children)
                pending.push_back({child.get(), theirs->Child(child->m_name)});
        }
    }
    // At least the empty prefix and some line-end cuts must be accepted, or the loop checked
    // nothing.
    EXPECT_GT(parsed, 0u); // the cuts at line ends
}

TEST_F(RegFileTest, FormattingATreeGivesTheExpectedText)
{
    CRegNode root;
    root.SetValue("RootValue", REG_DWORD, {0x78, 0x56, 0x34, 0x12});
    // The reference to "b" stays usable after "A" is added, since children are held through
    // pointers (child.get() below).
    CRegNode& b = root.ChildOrNew("b");
    root.ChildOrNew("A").SetValue("", REG_SZ, Bytes(std::string_view("x\0", 2)));
    std::vector<BYTE> long40(40, 0xAB);
    b.SetValue("Long", REG_BINARY, long40);
    b.SetValue("Type 0x20", 0x20, {});
    // "A" is written before "b" though added after it; bytes 78 56 34 12 print as dword:12345678;
    // 40 bytes wrap as 22 then 18 on an indented line; the empty name prints as @; the unknown
    // type 0x20 prints as hex(20) with no bytes.
    const std::string expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE]\n"
        "\"RootValue\"=dword:12345678\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\A]\n"
        "@=\"x\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\b]\n"
        "\"Long\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
        "  ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab\n"
        "\"Type 0x20\"=hex(20):\n";
    std::string text = FormatRegText(root, "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(text, expected);
    CRegNode again;
    CRegParseError error;
    // Parsing the output and formatting it again must give the same text, so the format is stable.
    ASSERT_TRUE(ParseRegText(text, {{"HKEY_LOCAL_MACHINE", {}}}, again, error))
        << error.line << ": " << error.reason;
    EXPECT_EQ(FormatRegText(again, "HKEY_LOCAL_MACHINE"), expected);
}

TEST_F(RegFileTest, TheUserFileIsPrivate)
{
    // Making a key makes the store write user.reg, whose permission bits must be owner read and
    // write only.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Private"));
    struct stat st = {};
    ASSERT_EQ(stat(UserFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A new version of the same size in the same inode with the same (coarse) time looks unchanged
// to stat: a recent file is compared by its text, so the change is still seen.
TEST_F(RegFileTest, AChangeStatCannotTellIsStillSeen)
{
    // The two texts differ in one digit and have the same length, so the file size does not
    // change.
    const std::string before =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\S]\n\"v\"=dword:00000001\n";
    const std::string after =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\S]\n\"v\"=dword:00000002\n";
    WriteText(UserFile(), before);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "S", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(Data(key, "v"), (std::vector<BYTE>{1, 0, 0, 0}));
    struct stat st = {};
    ASSERT_EQ(stat(UserFile().c_str(), &st), 0);
    {
        // Opened for input and output without truncation, so the new text is written over the old
        // in place, in the same inode.
        std::ofstream out(UserFile(), std::ios::binary | std::ios::in | std::ios::out);
        out << after;
    }
    // Puts back the saved access and modification times, so stat reports nothing changed.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, UserFile().c_str(), times, 0), 0);
    EXPECT_EQ(Data(key, "v"), (std::vector<BYTE>{2, 0, 0, 0}));
    RegCloseKey(key);
}

// Users who keep their configuration elsewhere link it in: a write keeps the link.
TEST_F(RegFileTest, ALinkedStoreFileStaysALink)
{
    // Kept under m_base, outside the store directory, so TearDown still removes it.
    std::string kept = m_base + "/dotfiles/user.reg";
    WriteText(kept, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Linked]\n");
    // The store has not made its directory yet, and the link needs it.
    std::filesystem::create_directories(m_dir);
    std::filesystem::create_symlink(kept, UserFile());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Linked", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "Written", 5), ERROR_SUCCESS);
    RegCloseKey(key);
    // The write went through the link into its target instead of replacing the link with a plain
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(UserFile()));
    EXPECT_NE(ReadText(kept).find("\"Written\"=dword:00000005"), std::string::npos);
}

} // namespace
