// Push buttons: the looks and action records of every version and every cut, creation by name
// and kind, automation, the layout rule of picture and caption, the face drawn on the stand-in
// (mnemonics, pressed, disabled, focus, plain colours, a picture cut alike at every drawing,
// printed), and the actions with their availability.
#include "buttonrecords.h"
#include "drawnfixtures.h"

#include "objects/btnob.h"
#include "objects/valuebinding.h"

#include "model/draw/drawroutines.h"
#include "model/geometry.h"
#include "model/services/runtime.h"

#include "com/bstr.h"
#include "gdi/wingdi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// The button rectangle for the record and automation tests: 100 by 30 logical units with its
// top-left corner at (10, 20).
constexpr RECT kRect{10, 20, 110, 50};

// What the object stores loads into a new one that stores the same bytes.
template <class T> void ExpectStableRecord(T& object)
{
    // The stored bytes are loaded into a fresh object of the same class and stored again. The two
    // stores are compared as hex so that a failure prints the bytes that differ. T must be
    // default-constructible.
    const Bytes stored = StoreRecord(object);
    T again;
    LoadRecord(stored, again);
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
}

// ---- Records

TEST(ButtonRecord, LooksWithATagAndWithoutOneWithAndWithoutTheMarker)
{
    // Every field gets a value other than its default, so each read can be told apart from a value
    // that was merely left alone. The style holds the disabled window bit together with the
    // default-button bit 0x0001.
    SButtonFields f;
    f.text = "Start";
    f.style = WS_DISABLED | 0x0001;
    f.back = 0x00C0FFEE;
    f.fore = 0x00123456;
    f.layout = 24;
    f.shape = 2;
    f.alignment = 0;
    f.spacer = 7;
    // A version of -1 builds a record without a tag, and marked adds the marker. Version 0 and
    // untagged records keep the new-button alignment 6 and spacer 5. An untagged record gets its
    // shape of 2 only when the marker is present; without the marker the shape stays 0.
    struct Case
    {
        const char* what;
        int version;
        bool marked;
        LONG shape;
        LONG alignment;
        LONG spacer;
    };
    const Case cases[] = {
        {"v1", 1, false, 2, 0, 7},
        {"v0: no alignment or spacer", 0, false, 2, 6, 5},
        {"no tag, marker", -1, true, 2, 6, 5},
        {"no tag", -1, false, 0, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes record = ButtonLooksRecord(kRect, f, c.version, c.marked);
        CBtnCtrlOb button;
        // The 99 is a sentinel: if the lambda never ran, the check for zero bytes left still
        // fails.
        size_t left = 99;
        LoadWith(record, [&](CArchive& ar) {
            button.Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        // No bytes may be left over, so each form of the record is read to its very end.
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(button.EnsureTransform()->m_rect, CRect(kRect));
        EXPECT_EQ(button.m_text, "Start");
        EXPECT_STREQ(button.m_font.m_logFont.lfFaceName, "Arial");
        // A disabled window's bit is not kept; the default bit is.
        EXPECT_EQ(button.m_style, 0x0001u);
        EXPECT_TRUE(button.IsDefaultButton());
        EXPECT_EQ(button.m_backColor, COLORREF(0x00C0FFEE));
        EXPECT_EQ(button.m_foreColor, COLORREF(0x00123456));
        EXPECT_EQ(button.m_picture.m_kind, CExtDib::kindNone);
        EXPECT_EQ(button.m_layout, 24);
        EXPECT_EQ(button.m_buttonShape, c.shape);
        EXPECT_EQ(button.m_alignment, c.alignment);
        EXPECT_EQ(button.m_spacerWidth, c.spacer);
        // Older versions are stored in the current version, so only stability is checked here, not
        // sameness with the input bytes.
        ExpectStableRecord(button);
    }

    // Stored as version 1 to the byte (less the disabled bit, which is not kept).
    f.style = 0x0001;
    // The default arguments build the current tagged version without a marker.
    const Bytes current = ButtonLooksRecord(kRect, f);
    CBtnCtrlOb button;
    LoadRecord(current, button);
    EXPECT_EQ(Hex(StoreRecord(button)), Hex(current));
    ExpectCutsEndInEndOfFile(current, RecordLoader(button));
    // Without a tag the record is whole before the marker, and a marker cut short is none.
    const Bytes marked = ButtonLooksRecord(kRect, f, -1, true);
    // The marker and what follows it take the last 8 bytes. Cut at whole to whole + 3, the record
    // loads as a whole one without the marker, so those four lengths are exempt from the
    // end-of-file expectation.
    const size_t whole = marked.size() - 8;
    ExpectCutsEndInEndOfFile(marked, RecordLoader(button), {whole, whole + 1, whole + 2, whole + 3});
}

TEST(ButtonRecord, APictureIsPartOfTheRecord)
{
    // A 4 x 2 picture with red (0x000000FF as a COLORREF) as its transparent colour, embedded in
    // the looks record.
    SButtonFields f;
    f.picture = Halves(4, 2);
    f.transparent = 0x000000FF;
    const Bytes record = ButtonLooksRecord(kRect, f);
    CBtnCtrlOb button;
    LoadRecord(record, button);
    EXPECT_EQ(button.m_picture.m_kind, CExtDib::kindEmbedded);
    EXPECT_EQ(button.m_picture.m_transparent, COLORREF(0x000000FF));
    EXPECT_TRUE(button.HasPicture());
    EXPECT_EQ(Hex(StoreRecord(button)), Hex(record));
    CObArray parts;
    // The embedded picture is the only sub-object this button reports. It is reported by address,
    // so the entry is the member itself.
    button.CollectSubObjects(parts);
    ASSERT_EQ(parts.GetSize(), 1);
    EXPECT_EQ(parts[0], &button.m_picture);
    ExpectCutsEndInEndOfFile(record, RecordLoader(button));
}

TEST(ButtonRecord, ActionVersionsLegacyScriptIdsAndTheOldType)
{
    // The type column is written and loadedType is what must come back. Kind is the click script's
    // kind after loading: -1 when no id turned the script into a command. The help column is 77
    // only for the versions that carry a help context.
    struct Case
    {
        const char* what;
        int version;
        bool marked;
        LONG type;
        LONG loadedType;
        DWORD scriptId;
        LONG kind; // of the click script
        LONG help;
    };
    // The kind a script id gives: 0xFFFE in the high half and 0x0102 in the low half. The v2 id
    // 0x00010102 expects the same kind as the v1 id 0x0102, so its high word does not reach the
    // kind.
    const LONG command = LONG(0xFFFE0000u | 0x0102u);
    // Type 5 loads as 11 in both v3 and v0. Untagged records read an id only when the marker is
    // present, and without it the click script stays of kind -1.
    const Case cases[] = {
        {"v3", 3, false, 2, 2, 0, -1, 0},
        {"v3, type 5", 3, false, 5, 11, 0, -1, 0},
        {"v2: script, id and help", 2, false, 1, 1, 0x00010102, command, 77},
        {"v2 without an id", 2, false, 1, 1, 0, -1, 77},
        {"v1: id and help", 1, false, 9, 9, 0x0102, command, 77},
        {"v0: id", 0, false, 5, 11, 0x0102, command, 0},
        {"no tag, marker", -1, true, 7, 7, 0x0102, command, 0},
        {"no tag", -1, false, 7, 7, 0x0102, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SButtonAction a;
        a.type = c.type;
        a.gotoPath = "Next.frm";
        a.click = "MsgBox 1";
        a.scriptId = c.scriptId;
        // Help is always written, but only v1 and v2 expect 77 back; the others keep 0.
        a.help = 77;
        CRecordBuilder b;
        // A default looks share follows the control share, so the action share starts where the
        // looks reader stops.
        ButtonLooksShare(CtrlShare(b, kRect, "Button1"), {});
        ButtonActionShare(b, a, c.version, c.marked);
        CBtnRteOb button;
        size_t left = 99;
        LoadWith(b, [&](CArchive& ar) {
            button.Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(button.m_buttonType, c.loadedType);
        EXPECT_EQ(button.m_gotoPath, "Next.frm");
        EXPECT_EQ(button.m_clickScript.m_kind, c.kind);
        EXPECT_EQ(button.m_helpContext, c.help);
        // A script read from the record is kept unless an id made it a command.
        if (c.version >= 2 && c.scriptId == 0) {
            EXPECT_EQ(button.m_clickScript.m_text, "MsgBox 1");
        }
        ExpectStableRecord(button);
        // Byte sameness holds only for v3 with an unchanged type. Other versions are stored as v3,
        // and a mapped type is stored as its new value.
        if (c.version == 3 && c.type == c.loadedType) {
            EXPECT_EQ(Hex(StoreRecord(button)), Hex(b.Data()));
        }
        CBtnRteOb cut;
        const Bytes bytes = b.Data();
        // A marked record has the same 8-byte tail as the looks record, with the same four exempt
        // cut lengths.
        if (c.marked) {
            const size_t whole = bytes.size() - 8;
            ExpectCutsEndInEndOfFile(bytes, RecordLoader(cut), {whole, whole + 1, whole + 2, whole + 3});
        } else {
            ExpectCutsEndInEndOfFile(bytes, RecordLoader(cut));
        }
    }
}

TEST(ButtonObjects, CreatedByNameAndKindAndCopied)
{
    // This is set before the type name is compared with the resource text of IDS_TYPE_BTNOB.
    UseTestStrings();
    for (const char* name : {"CBtnCtrlOb", "CBtnRteOb"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<CObject> made(CRuntimeClass::CreateObject(name));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetRuntimeClass()->m_wSchema, 0u);
        auto* button = dynamic_cast<CBtnCtrlOb*>(made.get());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetTypeName(), button->GetResourceText(IDS_TYPE_BTNOB));
        // A new button: "?" centred over its picture, tab stop, the owner-drawn style.
        EXPECT_EQ(button->m_text, "?");
        EXPECT_EQ(button->m_layout, 6);
        EXPECT_EQ(button->m_alignment, 6);
        EXPECT_EQ(button->m_spacerWidth, 5);
        // 0x4001000B is WS_CHILD (0x40000000), WS_TABSTOP (0x00010000) and BS_OWNERDRAW (0xB).
        EXPECT_EQ(button->GetWndStyle(), 0x4001000Bu);
        EXPECT_FALSE(button->PaintsItself());
        EXPECT_TRUE(button->CreatesOwnWindow());
    }
    // A known kind gives a button of type 11 with an empty click script. The next number is not a
    // kind, and no object is made for it.
    std::unique_ptr<CBtnRteOb> kind(CBtnRteOb::CreateOfKind(60454));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->m_buttonType, 11);
    EXPECT_TRUE(kind->m_clickScript.IsEmpty());
    EXPECT_EQ(CBtnRteOb::CreateOfKind(60455), nullptr);

    SButtonAction a;
    a.type = 9;
    a.gotoPath = "Help.frm";
    a.click = "Beep";
    SButtonFields f;
    f.picture = Halves(4, 2);
    f.shape = 1;
    f.alignment = 2;
    f.spacer = 3;
    // A full record with a picture and non-default looks and action. The copy must store the same
    // bytes, so Clone carries every part of the record.
    const Bytes record = ButtonRecord(kRect, a, f);
    CBtnRteOb button;
    LoadRecord(record, button);
    std::unique_ptr<CHyperOb> copy(button.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRuntimeClass(), RUNTIME_CLASS(CBtnRteOb));
    EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(record));
}

TEST(ButtonObjects, StyleWordBitsOfAFormKeepTheButtonAnOwnerDrawnChild)
{
    CBtnCtrlOb button;
    // A form's word cannot change the button's type or make it a pop-up; its other bits stay.
    button.m_style = 0x80000000u | BS_NOTIFY | 0x0004 | 0x0001;
    // 0x80000000 (WS_POPUP) is dropped, and the type bits 0x0001 | 0x0004 are replaced by
    // BS_OWNERDRAW. BS_NOTIFY is kept, and the default-button bit is still read from m_style.
    EXPECT_EQ(button.GetWndStyle(), DWORD(WS_CHILD | WS_TABSTOP | BS_NOTIFY | BS_OWNERDRAW));
    EXPECT_TRUE(button.IsDefaultButton());
}

// ---- Automation

TEST(ButtonAutomation, PropertiesByNameAndId)
{
    CObjectStage stage;
    CBtnRteOb button;
    button.m_name = "Button1";
    button.SetOwner(&stage.view);
    button.SetRect(CRect(kRect));
    // A pointer to member lets one loop check that each property put lands in its own field and
    // reads back through the get.
    struct Case
    {
        const char* name;
        LONG value;
        LONG CBtnRteOb::*member;
    };
    const Case cases[] = {
        {"ButtonShape", 2, &CBtnRteOb::m_buttonShape}, {"Layout", 24, &CBtnRteOb::m_layout},
        {"Alignment", 0, &CBtnRteOb::m_alignment},     {"SpacerWidth", 9, &CBtnRteOb::m_spacerWidth},
        {"ButtonType", 7, &CBtnRteOb::m_buttonType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(CallByName(button, c.name, DISPATCH_PROPERTYPUT, {Long(c.value)}).vt, VT_ERROR);
        EXPECT_EQ(button.*c.member, c.value);
        EXPECT_EQ(CallByName(button, c.name, DISPATCH_PROPERTYGET).lVal, c.value);
    }
    // m_style starts at 0, so putting 1 leaves exactly the default-button bit.
    EXPECT_NE(CallByName(button, "Default", DISPATCH_PROPERTYPUT, {Long(1)}).vt, VT_ERROR);
    EXPECT_EQ(button.m_style, 1u);
    EXPECT_EQ(CallByName(button, "Default", DISPATCH_PROPERTYGET).lVal, 1);
    CallByName(button, "Text", DISPATCH_PROPERTYPUT, {Text("&Go")});
    EXPECT_EQ(button.m_text, "&Go");
    VARIANT text = CallByName(button, "Text", DISPATCH_PROPERTYGET);
    EXPECT_EQ(Utf8FromBstr(text.bstrVal), "&Go");
    VariantClear(&text);
    CallByName(button, "GotoPath", DISPATCH_PROPERTYPUT, {Text("Next.frm")});
    EXPECT_EQ(button.m_gotoPath, "Next.frm");

    // Ids: 1329 is Text, 1334 is none; RunClick runs the click script.
    DISPID id = 0;
    LPDISPATCH dispatch = button.GetObjectDispatch(FALSE);
    for (const auto& [name, expected] : std::vector<std::pair<std::string, DISPID>>{{"Text", 1329},
                                                                                    {"Bitmap", 1330},
                                                                                    {"Default", 1331},
                                                                                    {"ButtonShape", 1332},
                                                                                    {"Layout", 1333},
                                                                                    {"Alignment", 1335},
                                                                                    {"SpacerWidth", 1336},
                                                                                    {"ButtonType", 1344},
                                                                                    {"GotoPath", 1345},
                                                                                    {"RunClick", 1346}}) {
        // The names are ASCII, so widening char by char gives the UTF-16 names that GetIDsOfNames
        // takes.
        std::u16string wide(name.begin(), name.end());
        LPOLESTR names[] = {const_cast<LPOLESTR>(wide.c_str())};
        // ASSERT stops at the first name without an id, so the id check below never reads a stale
        // id.
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
        EXPECT_EQ(id, expected) << name;
    }
    button.m_clickScript.SetScriptText("Beep");
    // BindScripts gives the script its procedure name Button1_Click. The log is cleared next so
    // that only this call's RunScript is counted.
    button.BindScripts();
    stage.log.Clear();
    CallByName(button, "RunClick", DISPATCH_METHOD);
    EXPECT_EQ(stage.log.Matching("RunScript"), std::vector<std::string>{"RunScript Button1_Click"});
}

TEST(ButtonAutomation, BitmapLoadsOnlyAPictureInTheFormsFolder)
{
    // The same picture is written to both folders, but only the first is made the forms folder.
    QTemporaryDir forms, elsewhere;
    ASSERT_TRUE(forms.isValid() && elsewhere.isValid());
    const Bytes block = Halves(4, 2);
    for (const QString& path : {forms.filePath("Pump.bmp"), elsewhere.filePath("out.bmp")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(block.data()), qint64(block.size()));
    }
    CObjectStage stage;
    stage.runtime.m_settings.m_formsFolder = forms.path().toUtf8().constData();
    CBtnCtrlOb button;
    button.SetOwner(&stage.view);
    // The name differs in case from the file written as Pump.bmp, yet the picture loads. The get
    // returns the name as it was given.
    CallByName(button, "Bitmap", DISPATCH_PROPERTYPUT, {Text("pump.BMP")});
    EXPECT_EQ(button.m_picture.m_kind, CExtDib::kindFile);
    EXPECT_NE(button.m_picture.GetDataSize(), 0u);
    VARIANT name = CallByName(button, "Bitmap", DISPATCH_PROPERTYGET);
    EXPECT_EQ(Utf8FromBstr(name.bstrVal), "pump.BMP");
    VariantClear(&name);
    // The data size is kept to show that the later puts leave the loaded picture untouched.
    const DWORD size = button.m_picture.GetDataSize();

    // Outside the forms folder, missing, or empty: only the name changes, the picture stays.
    const std::string outside = elsewhere.filePath("out.bmp").toUtf8().constData();
    // The four names are an absolute path outside, a relative path that climbs out, a missing
    // file, and the empty name. Unlike the picture object's Bitmap property, an empty name here
    // does not empty the picture.
    for (const std::string& other :
         {outside, std::string("../out.bmp"), std::string("missing.bmp"), std::string()}) {
        SCOPED_TRACE(other);
        CallByName(button, "Bitmap", DISPATCH_PROPERTYPUT, {Text(other.c_str())});
        EXPECT_EQ(button.m_picture.m_name, other.c_str());
        EXPECT_EQ(button.m_picture.m_kind, CExtDib::kindFile);
        EXPECT_EQ(button.m_picture.GetDataSize(), size);
    }
}

// ---- The layout rule

TEST(ButtonLayout, PictureAndCaptionPositions)
{
    struct Case
    {
        const char* what;
        CRect inner;
        LONG layout;
        LONG alignment;
        CSize picture; // 0 x 0: none
        CSize caption; // 0 x 0: none
        CPoint picturePos;
        CPoint captionPos;
        BOOL fits;
    };
    // Room is 100 x 40 with its centre at (60, 30). For example, a 20 x 10 picture alone is placed
    // at (60 - 10, 30 - 5) = (50, 25).
    const CRect room(10, 10, 110, 50); // 100 x 40
    // A spacer of 5 is passed for every case. A caption alone on the left starts at 10 + 5 = 15
    // and on the right at 110 - 5 - 30 = 75, at height 30 - 6 = 24. Picture left puts the picture
    // at 10 + 15 = 25 and a left caption at 25 + 20 + 5 = 50.
    const Case cases[] = {
        {"picture alone, centred whatever the layout", room, 0, 0, {20, 10}, {}, {50, 25}, {}, TRUE},
        {"caption alone, left", room, 0, 0, {}, {30, 12}, {}, {15, 24}, TRUE},
        {"caption alone, right", room, 24, 2, {}, {30, 12}, {}, {75, 24}, TRUE},
        {"both centred over each other", room, 6, 6, {20, 10}, {30, 12}, {50, 25}, {45, 24}, TRUE},
        // Vertical: free height 18, margin 6.
        {"picture above", room, 24, 6, {20, 10}, {30, 12}, {50, 16}, {45, 32}, TRUE},
        {"picture below, caption left", room, 8, 0, {20, 10}, {30, 12}, {50, 34}, {15, 16}, TRUE},
        {"an unknown layout is below", room, 5, 2, {20, 10}, {30, 12}, {50, 34}, {75, 16}, TRUE},
        // A free height of 12: margins of 4 above the picture and below the caption.
        {"picture above, small", {0, 0, 60, 30}, 24, 6, {16, 8}, {20, 10}, {22, 4}, {20, 16}, TRUE},
        {"picture above, no room", {0, 0, 60, 16}, 24, 6, {16, 8}, {20, 10}, {22, 4}, {20, 2}, FALSE},
        // Horizontal: free width 50, g 15, h 17, not tight.
        {"picture left, caption left", room, 0, 0, {20, 10}, {30, 12}, {25, 25}, {50, 24}, TRUE},
        {"picture left, caption centred", room, 0, 6, {20, 10}, {30, 12}, {25, 25}, {62, 24}, TRUE},
        {"picture left, caption right", room, 0, 2, {20, 10}, {30, 12}, {25, 25}, {75, 24}, TRUE},
        {"picture right, caption left", room, 2, 0, {20, 10}, {30, 12}, {75, 25}, {15, 24}, TRUE},
        {"picture right, caption centred", room, 2, 6, {20, 10}, {30, 12}, {75, 25}, {27, 24}, TRUE},
        {"picture right, caption right", room, 2, 2, {20, 10}, {30, 12}, {75, 25}, {40, 24}, TRUE},
        {"picture left, an unknown alignment centres",
         room,
         0,
         3,
         {20, 10},
         {30, 12},
         {25, 25},
         {62, 24},
         TRUE},
        // Tight: free width 16, g 10: (g + 6) / 2 = 8 >= f - g - 6 = 0.
        {"tight, picture left", {0, 0, 60, 30}, 0, 6, {20, 10}, {24, 12}, {10, 10}, {30, 9}, TRUE},
        {"tight, picture right", {0, 0, 60, 30}, 2, 6, {20, 10}, {24, 12}, {30, 10}, {6, 9}, TRUE},
        {"nothing fits", {0, 0, 40, 30}, 0, 0, {20, 10}, {24, 12}, {10, 10}, {35, 9}, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A zero width marks the part as absent, and it is then passed as a null pointer.
        const bool hasPicture = c.picture.cx != 0;
        const bool hasCaption = c.caption.cx != 0;
        const SButtonLayout layout =
            LayOutButtonFace(c.inner, c.layout, c.alignment, 5, hasPicture ? &c.picture : nullptr,
                             hasCaption ? &c.caption : nullptr);
        if (hasPicture) {
            EXPECT_EQ(layout.picture, c.picturePos);
        }
        if (hasCaption) {
            EXPECT_EQ(layout.caption, c.captionPos);
        }
        EXPECT_EQ(layout.fits, c.fits);
    }
    // Hostile numbers stay within the coordinates' limit.
    const CSize huge(0x7FFFFFFF, 0x7FFFFFFF);
    // The spacer, both sizes and the width of the inner rectangle are at their extremes, so any
    // unchecked sum would leave the limit.
    const SButtonLayout far =
        LayOutButtonFace(CRect(-kCoordinateLimit, 0, kCoordinateLimit, 10), 0, 0, 0x7FFFFFFF, &huge, &huge);
    EXPECT_LE(std::abs(far.caption.x), kCoordinateLimit);
    EXPECT_LE(std::abs(far.picture.y), kCoordinateLimit);
}

// ---- The face

// A button of 120 x 40 at (20, 20) in a stand-in view without a window, drawn on a surface.
class ButtonFace : public CDrawSurface
{
protected:
    // The surface is 200 x 100, large enough for the 120 x 40 button and the white margin around
    // it.
    ButtonFace() : CDrawSurface(200, 100)
    {
        m_button.m_name = "Button1";
        m_button.SetOwner(&m_stage.view);
        m_button.SetRect(CRect(20, 20, 140, 60));
        m_button.m_backColor = kYellow;
        m_button.m_foreColor = kBlue;
        m_button.m_text = "&OK";
        m_button.m_font.SetFaceName("Arial");
        m_button.m_font.m_logFont.lfHeight = -16;
    }
    // Drawn for its window with the item state, or (windowless) as the imitation.
    QImage Draw(UINT state, BOOL forWindow = TRUE, int zoom = 100)
    {
        Clear();
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_button.m_itemState = state;
        // The id 1001 marks a paint for the window and -1 a windowless one. It is set back to -1
        // afterwards so that later direct paints are windowless. The image is copied so that the
        // next Draw cannot change it.
        m_button.m_paintingId = forWindow ? 1001 : -1;
        m_button.Paint(Dc());
        m_button.m_paintingId = -1;
        return m_image.copy();
    }
    // The box around the pixels that pass the test, within the face inside its frame.
    template <class Test> CRect Box(Test test) const
    {
        // The scan covers (24, 24) to (136, 56), the face 4 units in from the button's edges.
        CRect box;
        for (int y = 24; y < 56; ++y)
            for (int x = 24; x < 136; ++x)
                if (test(At(x, y)))
                    box.UnionRect(&box, CRect(x, y, x + 1, y + 1));
        return box;
    }
    // This picks the blue caption and its blended edge pixels. The yellow fill has no blue, so it
    // never passes.
    static bool Ink(COLORREF c) { return GetBValue(c) > 128 && GetRValue(c) < 128; }

    CObjectStage m_stage;
    CBtnRteOb m_button;
};

TEST_F(ButtonFace, AMnemonicIsMeasuredAndDrawnWithoutItsMarkAndUnderlined)
{
    // Measured as "OK", one unit wider on each side.
    CFont font;
    // The font is resolved as the button resolves it, so both measurements use the same font.
    const LOGFONT resolved = m_button.ResolveFont(&m_button.m_font.m_logFont);
    font.CreateFontIndirect(&resolved);
    CFont* old = Dc()->SelectObject(&font);
    CRect plain;
    Dc()->DrawText(CString("OK"), &plain, DT_CALCRECT | DT_NOPREFIX);
    Dc()->SelectObject(old);
    // Two units wider than "OK" alone: the ampersand adds nothing to the measured width, and one
    // unit is added on each side.
    EXPECT_EQ(m_button.MeasureText(Dc()), CSize(plain.Width() + 2, plain.Height()));

    const QImage marked = Draw(0);
    const CRect caption = Box(Ink);
    m_button.m_text = "OK";
    // The only change between the two drawings is the mark, so their differing pixels are the
    // underline.
    const QImage bare = Draw(0);
    // The same letters in the same place; the mark adds only the underline, one row under the
    // O (the left part of the caption).
    CRect underline;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixel(x, y) != bare.pixel(x, y))
                underline.UnionRect(&underline, CRect(x, y, x + 1, y + 1));
    ASSERT_FALSE(underline.IsRectEmpty());
    EXPECT_LE(underline.Height(), 2);
    EXPECT_GE(underline.top, caption.bottom - 3);
    EXPECT_LT(underline.right, caption.CenterPoint().x + 2);
    EXPECT_GE(underline.left, caption.left - 1);

    CWordArray keys;
    m_button.m_text = "&ok";
    // A lower-case mnemonic is collected as the upper-case key 'O'.
    EXPECT_EQ(m_button.CollectAccelerators(keys), 1);
    EXPECT_EQ(keys[0], WORD('O'));
    m_button.m_text = "&&OK";
    EXPECT_EQ(m_button.CollectAccelerators(keys), 1);
}

TEST_F(ButtonFace, PressedDisabledFocusedAndPlain)
{
    Draw(0);
    const CRect plain = Box(Ink);
    ASSERT_FALSE(plain.IsRectEmpty());
    // A pressed button draws its caption one unit right and down.
    Draw(ODS_SELECTED);
    CRect pressed = Box(Ink);
    // Shifted back by one unit, the pressed caption's box must equal the plain one.
    pressed.OffsetRect(-1, -1);
    EXPECT_EQ(pressed, plain);

    // Disabled: the caption in the button shadow colour, on the window or, windowless, while
    // the Enable condition is 0.
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    for (BOOL forWindow : {TRUE, FALSE}) {
        SCOPED_TRACE(forWindow ? "window" : "imitation");
        // For the window, the Enable condition is 1 and the disabled look comes from ODS_DISABLED.
        // Windowless, there is no item state, and the condition 0 alone disables the button.
        m_button.m_enable.SetText(BASICRUN_CONSTANT, forWindow ? "1" : "0");
        Draw(forWindow ? ODS_DISABLED : 0, forWindow);
        EXPECT_TRUE(Box(Ink).IsRectEmpty());
        EXPECT_FALSE(Box([shadow](COLORREF c) { return c == shadow; }).IsRectEmpty());
    }
    m_button.m_enable.SetText(BASICRUN_CONSTANT, "1");

    // Focused: the focus rectangle 4 inside the face, unless the run settings ask for plain
    // colours; all else alike.
    const QImage focused = Draw(ODS_FOCUS);
    m_stage.runtime.m_settings.m_plainColours = TRUE;
    const QImage quiet = Draw(ODS_FOCUS);
    m_stage.runtime.m_settings.m_plainColours = FALSE;
    // The focus mark runs 4 units inside the face, at (24, 24) to (136, 56).
    const CRect mark(24, 24, 136, 56);
    int onMark = 0, elsewhere = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, y) == quiet.pixel(x, y))
                continue;
            const bool edge =
                (x == mark.left || x == mark.right - 1 || y == mark.top || y == mark.bottom - 1) &&
                mark.PtInRect(CPoint(x, y));
            // A differing pixel counts on the mark only if it lies on one of the mark's four
            // edges.
            ++(edge ? onMark : elsewhere);
        }
    EXPECT_GT(onMark, 50);
    EXPECT_EQ(elsewhere, 0);
    // Focus draws the default button's black frame.
    EXPECT_EQ(focused.pixel(20, 20) | 0xFF000000u, 0xFF000000u);
}

TEST_F(ButtonFace, APictureIsCutAlikeAtEveryDrawing)
{
    // 60 x 20, red left half, blue right half, wider than the face: centred it starts left of
    // the face and is cut to the face less 2 units on each side.
    SButtonFields f;
    f.picture = Halves(60, 20);
    f.text = "";
    f.back = kYellow;
    CBtnRteOb loaded;
    // The picture comes in through a loaded record and CopyFrom, as it would from a form.
    LoadRecord(ButtonRecord(CRect(10, 10, 60, 40), {}, f), loaded);
    m_button.CopyFrom(&loaded);
    m_button.SetRect(CRect(10, 10, 60, 40));
    const QImage first = Draw(0);
    // Invalidations and drawings with other states in between must not change the plain drawing.
    for (int i = 0; i < 5; ++i) {
        m_button.Invalidate(0, nullptr);
        EXPECT_EQ(Draw(0), first) << i;
        EXPECT_EQ(Draw(ODS_FOCUS | ODS_SELECTED).isNull(), false);
    }
    EXPECT_EQ(Draw(0), first);
    // Columns 12 to 55 show picture columns 0 to 43, rows 15 to 34.
    EXPECT_EQ(At(12, 20), RGB(255, 0, 0));
    EXPECT_EQ(At(41, 20), RGB(255, 0, 0));
    EXPECT_EQ(At(42, 20), kBlue);
    EXPECT_EQ(At(55, 34), kBlue);
    EXPECT_NE(At(56, 20), kBlue);
    EXPECT_NE(At(30, 35), RGB(255, 0, 0));
    EXPECT_NE(At(30, 14), RGB(255, 0, 0));
}

TEST_F(ButtonFace, NeitherCaptionNorPictureDrawsTheFrameAlone)
{
    m_button.m_text = "";
    Draw(0);
    EXPECT_EQ(At(80, 40), kYellow);
    // The raised box: its bottom and right edges in the button text colour.
    EXPECT_EQ(At(139, 59), ::GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(At(80, 59), ::GetSysColor(COLOR_BTNTEXT));
    EXPECT_TRUE(Box(Ink).IsRectEmpty());
}

TEST_F(ButtonFace, PrintedAndZoomedTheFaceStandsOnItsRectangle)
{
    // Printed: no focus rectangle and no pressed look, whatever the window last showed.
    Draw(0, FALSE);
    // The baseline comes from a windowless draw, which has no item state.
    const CRect plain = Box(Ink);
    SetPrinting(TRUE);
    Draw(ODS_SELECTED | ODS_FOCUS);
    EXPECT_EQ(Box(Ink), plain);
    SetPrinting(FALSE);

    // At 50 % the face covers half the rectangle, its caption drawn off screen and shrunk
    // (the darker pixels kept).
    Draw(0, TRUE, 50);
    // At 50 % the button covers (10, 10) to (70, 30). The point (14, 20) is inside the face, and
    // (75, 35) is outside it.
    EXPECT_EQ(At(14, 20), kYellow);
    EXPECT_EQ(At(75, 35), RGB(255, 255, 255));
    int ink = 0;
    // The counted area lies inside the halved face, so any pixel other than yellow there is
    // caption.
    for (int y = 13; y < 27; ++y)
        for (int x = 13; x < 67; ++x)
            ink += At(x, y) != kYellow;
    EXPECT_GT(ink, 0);
}

// ---- Actions

std::vector<std::pair<UINT, DWORD>> g_help;
void RecordHelp(UINT command, DWORD context)
{
    g_help.emplace_back(command, context);
}

struct ButtonActions : ::testing::Test
{
    ButtonActions()
    {
        button.m_name = "Button1";
        button.SetOwner(&stage.view);
        button.SetRect(CRect(kRect));
        g_help.clear();
        SetHelpHandler(RecordHelp);
    }
    // The handler is reset so that no later test records into g_help.
    ~ButtonActions() override { SetHelpHandler(nullptr); }
    // The view's calls of one click, as lines.
    std::vector<std::string> Click(int code = BN_CLICKED)
    {
        // Scripts are bound on each click, so script text set just before takes effect. The log is
        // then filtered to the record, script, go and save calls.
        button.BindScripts();
        stage.log.Clear();
        button.Execute(1001, code);
        std::vector<std::string> lines;
        for (const std::string& line : stage.log.Lines())
            if (line.rfind("Record", 0) == 0 || line.rfind("RunScript", 0) == 0 ||
                line.rfind("GoToForm", 0) == 0 || line.rfind("SaveModified", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    CObjectStage stage;
    CBtnRteOb button;
};

TEST_F(ButtonActions, EachTypeDoesItsAction)
{
    using Lines = std::vector<std::string>;
    struct Case
    {
        const char* what;
        LONG type;
        const char* click;
        Lines expected;
    };
    // A click script takes the place of the save and go steps. For example, type 1 with "Beep"
    // records, then runs the script, and never reaches GoToForm.
    const Case cases[] = {
        {"record and go", 1, "", {"Record 1", "SaveModified", "GoToForm Next.frm 1 1"}},
        {"record, then the script instead of going", 1, "Beep", {"Record 1", "RunScript Button1_Click"}},
        {"go, mode 2", 2, "", {"SaveModified", "GoToForm Next.frm 1 2"}},
        {"go with a script", 2, "Beep", {"RunScript Button1_Click"}},
        {"record only", 6, "", {"Record 1"}},
        {"file link", 7, "", {"GoToForm Next.frm 0 1"}},
        {"the default", 11, "", {"GoToForm Next.frm 0 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button.m_buttonType = c.type;
        button.m_gotoPath = "Next.frm";
        button.m_clickScript.SetScriptText(c.click);
        EXPECT_EQ(Click(), c.expected);
    }
    // None of these types calls the help handler.
    EXPECT_TRUE(g_help.empty());

    // A record that fails ends the action.
    button.m_buttonType = 1;
    // With the record failing, the log holds only the record call, whether a script is set or not.
    stage.view.m_recordResult = FALSE;
    EXPECT_EQ(Click(), Lines{"Record 1"});
    button.m_clickScript.SetScriptText("");
    EXPECT_EQ(Click(), Lines{"Record 1"});
    stage.view.m_recordResult = TRUE;

    // Unrecorded input: the document is asked, and the view goes without leaving the form.
    button.m_buttonType = 2;
    stage.view.m_modified = TRUE;
    EXPECT_EQ(Click(), (Lines{"SaveModified", "GoToForm Next.frm 0 2"}));
    stage.view.GetDocument();
    // When the document declines to save, the click stops after SaveModified, without GoToForm.
    static_cast<CStandInDoc*>(stage.view.GetDocument())->m_saveModified = FALSE;
    EXPECT_EQ(Click(), Lines{"SaveModified"});
}

TEST_F(ButtonActions, HelpOpensTheContextThenGoes)
{
    button.m_buttonType = 9;
    for (LONG context : {77, 0, -1}) {
        SCOPED_TRACE(context);
        g_help.clear();
        button.m_helpContext = context;
        // The go path is empty, so the logged line has two spaces. The help handler is called only
        // for the positive context 77, not for 0 or -1.
        EXPECT_EQ(Click(), std::vector<std::string>{"GoToForm  0 1"});
        if (context == 77) {
            EXPECT_EQ(g_help, (std::vector<std::pair<UINT, DWORD>>{{HELP_CONTEXT, 77}}));
        } else {
            EXPECT_TRUE(g_help.empty());
        }
    }
}

TEST_F(ButtonActions, OnlyClicksAct)
{
    button.m_buttonType = 2;
    button.m_gotoPath = "Next.frm";
    struct Case
    {
        int code;
        bool acts;
    };
    // BN_CLICKED (also the view's Enter) and BN_DOUBLECLICKED; not the focus, highlight or paint
    // notifications a notify bit in the style word brings.
    for (const Case& c : {Case{0, true}, Case{5, true}, Case{1, false}, Case{2, false}, Case{3, false},
                          Case{4, false}, Case{6, false}, Case{7, false}, Case{0x100, false}}) {
        SCOPED_TRACE(c.code);
        // Type 2 with no script logs SaveModified and GoToForm, so an acting code gives two lines
        // and an ignored code gives none.
        EXPECT_EQ(Click(c.code).size(), c.acts ? 2u : 0u);
    }
}

TEST_F(ButtonActions, RecordButtonsAreAvailableAsTheFormRecords)
{
    struct Case
    {
        LONG type;
        LONG autoRecord;
        BOOL modified;
        BOOL enabled;
    };
    // Type 1 is enabled when the view is modified or the page's auto-record value is not 0. Type 6
    // with neither is disabled. Types 2 and 7 are enabled regardless.
    const Case cases[] = {
        {1, 0, FALSE, FALSE}, {1, 0, TRUE, TRUE},  {6, 0, FALSE, FALSE}, {1, 1, FALSE, TRUE},
        {1, 2, FALSE, TRUE},  {2, 0, FALSE, TRUE}, {7, 0, FALSE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.autoRecord << " " << c.modified);
        button.m_buttonType = c.type;
        stage.page.m_autoRecord = c.autoRecord;
        stage.view.m_modified = c.modified;
        EXPECT_EQ(button.IsEnabled(), c.enabled);
    }
    // The Enable condition comes first.
    button.m_buttonType = 1;
    stage.page.m_autoRecord = 0;
    stage.view.m_modified = TRUE;
    button.m_enable.SetText(BASICRUN_CONSTANT, "0");
    EXPECT_FALSE(button.IsEnabled());
}

TEST_F(ButtonActions, AFileLinkIsLookedForOnlyInTheFormsFolder)
{
    QTemporaryDir forms, elsewhere;
    ASSERT_TRUE(forms.isValid() && elsewhere.isValid());
    // A subfolder tests a go path that names a folder below the forms folder.
    ASSERT_TRUE(QDir(forms.path()).mkdir("docs"));
    for (const QString& path :
         {forms.filePath("manual.pdf"), forms.filePath("docs/Plan.PDF"), elsewhere.filePath("secret.txt")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    stage.runtime.m_settings.m_formsFolder = forms.path().toUtf8().constData();
    const std::string outside = elsewhere.filePath("secret.txt").toUtf8().constData();
    struct Case
    {
        std::string gotoPath;
        bool found;
    };
    // "docs\\plan.pdf" finds docs/Plan.PDF: a backslash in the path and case differences both
    // still match.
    const Case cases[] = {
        {"Manual.PDF", true},
        {"C:\\Docs\\Manual.pdf", true}, // its file name, lower-cased, in the forms folder
        {"docs\\plan.pdf", true},
        {"missing.pdf", false},
        {"", false},
        {outside, false},
        {"../" + QDir(forms.path()).relativeFilePath(elsewhere.filePath("secret.txt")).toStdString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gotoPath);
        button.m_gotoPath = c.gotoPath.c_str();
        CString path;
        EXPECT_EQ(bool(button.FindLinkedFile(path)), c.found);
        if (c.found) {
            // A found file's path must begin with the forms folder.
            EXPECT_EQ(std::string(path.Str()).rfind(forms.path().toStdString(), 0), 0u);
        }
    }
}

TEST_F(ButtonActions, TheClickScriptIsListedAndBoundAsClick)
{
    CScriptList list;
    button.GetScriptList(list);
    ASSERT_FALSE(list.empty());
    // The click script is the last entry in the list, with a void result.
    EXPECT_EQ(list.back().script, &button.m_clickScript);
    EXPECT_EQ(list.back().captionId, 27257u);
    EXPECT_EQ(list.back().resultType, VARTYPE(VT_VOID));
    button.m_clickScript.SetScriptText("Beep");
    button.BindScripts();
    // The procedure name is the object's name followed by _Click.
    EXPECT_EQ(button.m_clickScript.m_procedureName, "Button1_Click");
    button.RegisterName(TRUE);
    EXPECT_EQ(button.m_clickScript.m_owner, nullptr);
}

} // namespace
