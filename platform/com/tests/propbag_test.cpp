// The ready-made property bag and the OLE font object.
#include "com/olefont.h"
#include "com/propbag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PropertyBagTest, ValuesAreFoundWithoutCaseAndChangedToTheTypeAskedFor)
{
    // The bag is filled from name/text pairs.
    IPropertyBag* bag = CreatePropertyBag({{"DocumentPath", "forms/a.dfn"}, {"Count", "12"}});
    ASSERT_NE(bag, nullptr);
    std::string text;
    EXPECT_TRUE(ReadBagText(bag, "documentpath", text));
    EXPECT_EQ(text, "forms/a.dfn");
    EXPECT_FALSE(ReadBagText(bag, "src", text));

    VARIANT value;
    VariantInit(&value);
    // The type wanted is set in vt before Read, and the stored text is converted to it: "12"
    // becomes the long 12.
    value.vt = VT_I4;
    EXPECT_EQ(bag->Read(u"COUNT", &value, nullptr), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 12);
    value.vt = VT_BOOL;
    // "forms/a.dfn" does not convert to VT_BOOL: the read is refused and vt is reset to VT_EMPTY.
    EXPECT_EQ(bag->Read(u"DocumentPath", &value, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(value.vt, VT_EMPTY);
    value.vt = VT_EMPTY;
    EXPECT_EQ(bag->Read(u"Missing", &value, nullptr), E_INVALIDARG);

    // Writing replaces a value of the same name.
    VARIANT written;
    VariantInit(&written);
    written.vt = VT_I4;
    written.lVal = 5;
    // The name matches "Count" regardless of case, so the value is replaced rather than added. It
    // reads back as the text "5".
    EXPECT_EQ(bag->Write(u"count", &written), S_OK);
    EXPECT_TRUE(ReadBagText(bag, "Count", text));
    EXPECT_EQ(text, "5");
    EXPECT_EQ(bag->Write(nullptr, &written), E_POINTER);
    bag->Release();
}

// A container names the values its page gave that the control never read, or read as a type
// they are not: each is a setting the page asked for and the control's default stands in.
TEST(PropertyBagTest, TheReportNamesValuesNoReaderTookInTheOrderWritten)
{
    // "Type", "Address", "Format" and "Colour" are written here in that order after "Adress".
    IPropertyBag* bag = CreatePropertyBag(
        {{"Adress", "16"}, {"Type", "3"}, {"Address", "0x50"}, {"Format", "dd"}, {"Colour", "red"}});
    ASSERT_NE(bag, nullptr);
    const struct
    {
        const char16_t* name;
        VARTYPE vt;
    } reads[] = {
        {u"type", VT_I4},    // taken
        {u"ADDRESS", VT_I4}, // not a number: refused
        {u"Format", VT_I4},  // no number, then taken as a text
        {u"Format", VT_BSTR}, {u"Missing", VT_I4},
    };
    for (const auto& read : reads) {
        VARIANT value;
        VariantInit(&value);
        value.vt = read.vt;
        bag->Read(read.name, &value, nullptr);
        VariantClear(&value);
    }
    SBagReadReport report;
    ASSERT_TRUE(GetBagReadReport(bag, report));
    // "Adress" and "Colour" were never asked for. "Format" failed as VT_I4 but was then taken as
    // text, so it is not listed. Asking for "Missing", which is absent, adds nothing.
    EXPECT_EQ(report.unread, (std::vector<std::string>{"Adress", "Colour"}));
    // "Address" was asked for, but "0x50" did not convert to VT_I4.
    EXPECT_EQ(report.refused, (std::vector<std::string>{"Address"}));

    // A value written again is a new one, not read yet.
    VARIANT written;
    VariantInit(&written);
    written.vt = VT_I4;
    written.lVal = 2;
    EXPECT_EQ(bag->Write(u"Type", &written), S_OK);
    ASSERT_TRUE(GetBagReadReport(bag, report));
    // The rewritten "Type" counts as unread again and keeps its place in the written order.
    EXPECT_EQ(report.unread, (std::vector<std::string>{"Adress", "Type", "Colour"}));
    bag->Release();

    // Another bag cannot tell.
    report.unread = {"left over"};
    EXPECT_FALSE(GetBagReadReport(nullptr, report));
    // A failed report is also left empty, not holding the previous contents.
    EXPECT_TRUE(report.unread.empty());
}

TEST(PropertyBagTest, TheNumberOfValuesIsBounded)
{
    IPropertyBag* bag = CreatePropertyBag();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    HRESULT hr = S_OK;
    // Writes one more distinct name than kMaxPropertyBagValues; the last write is refused with
    // E_OUTOFMEMORY.
    for (size_t i = 0; i <= kMaxPropertyBagValues && SUCCEEDED(hr); ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string name = u"v" + std::u16string(digits.begin(), digits.end());
        hr = bag->Write(name.c_str(), &value);
        if (i < kMaxPropertyBagValues) {
            EXPECT_EQ(hr, S_OK);
        }
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    // An existing name can still change.
    EXPECT_EQ(bag->Write(u"v0", &value), S_OK);
    bag->Release();
}

TEST(OleFontTest, TheDescriptionIsKeptCheckedAndReachableByName)
{
    // The fields are size, name, size in points, weight 700, charset, italic TRUE, underline FALSE
    // and strikethrough FALSE. Bold is read from the weight.
    FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Futura"), {}, 700, 0, TRUE, FALSE, FALSE};
    // CY is a fixed-point value scaled by 10000, so 125000 is 12.5.
    desc.cySize.int64 = 125000; // 12.5 points
    IFont* font = nullptr;
    ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&font)), S_OK);
    BOOL flag = FALSE;
    EXPECT_EQ(font->get_Bold(&flag), S_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(font->get_Italic(&flag), S_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(font->put_Bold(FALSE), S_OK);
    SHORT weight = 0;
    font->get_Weight(&weight);
    // Clearing bold sets the weight to 400.
    EXPECT_EQ(weight, 400);

    IFont* copy = nullptr;
    ASSERT_EQ(font->Clone(&copy), S_OK);
    EXPECT_EQ(font->IsEqual(copy), S_OK);
    EXPECT_EQ(copy->put_Underline(TRUE), S_OK);
    // A clone starts equal; changing its underline makes IsEqual answer S_FALSE.
    EXPECT_EQ(font->IsEqual(copy), S_FALSE);
    copy->Release();

    // Through its automation, as a script or container reads it.
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(font->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&dispatch)), S_OK);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(InvokeByName(dispatch, "Size", DISPATCH_PROPERTYGET, {}, &value), S_OK);
    // Through automation, the CY size is given as the double 12.5.
    EXPECT_DOUBLE_EQ(value.dblVal, 12.5);
    ASSERT_EQ(InvokeByName(dispatch, "Name", DISPATCH_PROPERTYGET, {}, &value), S_OK);
    EXPECT_EQ(Utf8FromBstr(value.bstrVal), "Futura");
    VariantClear(&value);
    VARIANT size;
    VariantInit(&size);
    size.vt = VT_R8;
    size.dblVal = -3;
    // A negative size is refused through automation.
    EXPECT_TRUE(FAILED(InvokeByName(dispatch, "Size", DISPATCH_PROPERTYPUT, {&size, 1}, nullptr)));
    dispatch->Release();

    // A weight of 1001 is refused.
    EXPECT_EQ(font->put_Weight(1001), E_INVALIDARG);
    CY zero{};
    // A zero size is refused.
    EXPECT_EQ(font->put_Size(zero), E_INVALIDARG);
    BSTR tooLong = SysAllocStringLen(nullptr, kMaxFontNameLength + 1);
    // A name longer than kMaxFontNameLength is refused.
    EXPECT_EQ(font->put_Name(tooLong), E_INVALIDARG);
    SysFreeString(tooLong);
    font->Release();

    struct Case
    {
        UINT size;
        LONGLONG points;
        SHORT weight;
    };
    // A struct size one byte short, zero points, and a weight of -1 are each refused at creation,
    // and the out pointer stays null.
    const Case refused[] = {
        {sizeof(FONTDESC) - 1, 10000, 400}, {sizeof(FONTDESC), 0, 400}, {sizeof(FONTDESC), 10000, -1}};
    for (const Case& c : refused) {
        FONTDESC bad{c.size, nullptr, {}, c.weight, 0, FALSE, FALSE, FALSE};
        bad.cySize.int64 = c.points;
        IFont* none = nullptr;
        EXPECT_EQ(OleCreateFontIndirect(&bad, IID_IFont, reinterpret_cast<void**>(&none)), E_INVALIDARG);
        EXPECT_EQ(none, nullptr);
    }
}

} // namespace
