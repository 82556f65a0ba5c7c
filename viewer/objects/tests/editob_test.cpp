// Edit boxes without a window: their records in every version, creation by name, the ids of
// their members, the variables they take, the text they keep, and the imitation's pixels.
#include "drawnfixtures.h"
#include "editrecords.h"

#include "objects/editob.h"

#include "model/viewob.h"

#include "resstring.h"

#include <memory>

namespace {

// The rectangle that every record and object in these tests uses; it is the same as the default of
// CEditStage::Start.
constexpr RECT kRect{10, 20, 130, 44};

// Fields unlike the defaults, so that a field read shows.
SEditFields Unusual()
{
    // Every field set here differs from its SEditFields default, so a loader that skipped or
    // shifted a field would leave a default where this value is expected.
    SEditFields f;
    f.text = "Set-point";
    f.useColors = 0;
    f.valueId = 0xFF05;
    f.helpHotButton = 1;
    f.accelerator = 'v';
    f.extraStyle = 0x0008; // ES_UPPERCASE
    f.alignment = 2;
    f.borderDrawn = 0;
    // 0x0800 is ES_READONLY's value.
    f.readOnly = 0x0800;
    return f;
}

TEST(EditRecord, EveryVersionOfThePlainEditReadsItsFieldsAndStoresTheCurrentOne)
{
    const SEditFields f = Unusual();
    // Version -1 writes no tag; EditShare writes the colours only above version 1, the three
    // styles from version 0, and the read-only style above version 0.
    for (int version : {-1, 0, 1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes bytes = EditRecordOf(kRect, "Edit1", version, f);
        CEditCtrlL0 edit;
        LoadRecord(bytes, edit);
        EXPECT_EQ(edit.m_name, "Edit1");
        EXPECT_EQ(edit.m_text, "Set-point");
        EXPECT_EQ(edit.m_font.m_logFont.lfHeight, -13);
        EXPECT_EQ(edit.m_valueId, 0xFF05);
        EXPECT_EQ(edit.m_helpHotButton, 1);
        EXPECT_EQ(edit.m_accelerator, LONG('v'));
        // The tab stop comes from EditCtrlShare's second style word, 0x00010000, which is
        // WS_TABSTOP's value.
        EXPECT_EQ(edit.m_tabStopStyle, DWORD(WS_TABSTOP));
        // What a version lacks keeps its default.
        SEditFields stored = f;
        // stored is what the object should hold after the load. For example, version 0 reads the
        // styles but not the colours or read-only style, so it keeps useColors 1, both colours
        // 0xFFFFFFFF and read-only 0.
        if (version < 2) {
            stored.useColors = 1;
            stored.back = 0xFFFFFFFF;
            stored.fore = 0xFFFFFFFF;
        }
        // Without a tag there are no styles either: no extra style, alignment 0, and a WS_BORDER
        // border.
        if (version < 0) {
            stored.extraStyle = 0;
            stored.alignment = 0;
            stored.borderDrawn = WS_BORDER;
        }
        if (version < 1)
            stored.readOnly = 0;
        EXPECT_EQ(edit.m_useColors, LONG(stored.useColors));
        EXPECT_EQ(edit.m_backColor, COLORREF(stored.back));
        EXPECT_EQ(edit.m_foreColor, COLORREF(stored.fore));
        EXPECT_EQ(edit.m_extraStyle, LONG(stored.extraStyle));
        EXPECT_EQ(edit.m_alignment, LONG(stored.alignment));
        EXPECT_EQ(edit.m_borderDrawn, LONG(stored.borderDrawn));
        EXPECT_EQ(edit.m_readOnlyStyle, LONG(stored.readOnly));
        // Whatever version was read, the store writes version 2, so comparing it with a version 2
        // record of stored checks both the defaults and the current layout.
        EXPECT_EQ(Hex(StoreRecord(edit)), Hex(EditRecordOf(kRect, "Edit1", 2, stored)));
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CEditCtrlL0>()));
    }
}

TEST(EditRecord, TheNumericEditsReadTheirFormulasInEveryVersion)
{
    // Version 1 writes each limit's formula with RunRecord; version 0 and the untagged form write
    // both kinds and then both texts.
    for (int version : {-1, 0, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CRecordBuilder whole;
        EditCtrlShare(whole, kRect, "Whole");
        EditShare(whole, 2);
        // The minimum is kind 12 with the text "$", and the maximum is kind 0 with "250". The
        // constant's value must land in m_constantLong, while kind 12 keeps only its text.
        LongShare(whole, version, -5, 250, "$", "250", 12, 0);
        CEditLongOb edit;
        LoadRecord(whole, edit);
        EXPECT_EQ(edit.m_minimum, -5);
        EXPECT_EQ(edit.m_maximum, 250);
        EXPECT_EQ(edit.m_minimumEq.m_kind, 12);
        EXPECT_EQ(edit.m_minimumEq.m_text, "$");
        EXPECT_EQ(edit.m_maximumEq.m_kind, 0);
        EXPECT_EQ(edit.m_maximumEq.m_constantLong, 250);
        // The expected store is version 1 for every version read.
        CRecordBuilder current;
        EditCtrlShare(current, kRect, "Whole");
        EditShare(current, 2);
        LongShare(current, 1, -5, 250, "$", "250", 12, 0);
        EXPECT_EQ(Hex(StoreRecord(edit)), Hex(current));
        ExpectCutsEndInEndOfFile(whole, RecordLoader(*std::make_unique<CEditLongOb>()));

        CRecordBuilder decimal;
        EditCtrlShare(decimal, kRect, "Decimal");
        EditShare(decimal, 2);
        // The kinds are reversed from the whole-number case: the minimum is a constant "-2.5", and
        // the maximum is kind 11 with the text "-$".
        DoubleShare(decimal, version, -2.5, 7.25, "-2.5", "-$", 0, 11);
        CEditDblOb number;
        LoadRecord(decimal, number);
        EXPECT_EQ(number.m_minimum, -2.5);
        EXPECT_EQ(number.m_maximum, 7.25);
        EXPECT_EQ(number.m_minimumEq.m_constantDouble, -2.5);
        EXPECT_EQ(number.m_maximumEq.m_kind, 11);
        EXPECT_EQ(number.m_maximumEq.m_text, "-$");
        CRecordBuilder currentDecimal;
        EditCtrlShare(currentDecimal, kRect, "Decimal");
        EditShare(currentDecimal, 2);
        DoubleShare(currentDecimal, 1, -2.5, 7.25, "-2.5", "-$", 0, 11);
        EXPECT_EQ(Hex(StoreRecord(number)), Hex(currentDecimal));
        ExpectCutsEndInEndOfFile(decimal, RecordLoader(*std::make_unique<CEditDblOb>()));
    }
}

TEST(EditRecord, TheMultiLineEditReadsItsStylesWithAndWithoutATag)
{
    // The multi-line share is read both untagged and with tag 0. Its line mode is always 2.
    for (int version : {-1, 0}) {
        CRecordBuilder b;
        EditCtrlShare(b, kRect, "Notes");
        EditShare(b, 2);
        MultiLineShare(b, version, WS_HSCROLL, 0);
        CMLEditOb edit;
        LoadRecord(b, edit);
        EXPECT_EQ(edit.m_lineMode, 2);
        EXPECT_EQ(edit.m_hScrollStyle, LONG(WS_HSCROLL));
        EXPECT_EQ(edit.m_vScrollStyle, 0);
        // MultiLineEditRecordOf writes tag 0. The scroll styles are passed because they differ
        // from its defaults.
        EXPECT_EQ(Hex(StoreRecord(edit)), Hex(MultiLineEditRecordOf(kRect, "Notes", {}, WS_HSCROLL, 0)));
        ExpectCutsEndInEndOfFile(b, RecordLoader(*std::make_unique<CMLEditOb>()));
    }
}

// Each text is a type name and a description, separated by a newline. The type names expected
// below are the part before the newline.
const SResourceString kTypeNames[] = {
    {60446, "Form object\nAny object placed on a form"},
    {60453, "Edit box\nA box to type a text into"},
    {60456, "Whole-number box\nA box to type a whole number into"},
    {60457, "Number box\nA box to type a number into"},
    {60468, "Multi-line edit box\nA box to type lines of text into"},
};

TEST(EditRecord, EveryClassIsMadeByNameWithItsTypeNameAndKeepsItsRecord)
{
    // These strings stay in use until UseTestStrings at the end of the test puts the test strings
    // back for later tests.
    SetBuiltinResourceStrings(kTypeNames, std::size(kTypeNames));
    const struct
    {
        const char* name;
        Bytes bytes;
        const char* typeName;
    } cases[] = {
        {"CEditCtrlL0", EditRecordOf(kRect, "Edit1"), "Edit box"},
        {"CEditCtrlOb", EditRecordOf(kRect, "Edit1"), "Edit box"},
        {"CEditLongOb", LongEditRecordOf(kRect, "Whole", {}, -10, 10), "Whole-number box"},
        {"CEditDblOb", DoubleEditRecordOf(kRect, "Decimal", {}), "Number box"},
        {"CMLEditOb", MultiLineEditRecordOf(kRect, "Notes", {}), "Multi-line edit box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The objects are made from the class name alone. Each class is expected to have schema 0,
        // and the record must come back unchanged after a load and a store.
        std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(c.name));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClass()->m_wSchema, 0);
        LoadRecord(c.bytes, *object);
        EXPECT_EQ(Hex(StoreRecord(*object)), Hex(c.bytes));
        auto* edit = dynamic_cast<CEditCtrlL0*>(object.get());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetTypeName(), c.typeName);
        // A copy is the same object again.
        std::unique_ptr<CObject> copy(CRuntimeClass::CreateObject(c.name));
        // The name is assigned apart from CopyFrom, so the compared record checks what CopyFrom
        // carries plus that one name.
        static_cast<CEditCtrlL0*>(copy.get())->CopyFrom(edit);
        static_cast<CEditCtrlL0*>(copy.get())->m_name = edit->m_name;
        EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(c.bytes));
    }
    UseTestStrings();
}

TEST(EditMembers, EachClassLevelAnswersItsOwnIds)
{
    // A derived class answers its base's ids too: CEditCtrlOb gives Text 1334 as CEditCtrlL0 does,
    // and CEditLongOb gives ValueID 1343. CMLEditOb uses 1345 and 1346 for its scroll members, the
    // same numbers as the numeric edits' limits.
    const struct
    {
        std::unique_ptr<CHyperOb> object;
        std::vector<std::pair<const char*, DISPID>> ids;
    } cases[] = {
        {std::make_unique<CEditCtrlL0>(),
         {{"GetWindowText", 1329},
          {"SetWindowText", 1330},
          {"Accelerator", 1331},
          {"UseColors", 1332},
          {"BorderDrawn", 1333},
          {"Text", 1334},
          {"RunChange", 1335},
          {"ReadOnly", 1337}}},
        {std::make_unique<CEditCtrlOb>(), {{"ValueID", 1343}, {"Text", 1334}}},
        {std::make_unique<CEditLongOb>(), {{"MinimumEq", 1345}, {"MaximumEq", 1346}, {"ValueID", 1343}}},
        {std::make_unique<CEditDblOb>(), {{"MinimumEq", 1345}, {"MaximumEq", 1346}}},
        {std::make_unique<CMLEditOb>(),
         {{"HorizontalScroll", 1345},
          {"VerticalScroll", 1346},
          {"CurrLine", 1347},
          {"CurrCol", 1348},
          {"GetLineCount", 1349},
          {"GetLineOfText", 1350},
          {"GetSelectedText", 1351}}},
    };
    for (const auto& c : cases) {
        LPDISPATCH dispatch = c.object->GetIDispatch(FALSE);
        for (const auto& [name, expected] : c.ids) {
            // The buffer starts zeroed, so each copied name is terminated without an explicit
            // terminator. Each character is widened one by one, which holds for plain ASCII names.
            OLECHAR wide[32] = {};
            for (size_t i = 0; name[i] != '\0'; ++i)
                wide[i] = OLECHAR(name[i]);
            LPOLESTR names[1] = {wide};
            DISPID id = 0;
            // ASSERT stops the test at the first name that is not known, because id would then
            // mean nothing.
            ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
            EXPECT_EQ(id, expected) << name;
        }
    }
}

TEST(EditMembers, LimitsByNameAreNumbersOfTheirEditsType)
{
    CObjectStage stage;
    CEditLongOb whole;
    CEditDblOb decimal;
    whole.SetOwner(&stage.view);
    decimal.SetOwner(&stage.view);
    // Putting a Long 250 stores the formula's text "250", and the get returns a VT_I4.
    VARIANT v = CallByName(whole, "MaximumEq", DISPATCH_PROPERTYPUT, {Long(250)});
    VariantClear(&v);
    EXPECT_EQ(whole.m_maximumEq.m_text, "250");
    v = CallByName(whole, "MaximumEq", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 250);
    VARIANT half;
    VariantInit(&half);
    half.vt = VT_R8;
    half.dblVal = 0.5;
    // A double is put into the formula text in six-decimal form: 0.5 becomes "0.500000", and the
    // get gives back a VT_R8.
    v = CallByName(decimal, "MinimumEq", DISPATCH_PROPERTYPUT, {half});
    VariantClear(&v);
    EXPECT_EQ(decimal.m_minimumEq.m_text, "0.500000");
    v = CallByName(decimal, "MinimumEq", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 0.5);
    // The formulas are listed for the script generator, in their types.
    CScriptList list;
    // Both objects add to one list. Each contributes a minimum and a maximum formula entry, so
    // there are two VT_I4 entries from the whole-number edit and two others from the decimal one.
    whole.GetScriptList(list);
    decimal.GetScriptList(list);
    int integers = 0, doubles = 0;
    for (const CScriptListEntry& entry : list) {
        if (entry.captionId == IDS_FORMULA_MINIMUM || entry.captionId == IDS_FORMULA_MAXIMUM)
            (entry.resultType == VT_I4 ? integers : doubles) += 1;
    }
    EXPECT_EQ(integers, 2);
    EXPECT_EQ(doubles, 2);
}

TEST(EditText, TheObjectsTextIsNotItsNameAndItsBackColourFollowsUseColors)
{
    CEditCtrlL0 edit;
    edit.m_name = "Edit1";
    // While the text is empty, setting it to the object's own name leaves it empty.
    edit.SetText("Edit1");
    EXPECT_EQ(edit.m_text, "");
    edit.SetText("Hello");
    EXPECT_EQ(edit.m_text, "Hello");
    edit.SetText("Edit1"); // once there is a text, the name is a text like any other
    EXPECT_EQ(edit.m_text, "Edit1");
    CString text;
    EXPECT_TRUE(edit.GetText(text));
    EXPECT_EQ(text, "Edit1");

    // GetBackColor gives m_backColor only when colours are used and the colour is not -1.
    // Otherwise it gives the system window colour.
    COLORREF colour = 0;
    edit.m_backColor = RGB(1, 2, 3);
    edit.GetBackColor(colour);
    EXPECT_EQ(colour, RGB(1, 2, 3));
    edit.m_useColors = 0;
    edit.GetBackColor(colour);
    EXPECT_EQ(colour, GetSysColor(COLOR_WINDOW));
    EXPECT_FALSE(edit.UsesColors());
    edit.m_useColors = 1;
    edit.m_backColor = COLORREF(-1);
    edit.GetBackColor(colour);
    EXPECT_EQ(colour, GetSysColor(COLOR_WINDOW));
}

// ---- The imitation

constexpr COLORREF kPage = RGB(0, 128, 0);

// A 160 by 80 surface with a multi-line edit at (10, 10, 90, 40), red on blue over a green page.
// Zoom 100 maps logical units one to one.
class EditImitation : public CDrawSurface
{
protected:
    EditImitation() : CDrawSurface(160, 80)
    {
        m_stage.page.m_color = kPage;
        m_edit.SetOwner(&m_stage.view);
        m_edit.SetRect(CRect(10, 10, 90, 40));
        m_edit.m_backColor = kRed;
        m_edit.m_foreColor = kBlue;
        m_edit.m_font.m_logFont.lfHeight = -12;
        std::strcpy(m_edit.m_font.m_logFont.lfFaceName, "Arial");
        SetZoom(100);
    }
    int Count(const RECT& rect, COLORREF colour) const
    {
        // Pixels are counted over the half-open rectangle: columns left to right - 1 and rows top
        // to bottom - 1.
        return CountWhere(rect, [colour](COLORREF c) { return c == colour; });
    }
    template <class Test> int CountWhere(const RECT& rect, Test test) const
    {
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    // The stage's view owns the edit, and its page's colour and 3D look change what Draw paints.
    CObjectStage m_stage;
    CMLEditOb m_edit;
};

TEST_F(EditImitation, ASunkenEdgeInTheThreeDimensionalLookAFlatFrameWithout)
{
    m_edit.m_vScrollStyle = 0;
    m_edit.m_hScrollStyle = 0;
    m_edit.Draw(Dc());
    // The 3D edge is two pixels wide at the rectangle's border: shadow and dark shadow at the
    // top-left, highlight and light at the bottom-right. Red fills the inside from (12, 12).
    EXPECT_EQ(At(10, 10), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(At(11, 11), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(At(89, 39), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(88, 38), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(At(12, 12), kRed);
    EXPECT_EQ(At(87, 37), kRed);
    // Outside the rectangle the cleared white stays.
    EXPECT_EQ(At(9, 9), RGB(255, 255, 255));

    Clear();
    // With the flat look, the outer ring takes the page's colour and the inner ring is black.
    m_stage.page.m_look3D = 0;
    m_edit.Draw(Dc());
    EXPECT_EQ(At(10, 10), kPage);
    EXPECT_EQ(At(89, 25), kPage);
    EXPECT_EQ(At(11, 11), RGB(0, 0, 0));
    EXPECT_EQ(At(88, 38), RGB(0, 0, 0));
    EXPECT_EQ(At(12, 12), kRed);

    // Printed, the outside of the frame is the paper's.
    Clear();
    SetPrinting(TRUE);
    m_edit.Draw(Dc());
    EXPECT_EQ(At(10, 10), RGB(255, 255, 255));
    EXPECT_EQ(At(11, 11), RGB(0, 0, 0));

    // Without a border the back colour fills the rectangle.
    Clear();
    // Printing and the flat look are still set from above.
    m_edit.m_borderDrawn = 0;
    m_edit.Draw(Dc());
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(89, 39), kRed);
}

TEST_F(EditImitation, ScrollBarFramesStandInsideTheFrameAndTheTextBesideThem)
{
    m_edit.m_hScrollStyle = WS_HSCROLL;
    m_edit.m_text = "WWWWWWWW WWWWWWWW WWWWWWWW";
    // The rectangle grows to a bottom of 70, and the long words give text that reaches the bars.
    m_edit.SetRect(CRect(10, 10, 90, 70));
    SetPrinting(TRUE);
    m_edit.Draw(Dc());
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    // The vertical bar along the right, the horizontal one along the bottom, inside the edge.
    EXPECT_EQ(At(88 - bar / 2, 30), GetSysColor(COLOR_SCROLLBAR));
    EXPECT_EQ(At(40, 68 - barHeight / 2), GetSysColor(COLOR_SCROLLBAR));
    // The text (smoothed) in the fore colour over the back colour, within what the bars leave.
    const auto inked = [](COLORREF c) { return GetBValue(c) > 128 && GetRValue(c) < 128; };
    // The text search starts two pixels inside the frame's inner edge at 12 and stops at the bars.
    // The two bar strips must hold no ink.
    EXPECT_GT(CountWhere(CRect(14, 14, 88 - bar, 68 - barHeight), inked), 20);
    EXPECT_EQ(CountWhere(CRect(88 - bar, 12, 88, 68), inked), 0);
    EXPECT_EQ(CountWhere(CRect(12, 68 - barHeight, 88, 68), inked), 0);
    // Without its colours: the window's background and the button text colour.
    Clear();
    m_edit.m_useColors = 0;
    m_edit.Draw(Dc());
    // The back colour and the fore colour are both gone inside the frame, replaced by the window
    // colour and button text.
    EXPECT_EQ(Count(CRect(12, 12, 88, 68), kRed), 0);
    EXPECT_EQ(CountWhere(CRect(12, 12, 88, 68), inked), 0);
    EXPECT_GT(Count(CRect(12, 12, 88, 68), GetSysColor(COLOR_WINDOW)), 500);
    EXPECT_GT(Count(CRect(14, 14, 88 - bar, 68 - barHeight), GetSysColor(COLOR_BTNTEXT)), 5);
}

TEST_F(EditImitation, TheHelpHotButtonLeavesItsPlaceAndTheZoomScalesTheImitation)
{
    m_edit.m_vScrollStyle = 0;
    m_edit.m_hScrollStyle = 0;
    m_edit.m_helpHotButton = 1;
    // With the hot button, the right part of the rectangle is left undrawn: x 55 is red, while x
    // 65 shows the cleared white.
    m_edit.Draw(Dc());
    EXPECT_EQ(At(55, 25), kRed);
    EXPECT_EQ(At(65, 25), RGB(255, 255, 255));

    Clear();
    m_edit.m_helpHotButton = 0;
    // Zoom 50 halves the logical units, so the rectangle covers (5, 5, 45, 20). Point (25, 12) is
    // inside it, while (50, 12) lies to its right and (25, 25) lies below it.
    SetZoom(50);
    m_edit.Draw(Dc());
    EXPECT_EQ(At(25, 12), kRed);
    EXPECT_EQ(At(50, 12), RGB(255, 255, 255));
    EXPECT_EQ(At(25, 25), RGB(255, 255, 255));
}

} // namespace
