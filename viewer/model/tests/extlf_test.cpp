// The font holder: its record (tagged and legacy), its text form, and the small value classes.
#include "recordbuilder.h"
#include "teststrings.h"

#include "model/extlf.h"
#include "model/smallvalues.h"

#include "com/bstr.h"

#include <cstring>

namespace {

// Height -13, weight 700, italic, no underline, pitch and family 34, "Arial", character set 0,
// precisions 3 and 2, quality 1, as the record table orders the fields.
CRecordBuilder TaggedArial()
{
    // The leading tag 0 selects the tagged layout, in which the character set, the two precisions
    // and the quality are plain trailing bytes that always follow the face name, with no marker
    // before them.
    return CRecordBuilder()
        .Tag(0)
        .Int(-13)
        .Int(700)
        .Byte(1)
        .Byte(0)
        .Byte(34)
        .String("Arial")
        .Byte(0)
        .Byte(3)
        .Byte(2)
        .Byte(1);
}

// The same first six fields without a tag and without the last four bytes; the legacy test builds
// on this head and appends the marker and those bytes after it.
CRecordBuilder LegacyArialHead()
{
    return CRecordBuilder().Int(-13).Int(700).Byte(1).Byte(0).Byte(34).String("Arial");
}

// The last four fields are parameters because a legacy record read without its marker leaves them
// at 0, while every other field checked here comes from the head that both layouts share.
void ExpectArial(const LOGFONT& lf, BYTE charSet, BYTE out, BYTE clip, BYTE quality)
{
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 0);
    EXPECT_EQ(lf.lfPitchAndFamily, 34);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(lf.lfCharSet, charSet);
    EXPECT_EQ(lf.lfOutPrecision, out);
    EXPECT_EQ(lf.lfClipPrecision, clip);
    EXPECT_EQ(lf.lfQuality, quality);
}

TEST(FontRecord, TaggedRecordLoadsAndStoresTheSameBytes)
{
    // The round trip must give back the fixture byte for byte. Then every shorter cut of it must
    // end in an end-of-file exception, because no set of whole lengths is passed.
    const Bytes fixture = TaggedArial();
    CExtLF font;
    LoadRecord(fixture, font);
    ExpectArial(font.m_logFont, 0, 3, 2, 1);
    EXPECT_EQ(Hex(StoreRecord(font)), Hex(fixture));
    ExpectCutsEndInEndOfFile(fixture, RecordLoader(font));
}

TEST(FontRecord, LegacyRecordReadsTheLastFourFieldsOnlyBehindTheMarker)
{
    const Bytes head = LegacyArialHead();
    const Bytes withMarker =
        CRecordBuilder(LegacyArialHead()).Dword(0x22222222).Byte(0).Byte(3).Byte(2).Byte(1);
    // The first load reads the marker and then the four bytes. The cut list names four lengths:
    // the head alone and each of the three cuts inside the marker. Each of these reads as a whole
    // legacy record rather than ending in end-of-file.
    CExtLF font;
    LoadRecord(withMarker, font);
    ExpectArial(font.m_logFont, 0, 3, 2, 1);
    // Stored again it is a tagged record of the same font.
    EXPECT_EQ(Hex(StoreRecord(font)), Hex(TaggedArial()));
    // Cut before or inside the marker it is a whole legacy record without the four fields.
    ExpectCutsEndInEndOfFile(withMarker, RecordLoader(font),
                             {head.size(), head.size() + 1, head.size() + 2, head.size() + 3});

    // Another DWORD after the record stays where it is, and the four fields stay 0.
    const Bytes followed = CRecordBuilder(LegacyArialHead()).Dword(0x22222223);
    // 0x22222223 differs from the marker, so Serialize must leave it unread: the position after it
    // is exactly the head's size, and whatever follows in the file stays in step.
    LoadWith(followed, [&](CArchive& ar) {
        font.Serialize(ar);
        EXPECT_EQ(ar.GetPosition(), head.size());
    });
    // This same font held 3, 2 and 1 from the earlier loads, so reading 0 here shows that a record
    // without the marker resets those four fields rather than keeping the old values.
    ExpectArial(font.m_logFont, 0, 0, 0, 0);
}

TEST(FontRecord, LoadClearsTheFieldsTheRecordDoesNotHold)
{
    CExtLF font;
    font.m_logFont.lfWidth = 9;
    font.m_logFont.lfEscapement = 900;
    font.m_logFont.lfOrientation = 900;
    font.m_logFont.lfStrikeOut = 1;
    font.m_logFont.lfUnderline = 1;
    // Width, escapement, orientation and strike-out are not in the record and come back as 0.
    // Underline is in the record, and its byte here is 0.
    LoadRecord(TaggedArial(), font);
    EXPECT_EQ(font.m_logFont.lfWidth, 0);
    EXPECT_EQ(font.m_logFont.lfEscapement, 0);
    EXPECT_EQ(font.m_logFont.lfOrientation, 0);
    EXPECT_EQ(font.m_logFont.lfStrikeOut, 0);
    EXPECT_EQ(font.m_logFont.lfUnderline, 0);
}

// lfFaceName holds 32 characters, so at most 31 plus the terminator survive: 40 G's load as 31.
// The stored text is converted to UTF-8 before the cut, and an accented letter that would need the
// 31st and 32nd bytes is dropped whole.
TEST(FontRecord, LongFaceNamesAreCutToTheField)
{
    const struct
    {
        const char* name;
        std::string stored; // Windows-1252 bytes in the file
        const char* loaded; // UTF-8 in the font
    } cases[] = {
        {"31 characters fit", std::string(31, 'F'), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"40 characters", std::string(40, 'G'), "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG"},
        // 30 letters and an e acute: 32 bytes of UTF-8, cut before the accented letter.
        {"no half character", std::string(30, 'H') + "\xE9", "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CExtLF font;
        LoadRecord(CRecordBuilder()
                       .Tag(0)
                       .Int(-8)
                       .Int(400)
                       .Byte(0)
                       .Byte(0)
                       .Byte(0)
                       .String(c.stored)
                       .Byte(0)
                       .Byte(0)
                       .Byte(0)
                       .Byte(0),
                   font);
        EXPECT_STREQ(font.m_logFont.lfFaceName, c.loaded);
    }
}

TEST(FontText, FormatAndParse)
{
    // With no fields set, Format writes thirteen numbers in LOGFONT order, from height to pitch
    // and family, each followed by a comma, and then the empty face.
    EXPECT_EQ(CString(CExtLF().Format()), "0,0,0,0,0,0,0,0,0,0,0,0,0,");

    const struct
    {
        const char* text;
        BOOL parsed;
        LONG height;
        LONG weight;
        BYTE charSet;
        BYTE pitch;
        const char* face;
    } cases[] = {
        {"-13,0,0,0,700,0,0,0,0,3,2,1,34,Arial", TRUE, -13, 700, 0, 34, "Arial"},
        {"-13, 0, 0, 0, 700, 0, 0, 0, 161, 3, 2, 1, 34,Times New Roman", TRUE, -13, 700, 161, 34,
         "Times New Roman"},
        // Byte fields keep the low 8 bits of their number.
        {"10,0,0,0,400,0,0,0,-1,0,0,0,290,Courier", TRUE, 10, 400, 255, 34, "Courier"},
        // The face name is what follows the last comma.
        {"10,0,0,0,400,0,0,0,0,0,0,0,0,Sans,Bold", TRUE, 10, 400, 0, 0, "Bold"},
        {"10,0,0,0,400,0,0,0,0,0,0,0,0,", TRUE, 10, 400, 0, 0, ""},
        {"10,0,0,0,400,0,0,0,0,0,0,0,Arial", FALSE, 10, 400, 0, 0, "Arial"}, // twelve numbers
        {"", FALSE, 0, 0, 0, 0, ""},
        {",Arial", FALSE, 0, 0, 0, 0, ""}, // a comma at the start names no face
        {"99999999999999999999,0,0,0,1,0,0,0,0,0,0,0,0,X", TRUE, -1, 1, 0, 0, "X"},
        {"1,0,0,0,1,0,0,0,0,0,0,0,0,0123456789012345678901234567890123456789", TRUE, 1, 1, 0, 0,
         "0123456789012345678901234567890"},
    };
    // In "-1" for the character set, the low 8 bits give 255, and 290 & 0xFF gives 34 for pitch. A
    // twentieth-digit height reads as -1. When Parse fails on twelve numbers it returns FALSE but
    // keeps what it had stored, so height, weight and "Arial" remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CExtLF font;
        // A width of 5 set beforehand shows that a successful parse overwrites the width with the
        // text's 0; after a failed parse the width is not checked.
        font.m_logFont.lfWidth = 5;
        EXPECT_EQ(font.Parse(c.text), c.parsed);
        EXPECT_EQ(font.m_logFont.lfHeight, c.height);
        EXPECT_EQ(font.m_logFont.lfWeight, c.weight);
        EXPECT_EQ(font.m_logFont.lfCharSet, c.charSet);
        EXPECT_EQ(font.m_logFont.lfPitchAndFamily, c.pitch);
        EXPECT_STREQ(font.m_logFont.lfFaceName, c.face);
        if (c.parsed) {
            EXPECT_EQ(font.m_logFont.lfWidth, 0);
        }
    }

    CExtLF arial;
    // Italic 1 is set here, and Format gives back exactly the text it parsed, spaces and field
    // order included.
    ASSERT_TRUE(arial.Parse("-13,0,0,0,700,1,0,0,0,3,2,1,34,Arial"));
    ExpectArial(arial.m_logFont, 0, 3, 2, 1);
    EXPECT_EQ(CString(arial.Format()), "-13,0,0,0,700,1,0,0,0,3,2,1,34,Arial");
}

TEST(FontText, LoadStringParsesAResource)
{
    UseTestStrings();
    CExtLF font;
    // The test string table holds the Arial text under kFontStringId and nothing under the next
    // id, so LoadString returns FALSE there, both for a font already loaded and for a new one.
    EXPECT_TRUE(font.LoadString(kFontStringId));
    ExpectArial(font.m_logFont, 0, 3, 2, 1);
    EXPECT_FALSE(font.LoadString(kFontStringId + 1));
    EXPECT_FALSE(CExtLF().LoadString(kFontStringId + 1));
}

TEST(FontText, EqualityIgnoresWidthAnglesUnderlineStrikeOutAndTheCaseOfTheFace)
{
    CExtLF base;
    ASSERT_TRUE(base.Parse("-13,0,0,0,700,0,0,0,0,3,2,1,34,Arial"));
    const struct
    {
        const char* other;
        BOOL equal;
    } cases[] = {
        {"-13,7,900,900,700,0,1,1,0,3,2,1,34,ARIAL", TRUE},
        {"-13,0,0,0,400,0,0,0,0,3,2,1,34,Arial", FALSE},
        {"-12,0,0,0,700,0,0,0,0,3,2,1,34,Arial", FALSE},
        {"-13,0,0,0,700,1,0,0,0,3,2,1,34,Arial", FALSE},
        {"-13,0,0,0,700,0,0,0,1,3,2,1,34,Arial", FALSE},
        {"-13,0,0,0,700,0,0,0,0,3,2,2,34,Arial", FALSE},
        {"-13,0,0,0,700,0,0,0,0,3,2,1,18,Arial", FALSE},
        {"-13,0,0,0,700,0,0,0,0,3,2,1,34,Arial Black", FALSE},
    };
    // The first case changes width, both angles, underline, strike-out and the face's case, and it
    // is still equal. Each later case changes one compared field: weight, height, italic,
    // character set, quality, pitch, or the face itself.
    for (const auto& c : cases) {
        CExtLF other;
        ASSERT_TRUE(other.Parse(c.other));
        EXPECT_EQ(base.IsEqual(other), c.equal) << c.other;
        EXPECT_EQ(base.IsDifferent(other), !c.equal) << c.other;
    }
}

TEST(FontText, FontHandedInWithoutTerminatorIsCut)
{
    LOGFONT lf{};
    lf.lfHeight = 12;
    // All 32 characters are 'Z' and no terminator is left, so the constructor must write one in
    // the last slot, which keeps 31 of them.
    std::memset(lf.lfFaceName, 'Z', sizeof lf.lfFaceName);
    CExtLF font(lf);
    EXPECT_EQ(std::strlen(font.m_logFont.lfFaceName), size_t(31));
    EXPECT_EQ(CString(font.Format()), "12,0,0,0,0,0,0,0,0,0,0,0,0,ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ");
}

LONG InvokeValue(CLongObject& object, DISPID id, WORD flags, LONG put = 0)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = put;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    if (flags == DISPATCH_PROPERTYPUT) {
        params = {&arg, &named, 1, 1};
    }
    VARIANT result;
    VariantInit(&result);
    // With FALSE, GetIDispatch adds no reference, so nothing is released here.
    LPDISPATCH dispatch = object.GetIDispatch(FALSE);
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr), S_OK);
    return result.vt == VT_I4 ? result.lVal : -999;
}

TEST(LongObject, ValueReadsAndWritesThePointedIntegerUnderBothIds)
{
    CLongObject object;
    // With no pointer set, a get reads 0 and a put of 5 changes nothing. After the pointer is set,
    // id 1282, DISPID_VALUE and the name "value" all read and write the same LONG.
    EXPECT_EQ(InvokeValue(object, 1282, DISPATCH_PROPERTYGET), 0) << "no pointer reads 0";
    InvokeValue(object, 1282, DISPATCH_PROPERTYPUT, 5); // ignored without a pointer

    LONG effect = 2;
    object.SetValuePointer(&effect);
    EXPECT_EQ(InvokeValue(object, 1282, DISPATCH_PROPERTYGET), 2);
    EXPECT_EQ(InvokeValue(object, DISPID_VALUE, DISPATCH_PROPERTYGET), 2);
    InvokeValue(object, DISPID_VALUE, DISPATCH_PROPERTYPUT, 0);
    EXPECT_EQ(effect, 0);
    InvokeValue(object, 1282, DISPATCH_PROPERTYPUT, 1);
    EXPECT_EQ(effect, 1);

    VARIANT args[1];
    VariantInit(&args[0]);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(InvokeByName(object.GetIDispatch(FALSE), "value", DISPATCH_PROPERTYGET,
                           std::span<VARIANT>(args, 0), &result),
              S_OK);
    EXPECT_EQ(result.lVal, 1);
}

TEST(ComboArray, AddsStringsThatExistAndOwnsItsEntries)
{
    UseTestStrings();
    CComboArray combo;
    // String 30001 exists as "Auto" and 30002 does not, so only one string entry is added. Add
    // appends a ready-made entry, which makes two entries in all.
    combo.AddString(30001, 7);
    combo.AddString(30002, 8); // missing: nothing added
    combo.Add(CComboEntry("Manual", 9));
    ASSERT_EQ(combo.GetSize(), 2);
    EXPECT_EQ(combo.GetEntry(0)->m_text, "Auto");
    EXPECT_EQ(combo.GetEntry(0)->m_value, 7);
    EXPECT_EQ(combo.GetEntry(1)->m_text, "Manual");
    EXPECT_EQ(combo.GetEntry(1)->m_value, 9);
}

} // namespace
