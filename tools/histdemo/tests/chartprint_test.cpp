// The history chart printed as an operator prints it, through histdemo against the simulated
// unit: the control's Print method called by name as a form's script calls it, and the chart's
// tool-bar print button. Both reach the default printer without a dialog (with no system printer
// named, a new PDF in the user's documents folder), write nothing into the current folder, and a
// print that fails is said in a box.
#include "histdemorun.h"

#include "../../common/tests/registeredstore.h"

#include "unitsim.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

namespace {

constexpr char kChartPrintStore[] = "qx-histdemo-print-registry";

class HistDemoPrint : public tooltest::TRegisteredStoreTest<kChartPrintStore>
{
protected:
    unitsim::CUnitSim m_sim;
};

// What the current folder holds of a "Chart.pdf": whether there is one, its size and time.
QString ChartPdfState()
{
    const QFileInfo info(QDir::current().filePath("Chart.pdf"));
    return info.exists()
               ? QString::number(info.size()) + " " + info.lastModified().toString(Qt::ISODateWithMs)
               : QString("none");
}

TEST_F(HistDemoPrint, PrintByScriptAndByButtonReachesTheDefaultPrinterAndAFailureIsSaid)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=0 version=5402\n"
                       "clock 2024-06-01 12:00:00 frozen\n"
                       "chrono digital count=20 step=20 seed=7 variables=1\n";
    ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    const std::vector<std::string> args = {"--socket", "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort()),
                                           "--tag", "chrono:1", "--commands"};
    struct Case
    {
        const char* name;
        bool writable;
    } cases[] = {{"documents", true}, {"blocked", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qxtesting::CTempDir root("qx-histdemo-print");
        const QString folder = QString::fromStdString(root.Path());
        ASSERT_TRUE(QDir().mkpath(folder + "/config"));
        // The documents folder where it cannot be made: under a plain file.
        QString documents = folder + "/docs";
        if (!c.writable) {
            QFile plain(folder + "/plain");
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            documents = folder + "/plain/docs";
        }
        QFile dirs(folder + "/config/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
        dirs.close();
        const QString before = ChartPdfState();

        qxtesting::CTempDir runtime("qx-histdemo-runtime");
        const tooltest::SToolRun run =
            tooltest::RunTool(HISTDEMO_PROGRAM, args,
                              {{"QX_REGISTRY_DIR", s_store->Path()},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               {"TZ", "UTC0"},
                               {"QX_RUNTIME_DIR", runtime.Path()},
                               {"XDG_CONFIG_HOME", (folder + "/config").toStdString()}},
                              "wait\nprint\nbutton 32820\nquit\n", {}, 60000);
        std::string all;
        std::vector<std::string> said;
        for (const std::string& line : run.lines) {
            all += line + "\n";
            if (line.rfind("message ", 0) == 0 || line.rfind("print", 0) == 0 ||
                line.rfind("button", 0) == 0 || line.rfind("error", 0) == 0)
                said.push_back(line);
        }
        EXPECT_EQ(run.status, c.writable ? 0 : 1) << "a print that failed ends the run with 1\n" << all;
        EXPECT_EQ(ChartPdfState(), before) << "nothing is printed into the current folder";
        if (c.writable) {
            EXPECT_EQ(said, (std::vector<std::string>{"print TRUE", "button 32820"})) << all;
            for (const char* name : {"/Printout.pdf", "/Printout (2).pdf"}) {
                QFile printed(documents + name);
                ASSERT_TRUE(printed.open(QIODevice::ReadOnly)) << name;
                EXPECT_TRUE(printed.readAll().startsWith("%PDF")) << name;
            }
        } else {
            const std::string box =
                "message 0 The chart could not be printed on " + documents.toStdString() + "/Printout.pdf.";
            // The script that asked is told too: the chart's FALSE.
            EXPECT_EQ(said, (std::vector<std::string>{box, "print FALSE", box, "button 32820"})) << all;
            EXPECT_FALSE(QFileInfo::exists(documents));
        }
    }
}

} // namespace
