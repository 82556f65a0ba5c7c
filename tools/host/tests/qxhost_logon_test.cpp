// The operator's logon in qxhost, with the registered viewer, on a simulated unit whose logon
// without a password grants level 0 and whose operator (a password and an access code) level 2:
// the logon dialog comes, the answers given through --input log on, and the operator's layer
// shows. The password is saved in a secret service the test starts and offered again to the same
// unit only; without a service, or with one that hangs, the logon goes on and nothing is saved.
#include "secretservice.h"
#include "unitforms.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

constexpr const char* kLogonUnit = R"(station 1
device family=5 name=NORTH
user "" level=0
user OPERATOR code=0x12AB level=2
)";

// The demo's layers: the operator's green panel shows from level 2.
constexpr const char* kLogonForm = R"(form type=2 text="Logon"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
layer 1 "Operator"
layer 2 "Service"
object CTextOb Title 10 10 390 40 layer=0 Text="Pump station north"
object CBorderOb OperatorPanel 10 60 190 200 layer=1 BackColor=65280
object CBorderOb ServicePanel 210 60 390 200 layer=2 BackColor=255
)";

// The logon dialog (template 205): user 1340, password 1341, save box 1461.
constexpr const char* kTypedLogon = "dialog 205 set 1340 OPERATOR set 1341 12AB check 1461 1 ok\n";
constexpr const char* kConfirmedLogon = "dialog 205 ok\n";

class QxHostLogonTest : public hosttest::CUnitFormsTest
{
protected:
    static void Prepare(const char* prefix, bool withKeyring)
    {
        MakeFolder(prefix, {QXHOST_VIEWER, QXHOST_MULTIPELLIN});
        s_service = std::make_unique<secrettest::CSecretService>();
        ASSERT_TRUE(s_service->Start(withKeyring)) << s_service->Error();
        setenv("DBUS_SESSION_BUS_ADDRESS", s_service->Address().c_str(), 1);
        // The saved logon's places are the test's: a password file of an earlier version would
        // be looked for here, and nothing reaches the user's home.
        setenv("QX_SAVED_LOGON_FILE", (*s_folder / "old-savedlogon").c_str(), 1);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = getenv(name);
            s_environment.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", (*s_folder / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*s_folder / "config").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        for (const auto& [name, value] : s_environment)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        s_environment.clear();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("QX_SAVED_LOGON_FILE");
        s_service.reset();
        CUnitFormsTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_service && !s_service->Address().empty()) << "no session bus of the test's own";
        StartUnit(kLogonUnit);
        MakeForm("logon", kLogonForm);
    }

    // Opens a unit's form in qxhost, headless, the dialogs answered by the input; the picture's
    // pixel in the operator's panel.
    SRun Open(const unitsim::CUnitSim& unit, const std::string& input, QRgb& operatorPanel,
              const std::string& form = "logon", const std::string& settle = "--settle 2000")
    {
        const std::string inputFile = (*s_folder / "input.txt").string();
        std::ofstream(inputFile, std::ios::trunc) << input;
        const std::string picture = (*s_folder / "out.png").string();
        std::filesystem::remove(picture);
        const SRun run = RunCommand(Quote(QXHOST_PROGRAM) + " --events --size 400x260 " + settle + " --png " +
                                    Quote(picture) + " --input " + Quote(inputFile) + " http://127.0.0.1:" +
                                    std::to_string(unit.HttpPort()) + "/" + form + ".dfn");
        QImage image;
        operatorPanel = image.load(QString::fromStdString(picture))
                            ? image.pixelColor(100, 175).rgb() & 0xFFFFFF
                            : 0xFFFFFFFF;
        return run;
    }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
    // Whether a file of the folder (the registry store among them) holds the text; the input
    // that typed it aside.
    static bool AnyFileHolds(const std::string& text)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(*s_folder, ignored)) {
            if (!entry.is_regular_file(ignored) || entry.path().filename() == "input.txt")
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (bytes.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    static inline std::unique_ptr<secrettest::CSecretService> s_service;
    static inline std::vector<std::pair<std::string, std::optional<std::string>>> s_environment;
};

using hosttest::kGreen;

class QxHostLogon : public QxHostLogonTest
{
protected:
    static void SetUpTestSuite() { Prepare("qxhost-logon", true); }
};

// The first run asks, the operator types and keeps the password; the next run on the same unit
// offers it (OK alone logs on); the same form on another unit, at another address, does not.
TEST_F(QxHostLogon, TheOperatorLogsOnAndTheSavedPasswordGoesToTheSameUnitOnly)
{
    QRgb panel = 0;
    SRun run = Open(m_sim, kTypedLogon, panel);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Count(run.out, "dialog 205\n"), 1u) << run;
    EXPECT_EQ(panel, kGreen) << run;
    EXPECT_FALSE(AnyFileHolds("12AB"));

    run = Open(m_sim, kConfirmedLogon, panel);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Count(run.out, "dialog 205\n"), 1u) << run;
    EXPECT_EQ(panel, kGreen) << run;

    // Another unit with the same operator: its address has no saved password, so OK alone sends
    // none and the operator's layer stays hidden.
    unitsim::CUnitSim other;
    unitsim::CUnitSimOptions options;
    options.unitText = kLogonUnit;
    options.httpPort = 0;
    options.formsDir = (*s_folder / "forms").string();
    ASSERT_TRUE(other.Start(options)) << other.Error();
    // The form of that unit: its Modbus/TCP port makes the address.
    std::string form = kLogonForm;
    form.replace(form.find("@MODBUS@"), 8, std::to_string(other.ModbusTcpPort()));
    MakeForm("other", form);
    run = Open(other, kConfirmedLogon, panel, "other");
    other.Stop();
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Count(run.out, "dialog 205\n"), 1u) << run;
    EXPECT_NE(panel, kGreen) << run;
}

// An answer naming a field the logon dialog has not is told with its line, and the dialog is
// cancelled as an operator who cannot find the field leaves it: no logon, status 4.
TEST_F(QxHostLogon, AnAnswerNamingAFieldTheDialogHasNotIsToldAndCancelsIt)
{
    const std::string inputFile = (*s_folder / "missing.txt").string();
    std::ofstream(inputFile, std::ios::trunc) << "dialog 205 set 1340 OPERATOR set 1399 12AB ok\n";
    const std::string picture = (*s_folder / "missing.png").string();
    const SRun run = RunCommand(Quote(QXHOST_PROGRAM) + " --events --size 400x260 --settle 2000 --png " +
                                Quote(picture) + " --input " + Quote(inputFile) + " http://127.0.0.1:" +
                                std::to_string(m_sim.HttpPort()) + "/logon.dfn 2>&1");
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_EQ(Count(run.out, "dialog 205\n"), 1u) << run;
    EXPECT_NE(run.out.find("qxhost: " + inputFile + ": line 1: dialog 205 has no item 1399\n"), std::string::npos)
        << run;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture))) << run;
    EXPECT_NE(image.pixelColor(100, 175).rgb() & 0xFFFFFF, kGreen) << run;
}

// A service that hangs: the dialog still comes (after the store's time-out), the typed logon
// goes through and the run ends in its time.
TEST_F(QxHostLogon, AHungSecretServiceDoesNotStopTheLogon)
{
    s_service->Pause();
    QRgb panel = 0;
    const SRun run = Open(m_sim, kTypedLogon, panel);
    s_service->Resume();
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Count(run.out, "dialog 205\n"), 1u) << run;
    EXPECT_EQ(panel, kGreen) << run;
}

class QxHostLogonWithoutSecrets : public QxHostLogonTest
{
protected:
    static void SetUpTestSuite() { Prepare("qxhost-logon-nosecrets", false); }
};

// No secret service on the session: the logon works, the password is kept nowhere, and the next
// run asks for it again (OK alone does not log on).
TEST_F(QxHostLogonWithoutSecrets, TheLogonWorksAndNothingIsSaved)
{
    QRgb panel = 0;
    SRun run = Open(m_sim, kTypedLogon, panel);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Count(run.out, "dialog 205\n"), 1u) << run;
    EXPECT_EQ(panel, kGreen) << run;
    EXPECT_FALSE(AnyFileHolds("12AB"));

    run = Open(m_sim, kConfirmedLogon, panel);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(panel, kGreen) << run;
}

class QxHostLogonRefused : public QxHostLogonTest
{
protected:
    static void SetUpTestSuite() { Prepare("qxhost-logon-refused", false); }
};

// A unit that refuses every logon (its "access denied" to each): the viewer asks again less and
// less often, and when its back-off reaches the ceiling (the eighth logon, some 25 s after the
// first) the operator is told once which unit refuses and that a reload tries again; the form
// runs on at its lowest layer. The quiet time that ends the run outlasts the longest pause
// between two logons before the ceiling (12.8 s), so the run ends after the box, before the next
// logon (25.6 s later).
TEST_F(QxHostLogonRefused, TheOperatorIsToldOnceAndTheFormRunsOn)
{
    unitsim::CFault refuse{unitsim::FaultKind::Exception};
    refuse.times = 0;
    refuse.exceptionCode = 0x84;
    refuse.match = {0x1F};
    m_sim.InjectFault(refuse);
    m_sim.ClearRequestLog();
    QRgb panel = 0;
    const SRun run = Open(m_sim, "", panel, "logon", "--settle 15000 --timeout 120000");
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Count(run.out, "box "), 1u) << run;
    const std::string told = "box The logon to the unit 127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort()) +
                             " (station 1) keeps failing: Access denied\nThe form stays at its lowest access "
                             "level. The viewer tries again every 30 seconds; reload the form (F5) to try "
                             "again at once.\n";
    EXPECT_NE(run.out.find(told), std::string::npos) << run;
    EXPECT_EQ(Count(run.out, "dialog "), 0u) << run;
    EXPECT_NE(panel, kGreen) << run;
    // The form is still shown after the box: its title is written on the page.
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((*s_folder / "out.png").string())));
    const QRgb page = image.pixel(395, 255);
    int ink = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 390; ++x)
            ink += image.pixel(x, y) != page;
    EXPECT_GT(ink, 0);
    // Logons are the unit's function 0x1F (after the 7 bytes of the Modbus/TCP header).
    size_t logons = 0;
    for (const unitsim::CRequestRecord& request : m_sim.RequestLog())
        logons += request.bytes.size() > 7 && request.bytes[7] == 0x1F;
    EXPECT_GE(logons, 8u);
}

} // namespace
