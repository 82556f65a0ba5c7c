// Labels in the process's engine running its HTTP cycle against the simulated unit's web
// server: bound by id and by name, a wide string, a label that does not poll, and the time
// stamp the tooltip shows.
#include "enginetest.h"
#include "httpunit.h"

#include "../fakecontainer.h"

#include "unitsim.h"

#include "value/dynlabelctrl.h"

#include "framework/httpcycle.h"

#include "com/propbag.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace enginetest;
using namespace fakecontainer;

namespace {

using SParams = std::vector<std::pair<std::string, std::string>>;

// The web tags are named under NORTH, the station that OpenHttpPage gives the engine. Word 0x10
// and the text at 0x300 are the values the labels show.
constexpr const char* kUnit = "station 1\n"
                              "word 0x10 1234\n"
                              "string 0x300 \"AB\"\n"
                              "webtag NORTH.SETPOINT 0x10 word\n"
                              "webtag NORTH.NAME 0x300 string\n";

class LabelHttp : public HttpUnitTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenHttpPage(300, 200, kUnit)); }
    // The engine is stopped before the labels are let go, and the page is closed last, in the
    // order httpunit.h asks for.
    void TearDown() override
    {
        StopEngine();
        for (CDynLabelCtrl* label : m_labels)
            Remove(*label);
        m_labels.clear();
        ClosePage();
    }

    // The label is kept in m_labels, so TearDown removes it even when an ASSERT ends the test
    // early.
    CDynLabelCtrl& Place(const SParams& params)
    {
        auto* label = new CDynLabelCtrl;
        m_labels.push_back(label);
        Activate(*label, params, CRect(0, 0, 120, 24));
        return *label;
    }
    // The conversion writes into a separate VARIANT, so the label's own value is left as it is. A
    // failed conversion gives -99999.
    static double Number(const CDynLabelCtrl& label)
    {
        VARIANT value;
        VariantInit(&value);
        if (FAILED(VariantChangeType(&value, &label.GetCurrentValue(), 0, VT_R8)))
            return -99999;
        return value.dblVal;
    }

    std::vector<CDynLabelCtrl*> m_labels;
};

TEST_F(LabelHttp, LabelsByIdByNameAndAWideStringShowTheWebServersValues)
{
    // 65552 is 0x00010010: station 1, word 0x10, in the layout kWordId uses in the HTTP cycle
    // tests.
    CDynLabelCtrl& byId = Place({{"TagId", "65552"}});
    // An id of 0xFFFFFFFF together with TagName binds this label by name. Its id only becomes
    // known from the record in the reply.
    CDynLabelCtrl& byName = Place({{"TagId", "4294967295"}, {"TagName", "SETPOINT"}});
    // 66304 is 0x00010300, the web tag for the unit's text.
    CDynLabelCtrl& wide =
        Place({{"TagId", "66304"}, {"Format", "10"}, {"CheckLength", "1"}, {"LengthMax", "8"}});
    // The tooltip is recorded before the engine starts, so a later change can only come from a
    // value's time stamp.
    const CString before = byId.GetToolTipText();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] {
        return byId.GetLabelStatus() == 0 && byName.GetLabelStatus() == 0 && wide.GetLabelStatus() == 0;
    })) << byId.GetLabelStatus()
        << " " << byName.GetLabelStatus() << " " << wide.GetLabelStatus();
    EXPECT_EQ(Number(byId), 1234);
    EXPECT_EQ(Number(byName), 1234);
    EXPECT_EQ(byName.GetHttpTagRecord().id, 0x10010u) << "the name's record gives the id of its value";
    ASSERT_EQ(wide.GetCurrentValue().vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(wide.GetCurrentValue().bstrVal), "AB");
    EXPECT_NE(byId.GetToolTipText(), before) << "the value's time stamp";
    EXPECT_EQ(byId.GetToolTipText().Find("???"), -1) << byId.GetToolTipText().GetString();

    // Both the label bound by id and the one bound by name follow the new word, so binding by name
    // is not a one-time read.
    m_sim.SetWord(0x10, 77);
    ASSERT_TRUE(PumpUntil([&] { return Number(byId) == 77 && Number(byName) == 77; }));
}

TEST_F(LabelHttp, ALabelThatDoesNotPollKeepsItsValueUntilAReadIsDue)
{
    // With polling off, this label takes only its first value from the cycle.
    CDynLabelCtrl& label = Place({{"TagId", "65552"}, {"DoPolling", "0"}});
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] { return label.GetLabelStatus() == 0; }));
    EXPECT_EQ(Number(label), 1234);
    m_sim.SetWord(0x10, 5);
    // The test waits for three more replies after the word changes, so there were passes in which
    // the label could have been refreshed.
    const int seen = m_replies.load();
    ASSERT_TRUE(PumpUntil([&] { return m_replies.load() >= seen + 3; }));
    EXPECT_EQ(Number(label), 1234) << "no refresh was due";
    // Once a read is made due, the next reply brings the unit's 5.
    label.MakeReadDue();
    ASSERT_TRUE(PumpUntil([&] { return Number(label) == 5; }));
}

} // namespace
