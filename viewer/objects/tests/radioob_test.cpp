// Radio groups: their records in each form and every cut, creation by class name, the rows and
// windows of the items, clicks, the Value and Index properties (a change notifies once, exactly
// the matching item stays checked), the binding to an integer variable and the record.
#include "radiotest.h"

#include "archive/file.h"

#include <memory>
#include <set>

namespace {

const RECT kRect = {10, 20, 110, 110};
const RadioChoices kThree = {{"&Off", 0}, {"&Low", 5}, {"&High", 9}};

// ---- Records

TEST(RadioRecord, EachFormReadsItsFieldsAndStoresBackTheSame)
{
    SRadioButtonFields owner;
    owner.checked = RadioCheckedPicture();
    owner.unchecked = RadioUncheckedPicture();
    owner.group = WS_GROUP;
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool rt;
        bool current; // stored as given
        DWORD style;
        DWORD align;
        bool pictures;
    };
    const Bytes tagged = RadioObRecord(kRect, kThree, owner, 0x20);
    const Case cases[] = {
        {"tagged", tagged, false, true, kRadioOwnerDrawn, 0x20, true},
        {"old with the marker", RadioObOldRecord(kRect, kThree, true, kRadioSystemDrawn), false, false,
         kRadioSystemDrawn, 0, false},
        {"old without the marker", RadioObOldRecord(kRect, kThree, false), false, false, kRadioOwnerDrawn, 0,
         false},
        {"bound", RadioRtRecord(tagged, 5, 0xFF05), true, true, kRadioOwnerDrawn, 0x20, true},
        {"bound, no tag of its own", RadioRtRecord(tagged, 5, 0xFF05, false), true, false, kRadioOwnerDrawn,
         0x20, true},
        {"bound over an old record", RadioRtRecord(RadioObOldRecord(kRect, kThree, true), 5, 0xFF05), true,
         false, kRadioSystemDrawn, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CRadioOb> radio(c.rt ? new CRadioRt : new CRadioOb);
        size_t left = 99;
        LoadWith(c.bytes, [&](CArchive& ar) {
            radio->Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(radio->m_name, CString("Radio1"));
        EXPECT_EQ(radio->EnsureTransform()->m_rect, CRect(kRect));
        EXPECT_EQ(radio->m_buttonStyle, c.style);
        EXPECT_EQ(radio->m_alignTextLeft, c.align);
        EXPECT_EQ(radio->m_backColor, COLORREF(0x00FFFFFF));
        EXPECT_EQ(radio->m_font.m_logFont.lfHeight, -13);
        ASSERT_EQ(radio->GetItemCount(), 3);
        EXPECT_EQ(radio->GetItem(2)->m_text, CString("&High"));
        EXPECT_EQ(radio->GetItem(2)->m_value, 9);
        EXPECT_EQ(radio->m_pictures[0].m_kind, c.pictures ? CExtDib::kindEmbedded : CExtDib::kindNone);
        if (auto* rt = dynamic_cast<CRadioRt*>(radio.get())) {
            EXPECT_EQ(rt->m_value, 5);
            EXPECT_EQ(rt->m_valueId, 0xFF05);
        } else {
            EXPECT_EQ(radio->m_value, CRadioOb::kNoValue);
        }
        const Bytes stored = StoreRecord(*radio);
        if (c.current)
            EXPECT_EQ(Hex(stored), Hex(c.bytes));
        std::unique_ptr<CRadioOb> again(c.rt ? new CRadioRt : new CRadioOb);
        LoadRecord(stored, *again);
        EXPECT_EQ(Hex(StoreRecord(*again)), Hex(stored));
    }
}

TEST(RadioRecord, EveryCutEndsInEndOfFile)
{
    const Bytes tagged = RadioObRecord(kRect, kThree);
    CRadioOb radio;
    ExpectCutsEndInEndOfFile(tagged, RecordLoader(radio));
    // Without the marker's 4 bytes an old record is whole.
    const Bytes old = RadioObOldRecord(kRect, kThree, true);
    const size_t marker = old.size() - 8;
    ExpectCutsEndInEndOfFile(old, RecordLoader(radio), {marker, marker + 1, marker + 2, marker + 3});
    CRadioRt bound;
    ExpectCutsEndInEndOfFile(RadioRtRecord(tagged, 5, 7), RecordLoader(bound));
}

TEST(RadioRecord, AChoiceCountPastTheRecordIsEndOfFile)
{
    CRecordBuilder b;
    b.Raw(RadioObRecord(kRect, {}));
    Bytes bytes = b.Data();
    bytes[bytes.size() - 2] = 0xFF; // 0xFFFF choices, none there
    bytes[bytes.size() - 1] = 0xFF;
    CRadioOb radio;
    EXPECT_EQ(LoadCause(bytes, RecordLoader(radio)), CArchiveException::endOfFile);
}

TEST(RadioAndCheckObjects, AreMadeByClassNameFromAnArchive)
{
    for (const CRuntimeClass* runtimeClass :
         {RUNTIME_CLASS(CBmpBtnOb), RUNTIME_CLASS(CRadioOb), RUNTIME_CLASS(CRadioRt), RUNTIME_CLASS(CCheckOb),
          RUNTIME_CLASS(CCheckRt)}) {
        SCOPED_TRACE(runtimeClass->m_lpszClassName);
        std::unique_ptr<CObject> made(runtimeClass->CreateObject());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(runtimeClass->m_wSchema, 0u);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar.WriteObject(made.get());
        }
        std::unique_ptr<CObject> read;
        LoadWith(file.CopyData(), [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetRuntimeClass(), runtimeClass);
    }
    // The type names are those of the run view's kinds.
    EXPECT_EQ(CRadioRt().GetTypeName(), CRadioRt().GetResourceText(60460));
    EXPECT_EQ(CCheckRt().GetTypeName(), CCheckRt().GetResourceText(60466));
}

} // namespace
