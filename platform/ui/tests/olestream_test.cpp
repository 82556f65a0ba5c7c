// The stream form of a control's state, built byte by byte from the table in docs/platform-ui.md
// ("The stream form of a state"), and the stock properties: colours, the font, their
// automation and their bag form.
#include "ui/olestream.h"

#include "com/objidl.h"
#include "com/variant.h"
#include "gdi/wingdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The class id GetClassID reports; the stream form itself holds none, as Fixture begins with the
// version.
DEFINE_GUID(CLSID_StreamTestControl, 0x2A0C1D10, 0x5E6F, 0x4A7B, 0x8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2,
            0x01);

// A control with one property of each kind the exchange knows.
class CStreamControl : public COleControl
{
public:
    // stockProps picks which stock properties the control keeps; with STOCKPROP_ALL they are saved
    // as _StockProps 7, as the bag test reads back, and 200 by 100 pixels is the size the
    // fixture's extents encode.
    explicit CStreamControl(DWORD stockProps = STOCKPROP_ALL)
    {
        EnableAutomation();
        EnableStockProperties(stockProps);
        SetInitialSize(200, 100);
    }

    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = CLSID_StreamTestControl;
        return S_OK;
    }

    // The order of calls here is the order of the stream form: version, then the base class's
    // extents, stock mask, colours and font, then Flag through Data; Fixture and every offset
    // below follow it, so moving a call moves them all.
    void DoPropExchange(CPropExchange* px) override
    {
        ExchangeVersion(px, 0x00010002);
        COleControl::DoPropExchange(px);
        PX_Bool(px, "Flag", flag, TRUE);
        PX_Short(px, "Count", count, 7);
        // LastPropRefused tells only of the most recent exchange, so it is read right after each
        // integer it is meant for.
        countRefused = px->LastPropRefused();
        PX_Long(px, "Offset", offset, -1);
        offsetRefused = px->LastPropRefused();
        PX_ULong(px, "Mask", mask, 0xFFFF0000u);
        maskRefused = px->LastPropRefused();
        // 0x8000000F has the high bit set with index 15, a system colour rather than an RGB value.
        PX_Color(px, "Tint", tint, 0x8000000Fu);
        PX_Float(px, "Gain", gain, 1.5f);
        PX_Double(px, "Scale", scale, 0.25);
        PX_String(px, "Caption", caption, "none");
        PX_Blob(px, "Data", data);
    }

    void OnBackColorChanged() override
    {
        ++backColorChanges;
        COleControl::OnBackColorChanged();
    }

    // Checks every value DoPropExchange falls back to, so a load that fails is seen to have kept
    // no field from a partial read.
    void ExpectDefaults() const
    {
        EXPECT_TRUE(flag);
        EXPECT_EQ(count, 7);
        EXPECT_EQ(offset, -1);
        EXPECT_EQ(mask, 0xFFFF0000u);
        EXPECT_EQ(tint, 0x8000000Fu);
        EXPECT_EQ(gain, 1.5f);
        EXPECT_EQ(scale, 0.25);
        EXPECT_STREQ(caption.GetString(), "none");
        EXPECT_TRUE(data.empty());
        // Without a site the ambient colours are the system's button face and window text.
        EXPECT_EQ(GetBackColor(), 0x80000000u | COLOR_BTNFACE);
        EXPECT_EQ(GetForeColor(), 0x80000000u | COLOR_WINDOWTEXT);
    }

    // Each field starts at a value other than its default, so a test can tell that an exchange
    // wrote it.
    BOOL flag = FALSE;
    short count = 0;
    LONG offset = 0;
    // The state held the property, in no form of its type.
    BOOL countRefused = FALSE;
    BOOL offsetRefused = FALSE;
    BOOL maskRefused = FALSE;
    ULONG mask = 0;
    OLE_COLOR tint = 0;
    float gain = 0;
    double scale = 0;
    CString caption;
    std::vector<BYTE> data;
    // Counted by OnBackColorChanged; the automation test expects one call for one put.
    int backColorChanges = 0;
};

// The interface comes back with a reference added, which the caller must Release; QxIid supplies
// its interface id.
template <class I> I* Query(COleControl* control)
{
    I* object = nullptr;
    EXPECT_EQ(control->ExternalQueryInterface(I::QxIid(), reinterpret_cast<void**>(&object)), S_OK);
    return object;
}

// The state of the docs' example, field by field.
std::vector<BYTE> Fixture()
{
    // Every multi-byte field is little-endian: 0x14AC is 5292, 200 pixels at 96 per inch times
    // 2540 / 96, rounded up from 5291.67; the font size 0x0001D4C0 is 120000, 12 points in units
    // of 1/10000; 0x02BC is 700.
    return {
        0x02, 0x00, 0x01, 0x00,                         // _Version 1.2
        0xAC, 0x14, 0x00, 0x00,                         // _ExtentX 5292 (200 pixels)
        0x56, 0x0A, 0x00, 0x00,                         // _ExtentY 2646 (100 pixels)
        0x07, 0x00, 0x00, 0x00,                         // _StockProps: BackColor, ForeColor, Font
        0xFF, 0x00, 0x00, 0x00,                         // BackColor: red
        0x0F, 0x00, 0x00, 0x80,                         // ForeColor: system colour 15
        0x01,                                           // font form version
        0x00, 0x00,                                     // charset
        0x06,                                           // italic, underline
        0xBC, 0x02,                                     // weight 700
        0xC0, 0xD4, 0x01, 0x00,                         // 12 points
        0x04, 'S',  'a',  'n',  's',                    // face
        0x01, 0x00, 0x00, 0x00,                         // Flag TRUE
        0x2A, 0x00,                                     // Count 42
        0xFE, 0xFF, 0xFF, 0xFF,                         // Offset -2
        0x78, 0x56, 0x34, 0x12,                         // Mask
        0x00, 0x00, 0xFF, 0x00,                         // Tint
        0x00, 0x00, 0x20, 0x40,                         // Gain 2.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // Scale 1.0
        0x05, 'h',  0xE9, 'l',  'l',  'o',              // Caption "héllo", Windows-1252
        0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03,       // Data
    };
}
// Six four-byte fields come first: version, two extents, stock mask and two colours, 6 * 4 = 24.
constexpr size_t kFontOffset = 24;
// The font takes 15 bytes (1 + 2 + 1 + 2 + 4, then 5 for a length byte and a four-letter face),
// then Flag 4, Count 2, Offset 4, Mask 4, Tint 4: 24 + 15 + 18 = 57.
constexpr size_t kGainOffset = kFontOffset + 15 + 4 + 2 + 4 + 4 + 4;
// Gain takes 4 bytes and Scale 8: 57 + 12 = 69.
constexpr size_t kCaptionOffset = kGainOffset + 4 + 8;
// One length byte and five characters of "héllo": 69 + 6 = 75.
constexpr size_t kDataOffset = kCaptionOffset + 6;

IStream* StreamOf(const std::vector<BYTE>& bytes)
{
    // The stream starts at position 0, which is where the failure cases expect a failed load to
    // leave it.
    return SHCreateMemStream(bytes.data(), UINT(bytes.size()));
}

ULONGLONG PositionOf(IStream* stream)
{
    ULARGE_INTEGER position{};
    // Seeking by zero from the current position moves nothing and reports where the stream stands.
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
    return position.QuadPart;
}

std::vector<BYTE> Saved(COleControl* control)
{
    IPersistStreamInit* persist = Query<IPersistStreamInit>(control);
    IStream* stream = SHCreateMemStream(nullptr, 0);
    // TRUE asks Save to clear the dirty flag after writing.
    EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(ReadWholeStream(stream, bytes));
    stream->Release();
    persist->Release();
    return bytes;
}

// The control owns itself: the test's reference goes with the last Release.
struct ControlRef
{
    CStreamControl* control;
    explicit ControlRef(DWORD stockProps = STOCKPROP_ALL) : control(new CStreamControl(stockProps)) {}
    // InternalRelease drops the reference that new took; with the last one the control deletes
    // itself, so the test never deletes it.
    ~ControlRef() { control->InternalRelease(); }
    CStreamControl* operator->() const { return control; }
};

TEST(OleStream, FixtureLoadsEveryFieldAndSavesTheSameBytes)
{
    ControlRef c;
    std::vector<BYTE> bytes = Fixture();
    // The container's own data after the state stays unread.
    bytes.insert(bytes.end(), {'X', 'Y', 'Z'});
    IStream* stream = StreamOf(bytes);
    IPersistStreamInit* persist = Query<IPersistStreamInit>(c.control);
    ASSERT_EQ(persist->Load(stream), S_OK);
    // The position equals Fixture's size, three bytes short of the stream's end.
    EXPECT_EQ(PositionOf(stream), Fixture().size());
    stream->Release();

    EXPECT_TRUE(c->flag);
    EXPECT_EQ(c->count, 42);
    EXPECT_EQ(c->offset, -2);
    EXPECT_EQ(c->mask, 0x12345678u);
    EXPECT_EQ(c->tint, 0x00FF0000u);
    EXPECT_EQ(c->gain, 2.5f);
    EXPECT_EQ(c->scale, 1.0);
    // 0xE9 is é in Windows-1252; the CString holds it as UTF-8, C3 A9.
    EXPECT_STREQ(c->caption.GetString(), "h\xC3\xA9llo");
    EXPECT_EQ(c->data, (std::vector<BYTE>{1, 2, 3}));
    // The bytes FF 00 00 00 are 0x000000FF, red in COLORREF order.
    EXPECT_EQ(c->GetBackColor(), 0x000000FFu);
    EXPECT_EQ(c->GetForeColor(), 0x8000000Fu);
    int cx = 0;
    int cy = 0;
    c->GetControlSize(&cx, &cy);
    EXPECT_EQ(cx, 200);
    EXPECT_EQ(cy, 100);
    LOGFONTA font{};
    ASSERT_TRUE(c->InternalGetFont().GetLogFont(&font));
    EXPECT_STREQ(font.lfFaceName, "Sans");
    EXPECT_EQ(font.lfHeight, -16); // 12 points on a screen of 96 per inch
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfUnderline, 1);
    EXPECT_EQ(font.lfStrikeOut, 0);
    // A state just loaded counts as unmodified.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // Save writes back byte for byte what was read, and GetSizeMax below is the exact size, not
    // only a bound.
    EXPECT_EQ(Saved(c.control), Fixture());
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, Fixture().size());
    persist->Release();
}

// Data that does not read leaves every property at its default, the stream where it was.
TEST(OleStream, StateThatDoesNotReadLeavesTheDefaults)
{
    struct Case
    {
        const char* what;
        size_t offset;
        std::vector<BYTE> bytes; // written at offset; empty: the state is cut there
    };
    // Each case breaks one field of an otherwise whole Fixture: font version 2; weight 0x03E9 =
    // 1001; size 0; 0x0F sets bit 3 beyond the known 7; 0x7FC00000 is a NaN float; FF FE FF marks
    // the wide text form, whose length byte 'h' asks for 104 characters; blob length 4 with 3
    // bytes left; blob length 0x02000001 = 33554433.
    const Case cases[] = {
        {"font form of another version", kFontOffset, {0x02}},
        {"font weight past 1000", kFontOffset + 4, {0xE9, 0x03}},
        {"font size 0", kFontOffset + 6, {0x00, 0x00, 0x00, 0x00}},
        {"a stock property the form does not know", 12, {0x0F}},
        {"a float that is no number", kGainOffset, {0x00, 0x00, 0xC0, 0x7F}},
        {"text longer than the data", kCaptionOffset, {0xFF, 0xFE, 0xFF}},
        {"blob longer than the data", kDataOffset, {0x04}},
        {"blob past the limit", kDataOffset, {0x01, 0x00, 0x00, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> bytes = Fixture();
        std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
        ControlRef control;
        IStream* stream = StreamOf(bytes);
        IPersistStreamInit* persist = Query<IPersistStreamInit>(control.control);
        // A state that cannot be read is reported as S_FALSE, not as an error code.
        EXPECT_EQ(persist->Load(stream), S_FALSE);
        // The stream goes back to where Load began, so the container can deal with the data
        // itself.
        EXPECT_EQ(PositionOf(stream), 0u);
        // Even in the blob cases, where every earlier field reads, everything stays at its
        // default: no value is applied until the whole state has been read.
        control->ExpectDefaults();
        stream->Release();
        persist->Release();
    }
    const std::vector<BYTE> whole = Fixture();
    // Every prefix shorter than the whole, from the empty stream to one byte short, must fail the
    // same way.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        ControlRef control;
        IStream* stream = SHCreateMemStream(whole.data(), UINT(cut));
        IPersistStreamInit* persist = Query<IPersistStreamInit>(control.control);
        EXPECT_EQ(persist->Load(stream), S_FALSE);
        control->ExpectDefaults();
        stream->Release();
        persist->Release();
    }
}

TEST(OleStream, StockPropertyTheControlDoesNotKeepIsReadAndDropped)
{
    // Only BackColor is kept, yet the fixture still holds ForeColor and the font.
    ControlRef c(STOCKPROP_BACKCOLOR);
    IStream* stream = StreamOf(Fixture());
    IPersistStreamInit* persist = Query<IPersistStreamInit>(c.control);
    // Load reads past the fields the control does not keep, so Count and Caption after them still
    // land.
    ASSERT_EQ(persist->Load(stream), S_OK);
    EXPECT_EQ(c->GetBackColor(), 0x000000FFu);
    EXPECT_EQ(c->count, 42);
    EXPECT_STREQ(c->caption.GetString(), "h\xC3\xA9llo");
    // A control that does not keep the font holds no font object.
    EXPECT_EQ(c->InternalGetFont().GetFont(), nullptr);
    stream->Release();
    persist->Release();

    // Saved again, it holds only what it keeps.
    std::vector<BYTE> saved = Saved(c.control);
    ASSERT_GE(saved.size(), 20u);
    // Bytes 12 to 19: _StockProps is now 1, BackColor alone, then BackColor 0xFF; ForeColor and
    // the font are no longer written.
    EXPECT_EQ(std::vector<BYTE>(saved.begin() + 12, saved.begin() + 20),
              (std::vector<BYTE>{0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}));
}

TEST(OleStream, TextBeyondWindows1252IsKeptInTheWideForm)
{
    ControlRef c;
    // OnResetState brings in the defaults before the caption is changed.
    c->OnResetState();
    c->caption = "A\xE2\x86\x92"; // "A→"
    std::vector<BYTE> saved = Saved(c.control);
    // FF FE FF marks the wide form, 02 is the length in characters, then UTF-16LE 'A' (41 00) and
    // U+2192 (92 21).
    const std::vector<BYTE> wide = {0xFF, 0xFE, 0xFF, 0x02, 'A', 0x00, 0x92, 0x21};
    EXPECT_NE(std::search(saved.begin(), saved.end(), wide.begin(), wide.end()), saved.end());

    ControlRef again;
    IStream* stream = StreamOf(saved);
    IPersistStreamInit* persist = Query<IPersistStreamInit>(again.control);
    ASSERT_EQ(persist->Load(stream), S_OK);
    // The wide form reads back to the same UTF-8 text.
    EXPECT_STREQ(again->caption.GetString(), "A\xE2\x86\x92");
    stream->Release();
    persist->Release();
}

TEST(OleStream, MemoryFormIsTheStreamForm)
{
    ControlRef c;
    std::vector<BYTE> bytes = Fixture();
    IPersistMemory* memory = Query<IPersistMemory>(c.control);
    ASSERT_EQ(memory->Load(bytes.data(), ULONG(bytes.size())), S_OK);
    EXPECT_EQ(c->mask, 0x12345678u);
    ULONG size = 0;
    EXPECT_EQ(memory->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size, bytes.size());
    std::vector<BYTE> out(size);
    // One byte short of GetSizeMax is refused with STG_E_MEDIUMFULL rather than given a cut state.
    EXPECT_EQ(memory->Save(out.data(), TRUE, size - 1), STG_E_MEDIUMFULL);
    EXPECT_EQ(memory->Save(out.data(), TRUE, size), S_OK);
    EXPECT_EQ(out, bytes);
    // Ten bytes end inside the extents; the failed load also undoes the whole load before it,
    // leaving the defaults.
    EXPECT_EQ(memory->Load(bytes.data(), 10), S_FALSE);
    c->ExpectDefaults();
    memory->Release();
}

TEST(OleStream, StorageKeepsTheStateInItsContentsStream)
{
    ControlRef c;
    IPersistStorage* persist = Query<IPersistStorage>(c.control);
    IStorage* storage = CreateMemoryStorage();
    ASSERT_NE(storage, nullptr);
    // A storage with no Contents stream gives STG_E_FILENOTFOUND.
    EXPECT_EQ(persist->Load(storage), STG_E_FILENOTFOUND);
    IStream* contents = nullptr;
    // The state sits in a stream named Contents, in the same bytes as the stream form.
    ASSERT_EQ(storage->CreateStream(u"Contents", STGM_CREATE, 0, 0, &contents), S_OK);
    const std::vector<BYTE> fixture = Fixture();
    contents->Write(fixture.data(), ULONG(fixture.size()), nullptr);
    contents->Release();
    ASSERT_EQ(persist->Load(storage), S_OK);
    EXPECT_EQ(c->count, 42);

    c->count = 5;
    IStorage* saved = CreateMemoryStorage();
    // FALSE because the storage saved to is not the one loaded from.
    ASSERT_EQ(persist->Save(saved, FALSE), S_OK);
    ASSERT_EQ(saved->OpenStream(u"Contents", nullptr, STGM_READ, 0, &contents), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(ReadWholeStream(contents, bytes));
    contents->Release();
    std::vector<BYTE> expected = fixture;
    // Count's low byte sits at 24 + 15 + 4 = 43; 42 there becomes 5 and every other byte stays.
    expected[kFontOffset + 15 + 4] = 5; // Count, after the font and Flag
    EXPECT_EQ(bytes, expected);
    // A null storage gives E_POINTER.
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    saved->Release();
    storage->Release();
    persist->Release();
}

// ---- Stock properties ----------------------------------------------------------------------

TEST(OleStock, TranslateColor)
{
    struct Case
    {
        OLE_COLOR color;
        HRESULT hr;
        COLORREF expected;
    };
    // The high byte picks the kind: 0x00 is an RGB value, 0x80 a system colour index, and 0x02
    // keeps its low three bytes as they stand; index 0x63 is refused, as are the high bytes 0x01
    // and 0xFF.
    const Case cases[] = {
        {0x000000FF, S_OK, RGB(255, 0, 0)},
        {0x02123456, S_OK, 0x123456},
        {0x80000000u | COLOR_WINDOW, S_OK, GetSysColor(COLOR_WINDOW)},
        {0x80000000u | COLOR_BTNFACE, S_OK, GetSysColor(COLOR_BTNFACE)},
        {0x80000063u, E_INVALIDARG, 0},
        {0x01000005u, E_INVALIDARG, 0},
        {0xFF00FF00u, E_INVALIDARG, 0},
    };
    ControlRef c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.color);
        // It starts at 1, so the expected 0 shows the output is written even when the colour is
        // refused.
        COLORREF result = 1;
        EXPECT_EQ(OleTranslateColor(k.color, nullptr, &result), k.hr);
        EXPECT_EQ(result, k.expected);
        // The control's TranslateColor gives the same result, 0 for each colour refused.
        EXPECT_EQ(c->TranslateColor(k.color), k.expected);
    }
}

TEST(OleStock, AutomationAnswersOnlyTheStockPropertiesKept)
{
    // Only BackColor and Font are kept, so ForeColor has no dispatch member.
    ControlRef c(STOCKPROP_BACKCOLOR | STOCKPROP_FONT);
    c->OnResetState();
    IDispatch* dispatch = c->GetIDispatch(TRUE);
    ASSERT_NE(dispatch, nullptr);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    // A VT_I4 holding 0x8000000F is taken as an OLE_COLOR.
    value.lVal = LONG(0x8000000Fu);
    EXPECT_EQ(InvokeByName(dispatch, "BackColor", DISPATCH_PROPERTYPUT, {&value, 1}, nullptr), S_OK);
    EXPECT_EQ(c->GetBackColor(), 0x8000000Fu);
    // The put runs OnBackColorChanged once and marks the control modified.
    EXPECT_EQ(c->backColorChanges, 1);
    EXPECT_TRUE(c->IsModified());
    // ForeColor is not kept, so getting it fails.
    EXPECT_NE(InvokeByName(dispatch, "ForeColor", DISPATCH_PROPERTYGET, {}, &value), S_OK);

    // The font put is copied: a later change of the caller's object does not reach the control.
    FONTDESC desc{sizeof(FONTDESC),
                  const_cast<LPOLESTR>(u"Serif"),
                  {},
                  FW_NORMAL,
                  DEFAULT_CHARSET,
                  FALSE,
                  FALSE,
                  FALSE};
    // cySize is a CY in units of 1/10000, so 100000 is 10 points.
    desc.cySize.int64 = 100000;
    IFontDisp* mine = nullptr;
    ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&mine)), S_OK);
    VARIANT font;
    VariantInit(&font);
    font.vt = VT_DISPATCH;
    font.pdispVal = mine;
    EXPECT_EQ(InvokeByName(dispatch, "Font", DISPATCH_PROPERTYPUTREF, {&font, 1}, nullptr), S_OK);
    IFont* asFont = nullptr;
    mine->QueryInterface(IID_IFont, reinterpret_cast<void**>(&asFont));
    asFont->put_Bold(TRUE);
    asFont->Release();
    LOGFONTA logFont{};
    ASSERT_TRUE(c->InternalGetFont().GetLogFont(&logFont));
    EXPECT_STREQ(logFont.lfFaceName, "Serif");
    EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
    mine->Release();

    // Something that is no font is refused and the font stays.
    VARIANT notFont;
    VariantInit(&notFont);
    notFont.vt = VT_DISPATCH;
    // The control's own dispatch is an IDispatch but no font, so the put is refused.
    notFont.pdispVal = dispatch;
    EXPECT_NE(InvokeByName(dispatch, "Font", DISPATCH_PROPERTYPUTREF, {&notFont, 1}, nullptr), S_OK);
    ASSERT_TRUE(c->InternalGetFont().GetLogFont(&logFont));
    EXPECT_STREQ(logFont.lfFaceName, "Serif");
    dispatch->Release();
}

TEST(OleStock, SelectStockFontSelectsTheControlsFont)
{
    ControlRef c;
    c->OnResetState();
    HDC screen = ::CreateCompatibleDC(nullptr);
    CDC* dc = CDC::FromHandle(screen);
    HGDIOBJ before = ::GetCurrentObject(screen, OBJ_FONT);
    // The control's font goes into the DC, and the font that was there comes back.
    CFont* old = c->SelectStockFont(dc);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(HGDIOBJ(HFONT(*old)), before);
    EXPECT_EQ(::GetCurrentObject(screen, OBJ_FONT), HGDIOBJ(c->InternalGetFont().GetFontHandle()));
    // The old font is put back before the DC is deleted.
    dc->SelectObject(old);
    ::DeleteDC(screen);
}

// A page gives colours signed or unsigned, blobs as hexadecimal text; what does not fit keeps the
// default.
TEST(OleStock, BagFormsOfTheNewKinds)
{
    // -2147483633 read as signed is 0x8000000F; 2147483656 is 0x80000008, past LONG yet within 32
    // bits; 40000 is past short; 4294967296 is 2^32, past any colour; 0A0b mixes the cases of hex
    // digits; nan is refused for a float.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"BackColor", "-2147483633"},
        {"ForeColor", "2147483656"},
        {"Count", "40000"},
        {"Tint", "4294967296"},
        {"Data", "0A0b"},
        {"Gain", "nan"},
        {"Scale", "0.5"},
    };
    ControlRef c;
    IPropertyBag* bag = CreatePropertyBag(values);
    IPersistPropertyBag* persist = Query<IPersistPropertyBag>(c.control);
    ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
    EXPECT_EQ(c->GetBackColor(), 0x8000000Fu);
    EXPECT_EQ(c->GetForeColor(), 0x80000008u);
    EXPECT_EQ(c->count, 7);
    EXPECT_EQ(c->tint, 0x8000000Fu);
    EXPECT_EQ(c->data, (std::vector<BYTE>{0x0A, 0x0B}));
    EXPECT_EQ(c->gain, 1.5f);
    EXPECT_EQ(c->scale, 0.5);
    bag->Release();

    // G is no hex digit, so Data takes its default, empty, rather than keeping the {9} set before.
    IPropertyBag* odd = CreatePropertyBag({{"Data", "0G"}});
    c->data = {9};
    ASSERT_EQ(persist->Load(odd, nullptr), S_OK);
    EXPECT_TRUE(c->data.empty());
    odd->Release();

    IPropertyBag* saved = CreatePropertyBag();
    c->data = {0xAB, 0x01};
    // Saved as text: hex in upper case, BackColor as the signed decimal it was given, and
    // _StockProps as 7.
    ASSERT_EQ(persist->Save(saved, TRUE, TRUE), S_OK);
    std::string text;
    EXPECT_TRUE(ReadBagText(saved, "Data", text));
    EXPECT_EQ(text, "AB01");
    EXPECT_TRUE(ReadBagText(saved, "BackColor", text));
    EXPECT_EQ(text, "-2147483633");
    EXPECT_TRUE(ReadBagText(saved, "_StockProps", text));
    EXPECT_EQ(text, "7");
    saved->Release();
    persist->Release();
}

// An integer given as text is read whole, in decimal, within its type: what is not (a fraction,
// hexadecimal, digit grouping, letters, nothing, a number past the type) takes the default, and
// the exchange says it was refused rather than missing, so that a control can tell them apart.
TEST(OleStock, IntegerTextIsReadWholeOrRefused)
{
    // value is what the field must hold after the load; blanks around the digits and a plus sign
    // are accepted, -1 fills all 32 bits of an unsigned Mask, and 4294967376, 2^32 + 80, is
    // refused rather than wrapped to 80.
    const struct
    {
        const char* key;
        const char* text; // null: the bag lacks the key
        LONG value;
        bool refused;
    } cases[] = {
        {"Offset", nullptr, -1, false},
        {"Offset", "80", 80, false},
        {"Offset", " 42\t", 42, false},
        {"Offset", "+5", 5, false},
        {"Offset", "-2147483648", LONG(0x80000000), false},
        {"Offset", "80.7", -1, true},
        {"Offset", "80.0", -1, true},
        {"Offset", "0x50", -1, true},
        {"Offset", "&H50", -1, true},
        {"Offset", "1,000", -1, true},
        {"Offset", "1e2", -1, true},
        {"Offset", "abc", -1, true},
        {"Offset", "", -1, true},
        {"Offset", "2147483648", -1, true},
        {"Offset", "4294967376", -1, true},
        {"Count", "32767", 32767, false},
        {"Count", "40000", 7, true},
        {"Count", "2.5", 7, true},
        {"Mask", "4294967295", LONG(0xFFFFFFFF), false},
        {"Mask", "-1", LONG(0xFFFFFFFF), false},
        {"Mask", "4294967296", LONG(0xFFFF0000), true},
        {"Mask", "7.5", LONG(0xFFFF0000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.text ? c.text : "(none)"));
        ControlRef control;
        std::vector<std::pair<std::string, std::string>> values;
        // Without text the key is left out of the bag, which must not count as refused.
        if (c.text)
            values.emplace_back(c.key, c.text);
        IPropertyBag* bag = CreatePropertyBag(values);
        IPersistPropertyBag* persist = Query<IPersistPropertyBag>(control.control);
        ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
        const std::string key = c.key;
        // Each key is checked against its own field and its own refused flag.
        if (key == "Offset") {
            EXPECT_EQ(control->offset, c.value);
            EXPECT_EQ(control->offsetRefused != FALSE, c.refused);
        } else if (key == "Count") {
            EXPECT_EQ(control->count, c.value);
            EXPECT_EQ(control->countRefused != FALSE, c.refused);
        } else {
            EXPECT_EQ(LONG(control->mask), c.value);
            EXPECT_EQ(control->maskRefused != FALSE, c.refused);
        }
        bag->Release();
        persist->Release();
    }
}

} // namespace
