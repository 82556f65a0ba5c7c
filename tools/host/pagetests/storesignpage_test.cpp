// A decimal sign the user's store sets (sDecimal, or a language by LocaleName) is no sign the value
// dialogs read: the sampling table shows its logged values in the operator's sign, as the label
// and the cell do, so that what any of them shows is typed back.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <QImage>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using hosttest::SRun;

class QxHostStoreSign : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // Logged values with decimals, the same for every run of the test.
        StartUnit("device family=7\nuser \"\" level=3\nword 0x0010 1234\nsampling 0 period=60 count=30 start=" +
                  std::to_string(std::time(nullptr) - 3600) +
                  " seed=3 datatype=4\nword 0x0020 0x3FC0 0\nword 0x0022 0x3FC0 0\n");
    }

    // A copy of the suite's store for this test, the user's International settings added.
    void UseStoreWith(const std::string& settings)
    {
        const std::string own = m_dir + "/store-" + std::to_string(++m_stores);
        ASSERT_TRUE(Store().CopyTo(own));
        const std::string file = own + "/user.reg";
        const bool had = std::filesystem::exists(file);
        std::ofstream(file, std::ios::app) << (had ? "" : "Windows Registry Editor Version 5.00\n")
                                           << "\n[HKEY_CURRENT_USER\\Control Panel\\International]\n"
                                           << settings;
        setenv("QX_REGISTRY_DIR", own.c_str(), 1);
    }

    int m_stores = 0;
};

// The table's value cells under the store's sign or language are, pixel for pixel, those under
// no setting of the store's, in the C locale; the label shows the same ".", and the table's
// latest value in that form is taken by the float dialog and the cell's editor.
TEST_F(QxHostStoreSign, TheSamplingTableShowsTheSignTheDialogsRead)
{
    const std::string page = WriteFile(
        "sign.page",
        EngineLines() +
            "control sampling PellinX.DynSamplingCtrl.1 0 30 375 190\nparam NumberLoggedTags 1\n"
            "param Name0 Level\nparam IsChronology0 0\nparam IsAnalog0 1\nparam TableIndex0 1\n"
            "control lbl PellinX.DynLabelCtrl.1 400 30 150 24\nparam Type 5\nparam Address 32\n"
            "param WriteLevelReq 1\n"
            "control grid PellinX.DynGridCtrl.1 0 230 600 100\nparam RowsNb 1\nparam ColumnsNb 1\n"
            "param ColAddress0 34\nparam ColType0 5\nparam ColWriteLevelReq0 1\n");
    const std::string input = WriteFile(
        "sign.input", "wait 10000 for sampling 1\nwait 10000 for cell grid 0 0\naccess 3\n"
                      "dialog 226 set 201 -3587.51 ok\nclick lbl 5 5\n"
                      "clickcell grid 0 0\nkey RETURN\ntype -3587.51\nkey RETURN\nkey ESCAPE\n"
                      "wait 5000 for lbl 1 1\nwait 5000 for cell grid 0 0 -3587.510010\ncell grid 0 0\n");
    const auto run = [&](const std::string& picture) {
        m_sim.SetWord(0x0020, 0x3FC0);
        m_sim.SetWord(0x0021, 0);
        return Host(page, "--input '" + input + "' --run-ms 300 --events --png '" + m_dir + "/" + picture +
                              "' --print lbl.FormattedValue 2>&1");
    };
    const auto table = [&](const std::string& picture) {
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString(m_dir + "/" + picture))) << picture;
        // The value column's cells (a language the store names has times of its own).
        return image.copy(150, 76, 96, 120);
    };

    const SRun plain = run("plain.png");
    ASSERT_EQ(plain.status, 0) << plain;
    const struct
    {
        const char* what;
        const char* settings;
    } stores[] = {
        {"sDecimal", "\"sDecimal\"=\",\"\n"},
        {"LocaleName", "\"LocaleName\"=\"fr-FR\"\n"},
    };
    for (const auto& s : stores) {
        SCOPED_TRACE(s.what);
        UseStoreWith(s.settings);
        const std::string picture = std::string(s.what) + ".png";
        const SRun stored = run(picture);
        EXPECT_EQ(stored.status, 0) << stored;
        EXPECT_EQ(stored.out.find("box "), std::string::npos) << stored;
        EXPECT_NE(stored.out.find("lbl.FormattedValue=-3587.510010\n"), std::string::npos) << stored;
        EXPECT_NE(stored.out.find("cell grid 0 0 -3587.510010\n"), std::string::npos) << stored;
        EXPECT_EQ(m_sim.Word(0x0020), 0xC560) << stored;
        EXPECT_EQ(m_sim.Word(0x0021), 0x3829) << stored;
        EXPECT_TRUE(table(picture) == table("plain.png")) << "the table follows the store's sign, not the dialogs'";
    }
}

} // namespace
