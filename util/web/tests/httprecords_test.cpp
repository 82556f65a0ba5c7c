// The records of the unit's web server as the viewer writes and reads them, bytes pinned by
// hand: what a POST carries, and replies good, cut short and with a value of an unknown type.
#include "web/httprecords.h"

#include "archive/exceptions.h"
#include "exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

TEST(HttpRecords, WritesArchiveTheIdentifierOrNameThenTheValue)
{
    struct Case
    {
        const char* what;
        std::function<std::string()> record;
        const char* hex;
    } cases[] = {
        {"long",
         [] {
             CTagValueTransfer r(0x00030010, CHttpValue::Long(1500));
             return ArchiveRecord(r);
         },
         "10 00 03 00 03 00 DC 05 00 00"},
        {"negative long",
         [] {
             CTagValueTransfer r(7, CHttpValue::Long(-2));
             return ArchiveRecord(r);
         },
         "07 00 00 00 03 00 FE FF FF FF"},
        {"bool",
         [] {
             CTagValueTransfer r(1, CHttpValue::Bool(true));
             return ArchiveRecord(r);
         },
         "01 00 00 00 0B 00 FF FF"},
        {"float",
         [] {
             CTagValueTransfer r(1, CHttpValue::Float(12.5f));
             return ArchiveRecord(r);
         },
         "01 00 00 00 04 00 00 00 48 41"},
        // A text's length counts bytes in a request.
        {"text",
         [] {
             CTagValueTransfer r(1, CHttpValue::Text("Hi"));
             return ArchiveRecord(r);
         },
         "01 00 00 00 08 00 04 00 00 00 48 00 69 00"},
        {"empty text",
         [] {
             CTagValueTransfer r(1, CHttpValue::Text(""));
             return ArchiveRecord(r);
         },
         "01 00 00 00 08 00 00 00 00 00"},
        {"by name",
         [] {
             CTagValueTransferByName r("A.B", CHttpValue::Long(1));
             return ArchiveRecord(r);
         },
         "03 41 2E 42 03 00 01 00 00 00"},
        // The Windows tools' code page: one byte for "é".
        {"name in 1252",
         [] {
             CTagValueTransferByName r("S.\xC3\xA9", CHttpValue::Bool(false));
             return ArchiveRecord(r);
         },
         "03 53 2E E9 0B 00 00 00"},
        {"id list",
         [] {
             return TagIdListRecord({1, 0x00030010});
         },
         "02 00 01 00 00 00 10 00 03 00"},
        {"empty id list", [] { return TagIdListRecord({}); }, "00 00"},
        {"name list", [] { return NameListRecord({"P.X"}); }, "01 00 03 50 2E 58"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.record()), c.hex) << c.what;
}

TEST(HttpRecords, LongListsAndNamesTakeTheWideForms)
{
    std::vector<DWORD> ids(70000);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = DWORD(i);
    std::string list = TagIdListRecord(ids);
    ASSERT_EQ(list.size(), 6u + 4 * 70000);
    EXPECT_EQ(Hex(list.substr(0, 14)), "FF FF 70 11 01 00 00 00 00 00 01 00 00 00");

    std::string list65535 = TagIdListRecord(std::vector<DWORD>(0xFFFF));
    EXPECT_EQ(Hex(list65535.substr(0, 6)), "FF FF FF FF 00 00") << "0xFFFF itself needs the long count";
    EXPECT_EQ(Hex(TagIdListRecord(std::vector<DWORD>(0xFFFE)).substr(0, 2)), "FE FF");

    std::string name(300, 'n');
    std::string names = NameListRecord({CString(name.c_str())});
    ASSERT_EQ(names.size(), 2u + 3 + 300);
    EXPECT_EQ(Hex(names.substr(0, 5)), "01 00 FF 2C 01");
    EXPECT_EQ(names.substr(5), name);
    EXPECT_EQ(Hex(NameListRecord({CString(std::string(254, 'n').c_str())}).substr(0, 3)), "01 00 FE");
    EXPECT_EQ(Hex(NameListRecord({CString(std::string(255, 'n').c_str())}).substr(0, 5)), "01 00 FF FF 00");
}

TEST(HttpRecords, TheBodyIsDataAndBase64AsItIs)
{
    struct Case
    {
        std::string record;
        const char* body;
    } cases[] = {
        {Bytes({1, 2, 3}), "data=AQID"},
        {Bytes({0xFB, 0xFF}), "data=+/8="},
        {Bytes({0xFF}), "data=/w=="},
        {Bytes({0xFB, 0xEF, 0xBE, 0x01}), "data=++++AQ=="},
        {"", "data="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordBody(c.record), c.body) << Hex(c.record);
}

// A reply decoded, or the kind of error it ends in.
enum class Ends { Values, EndOfFile, BadType, NotSupported, NoValue };

Ends Outcome(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const CArchiveException& e) {
        if (e.m_cause == CArchiveException::badSchema)
            return Ends::BadType;
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        return Ends::EndOfFile;
    } catch (const CNotSupportedException&) {
        return Ends::NotSupported;
    } catch (const CStringException&) {
        return Ends::NoValue;
    }
    return Ends::Values;
}

TEST(HttpRecords, CurrentValuesRepliesAreCheckedBeforeUse)
{
    const std::string end = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    const std::string id1 = Bytes({1, 0, 0, 0});
    const std::string id2 = Bytes({2, 0, 0, 0});
    struct Case
    {
        const char* what;
        std::string reply;
        Ends ends;
        size_t count = 0;
    } cases[] = {
        {"only the end mark", end, Ends::Values, 0},
        {"one long", id1 + Bytes({3, 0, 0xDC, 5, 0, 0}) + end, Ends::Values, 1},
        {"every known width",
         id1 + Bytes({2, 0, 1, 0}) + id1 + Bytes({17, 0, 9}) + id1 + Bytes({5, 0}) + std::string(8, '\0') +
             id1 + Bytes({0, 0}) + id1 + Bytes({1, 0}) + end,
         Ends::Values, 5},
        {"empty text", id1 + Bytes({8, 0, 0, 0, 0, 0}) + end, Ends::Values, 1},
        // Its width is unknown: the next identifier would be read out of its bytes.
        {"unknown type", id1 + Bytes({0xFF, 0xFF, 0xDC, 5, 0, 0}) + id2 + Bytes({3, 0, 1, 0, 0, 0}) + end,
         Ends::BadType},
        {"a date is no reply type", id1 + Bytes({7, 0}) + std::string(8, '\0') + end, Ends::BadType},
        {"text longer than the reply", id1 + Bytes({8, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}) + end,
         Ends::EndOfFile},
        {"text count of the rest's bytes, not characters", id1 + Bytes({8, 0, 4, 0, 0, 0, 'a', 0, 'b', 0}),
         Ends::EndOfFile},
        {"cut inside a value", id1 + Bytes({3, 0, 0xDC}), Ends::EndOfFile},
        {"no end mark", id1 + Bytes({3, 0, 0xDC, 5, 0, 0}), Ends::EndOfFile},
        {"empty", "", Ends::EndOfFile},
    };
    for (const Case& c : cases) {
        size_t count = 0;
        EXPECT_EQ(Outcome([&] { count = DecodeTagValues(c.reply).size(); }), c.ends) << c.what;
        if (c.ends == Ends::Values) {
            EXPECT_EQ(count, c.count) << c.what;
        }
    }

    auto values =
        DecodeTagValues(id1 + Bytes({3, 0, 0xDC, 5, 0, 0}) + id2 + Bytes({8, 0, 2, 0, 0, 0, 'O', 0, 'K', 0}) +
                        Bytes({3, 0, 0, 0}) + Bytes({4, 0, 0, 0, 0x48, 0x41}) + end);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].first, 1u);
    EXPECT_EQ(values[0].second.Type(), VT_I4);
    EXPECT_EQ(values[0].second.Get().lVal, 1500);
    EXPECT_EQ(values[1].second.GetText(), "OK");
    EXPECT_EQ(values[2].first, 3u);
    EXPECT_EQ(values[2].second.Get().fltVal, 12.5f);
}

TEST(HttpRecords, ReplyStringsAndValuesByName)
{
    struct Case
    {
        const char* what;
        std::string reply;
        Ends ends;
        const char* text = "";
    } strings[] = {
        {"length 0 is success", Bytes({0, 0, 0, 0}), Ends::Values, ""},
        {"five bytes of text", Bytes({5, 0, 0, 0}) + "Error", Ends::Values, "Error"},
        {"1252 text", Bytes({2, 0, 0, 0, 0xE9, 0x80}), Ends::Values, "\xC3\xA9\xE2\x82\xAC"},
        {"text cut short", Bytes({6, 0, 0, 0}) + "Error", Ends::NotSupported},
        {"length cut short", Bytes({5, 0}), Ends::NotSupported},
        {"a huge length", Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "x", Ends::NotSupported},
    };
    for (const Case& c : strings) {
        CString text;
        EXPECT_EQ(Outcome([&] { text = DecodeReplyString(c.reply); }), c.ends) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }

    const std::string name = Bytes({8, 0, 3, 0, 0, 0, 'A', 0, '.', 0, 'B', 0});
    const std::string none = Bytes({8, 0, 0, 0, 0, 0});
    struct ByName
    {
        const char* what;
        std::string reply;
        Ends ends;
    } byName[] = {
        {"a value", name + Bytes({3, 0, 7, 0, 0, 0}) + none, Ends::Values},
        {"the unit has no value", none, Ends::NoValue},
        {"a name that is no text", Bytes({3, 0, 7, 0, 0, 0}) + Bytes({3, 0, 7, 0, 0, 0}) + none,
         Ends::NoValue},
        {"unknown type", name + Bytes({0x34, 0x12, 7, 0, 0, 0}) + none, Ends::BadType},
        {"no end mark", name + Bytes({3, 0, 7, 0, 0, 0}), Ends::EndOfFile},
        {"empty", "", Ends::EndOfFile},
    };
    for (const ByName& c : byName)
        EXPECT_EQ(Outcome([&] { DecodeValueByName(c.reply); }), c.ends) << c.what;
    EXPECT_EQ(DecodeValueByName(name + Bytes({3, 0, 7, 0, 0, 0}) + none).Get().lVal, 7);
}

} // namespace
