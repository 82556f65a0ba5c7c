// Texts of one character a register (a label of Type 3, Format 10) at the end of the unit's
// address space, through qxhost --page on the simulated unit, the unit's memory read back: a
// text that ends on the last register is written and read; one that passes it is refused whole
// (the put told, "?" shown), nothing sent, and no run ever wraps onto register 0.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

class QxHostExtent : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // A set point at 0x0010 and a marker in every register the cases may reach.
        StartUnit("word 0x0010 1234\n"
                  "word 0x0000 7 7 7 7\nword 0x0060 7 7 7 7\n"
                  "word 0x0064 120 120 120 120\n"
                  "word 0xFF38 120 120 120 120\nword 0xFF9C 120 120 120 120\nword 0xFFFC 120 120 120 120\n");
    }

    // A page of the engine and one wide-string label at the address, LengthMax registers long.
    std::string Page(long address, long lengthMax) const
    {
        return WriteFile("extent.page", EngineLines() +
                                            "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\n"
                                            "param Type 3\nparam Format 10\nparam Address " +
                                            std::to_string(address) + "\nparam LengthMax " +
                                            std::to_string(lengthMax) + "\n");
    }

    // True when a request of the unit's log named a register below 0x0100 (none of the cases
    // binds one: such a request is a run wrapped past 0xFFFF), or a run past 0xFFFF.
    bool AnyWrappedRequest() const
    {
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() < 6 || (b[1] != 3 && b[1] != 4 && b[1] != 6 && b[1] != 16))
                continue;
            const uint32_t address = uint32_t(b[2]) << 8 | b[3];
            const uint32_t count = b[1] == 6 ? 1 : uint32_t(b[4]) << 8 | b[5];
            if (address < 0x0100 || (count <= 127 && address + count > 0x10000))
                return true;
        }
        return false;
    }
};

TEST_F(QxHostExtent, TextsAtTheEndOfTheAddressSpace)
{
    const struct
    {
        const char* what;
        long address;
        long lengthMax;
        bool inside;
    } cases[] = {
        {"200 registers ending on 65535", 65336, 200, true},
        {"one register at 65535", 65535, 1, true},
        {"200 registers from 65436: 100 past the end", 65436, 200, false},
        {"two registers from 65535", 65535, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        const std::string input = WriteFile("extent.input", "wait 1500\nset lbl.Value=abc\nwait 800\n");
        SRun run = Host(Page(c.address, c.lengthMax),
                        "--run-ms 300 --input '" + input + "' --print lbl.FormattedValue --print lbl.Status");
        EXPECT_FALSE(AnyWrappedRequest()) << run.out;
        // Registers outside the binding are untouched.
        EXPECT_EQ(m_sim.Word(0x0000), 7);
        EXPECT_EQ(m_sim.Word(0x0010), 1234);
        EXPECT_EQ(m_sim.Word(0x0063), 7);
        if (c.inside) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(m_sim.Word(uint16_t(c.address)), 'a') << run.out;
            EXPECT_NE(run.out.find("lbl.FormattedValue=a"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("lbl.Status=0\n"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.status, 4) << run.out;
            EXPECT_NE(run.out.find("error lbl.Value"), std::string::npos) << run.out;
            EXPECT_EQ(m_sim.Word(uint16_t(c.address)), 120) << run.out;
            EXPECT_EQ(m_sim.Word(0xFFFF), 120) << run.out;
            EXPECT_NE(run.out.find("lbl.FormattedValue=?\n"), std::string::npos) << run.out;
            EXPECT_NE(
                run.out.find("errortext lbl.Value The value could not be written to the unit: Illegal Data "
                             "Address\n"),
                std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("lbl.Status=0\n"), std::string::npos) << run.out;
        }
        // The marker back where a case wrote.
        for (uint32_t a = 0xFF38; a <= 0xFFFF; ++a)
            m_sim.SetWord(uint16_t(a), 120);
    }
}

} // namespace
