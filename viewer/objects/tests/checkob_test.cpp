// Check boxes: their records and every cut, the window at form start, the two- and three-state
// cycles (owner-drawn: 0 and 1 only), Check and Value by name, the binding to an integer
// variable and the record, the help hot button, and the imitation's glyph and pictures.
#include "radiotest.h"

#include "objects/valuebinding.h"

#include <memory>
#include <vector>

namespace {

const RECT kRect = {10, 20, 110, 44};

// ---- Records

TEST(CheckRecord, BothClassesReadTheirFieldsAndStoreBackTheSame)
{
    SRadioButtonFields f;
    f.style = kCheckSystemDrawn;
    f.checked = RadioCheckedPicture();
    const Bytes ob = CheckObRecord(kRect, "&Pump", 6, f, 0x20);
    const Bytes rt = CheckRtRecord(ob, 2, 0xFF07, 1);
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "CCheckRt" : "CCheckOb");
        std::unique_ptr<CCheckOb> check(bound ? new CCheckRt : new CCheckOb);
        const Bytes& bytes = bound ? rt : ob;
        size_t left = 99;
        LoadWith(bytes, [&](CArchive& ar) {
            check->Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(check->m_name, CString("Check1"));
        EXPECT_EQ(check->m_buttonStyle, kCheckSystemDrawn);
        EXPECT_EQ(check->m_checkStyle, 6u);
        EXPECT_EQ(check->m_alignTextLeft, 0x20u);
        EXPECT_EQ(check->m_text, CString("&Pump"));
        EXPECT_EQ(check->m_pictures[0].m_kind, CExtDib::kindEmbedded);
        EXPECT_EQ(check->m_pictures[1].m_kind, CExtDib::kindNone);
        if (auto* checkRt = dynamic_cast<CCheckRt*>(check.get())) {
            EXPECT_EQ(checkRt->m_value, 2);
            EXPECT_EQ(checkRt->m_valueId, 0xFF07);
            EXPECT_EQ(checkRt->m_helpHotButton, 1);
        }
        EXPECT_EQ(Hex(StoreRecord(*check)), Hex(bytes));
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*check));
    }
    // New objects: a bound box starts checked, a plain one not; both caption the type name.
    EXPECT_EQ(CCheckRt().m_value, 1);
    EXPECT_EQ(CCheckOb().m_value, 0);
    EXPECT_EQ(CCheckOb().m_text, CCheckOb().GetTypeName());
}

} // namespace
