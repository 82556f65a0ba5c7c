// The setup and logon dialogs from the viewer bundle's templates, answered through the modal
// hook, and the setup's decisions on what it stores.
#include "comm/commdialogs.h"
#include "comm/commsettings.h"
#include "comm/savedlogon.h"
#include "comm/secretstore.h"

#include "language.h"
#include "registry.h"
#include "resstring.h"
#include "testing/bundlemodule.h"

#include "../secretservice.h"

#include "kernel/testing/tempdir.h"
#include "ui/modal.h"
#include "ui/winuser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The files under a folder whose bytes hold the text.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (entry.is_regular_file(ignored) && bytes.find(text) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

// The viewer's English bundle from the source tree: its templates and texts.
std::string BundlePath()
{
    std::string path = __FILE__;
    if (path[0] != '/') {
        // Compiled from the build folder, the parent of the program's folder.
        char program[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        std::string folder(program, length > 0 ? size_t(length) : 0);
        folder = folder.substr(0, folder.rfind('/'));
        path = folder.substr(0, folder.rfind('/')) + "/" + path;
    }
    return path.substr(0, path.rfind("/viewer/comm/")) + "/viewer/data/OrvaneViewENU.xml";
}

std::string BundleText()
{
    std::ifstream file(BundlePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class CViewerBundleModule : public CBundleResourceModule
{
public:
    CViewerBundleModule() : CBundleResourceModule(BundleText().c_str())
    {
        EXPECT_TRUE(Loaded()) << BundlePath();
        for (const std::string& problem : Problems())
            ADD_FAILURE() << problem;
    }
};

std::string ItemText(HWND dialog, int id)
{
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void SetItemText(HWND dialog, int id, const std::string& text)
{
    SetDlgItemTextA(dialog, id, text.c_str());
}

void Click(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

class CommDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        setenv("QX_REGISTRY_DIR", m_dir.Path().c_str(), 1);
        setenv(kOldPasswordFileVariable, (m_dir / "savedlogon").c_str(), 1);
        m_module = RegisterResourceModule(&m_bundle);
        m_previousModule = AfxGetResourceHandle();
        AfxSetResourceHandle(m_module);
        SetResourceStringTable(m_bundle.Strings());
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        SetResourceStringTable(nullptr);
        AfxSetResourceHandle(m_previousModule);
        UnregisterResourceModule(m_module);
        unsetenv(kOldPasswordFileVariable);
        unsetenv("QX_REGISTRY_DIR");
    }

    // Answers the dialogs in turn: each step sees the dialog's window and posts its input; boxes
    // are recorded and confirmed.
    void Answer(std::vector<std::function<void(HWND)>> steps)
    {
        m_steps = std::move(steps);
        m_step = 0;
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox) {
                m_boxes.push_back(loop.text);
                if (m_onBox)
                    std::exchange(m_onBox, nullptr)();
                return IDOK;
            }
            if (m_step >= m_steps.size()) {
                ADD_FAILURE() << "a dialog nobody expected";
                return IDCANCEL;
            }
            m_steps[m_step++](loop.window);
            return kModalContinue;
        });
    }

    qxtesting::CTempDir m_dir{"qx-commdialogs"};
    CViewerBundleModule m_bundle;
    HINSTANCE m_module = nullptr;
    HINSTANCE m_previousModule = nullptr;
    std::vector<std::function<void(HWND)>> m_steps;
    size_t m_step = 0;
    std::vector<std::string> m_boxes;
    std::function<void()> m_onBox; // once, when the next box shows
};

TEST_F(CommDialogs, TheBundlesHaveTheTemplates)
{
    for (const char* abbreviation : {"ENU", "FRA"}) {
        std::string path = BundlePath();
        path.replace(path.size() - 7, 3, abbreviation);
        SBundleResources resources;
        ASSERT_TRUE(LoadBundleResources(path.c_str(), resources)) << path;
        EXPECT_TRUE(resources.problems.empty()) << path;
        for (UINT id : {139u, 250u, 205u, 133u})
            EXPECT_EQ(resources.dialogs.count(id), 1u) << abbreviation << " " << id;
    }
}

// The baud entries: the fifth is 9600 with even parity; 9600 with odd parity matches none.
TEST_F(CommDialogs, BaudList)
{
    CDialogCommSetup even({1, kCommTypeSerial, 9600, 2, "COM1", ""});
    EXPECT_EQ(even.m_baudIndex, 4);
    EXPECT_EQ(even.m_baudRates.size(), 11u);
    EXPECT_EQ(std::string(even.m_baudTexts[4]), "9600 baud, even parity");
    EXPECT_EQ(std::string(even.m_baudTexts[10]), "115200 baud");
    CDialogCommSetup odd({1, kCommTypeSerial, 9600, 1, "COM1", ""});
    EXPECT_EQ(odd.m_baudIndex, -1);
    EXPECT_THROW(odd.GetSettings(), CInvalidArgException);
    CDialogCommSetup plain({1, kCommTypeSerial, 9600, 0, "COM1", ""});
    EXPECT_EQ(plain.m_baudIndex, 3);
}

// The full setup: TCP/IP chosen with a new address is stored and saved; the groups follow the
// radio buttons.
TEST_F(CommDialogs, FullSetupStoresAChange)
{
    CComManager manager;
    manager.m_settings = {1, kCommTypeSerial, 19200, 0, "COM1", "0.0.0.0"};
    ASSERT_TRUE(SaveSettings(manager));
    Answer({[](HWND dialog) {
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_COMM_BAUD, CB_GETCURSEL, 0, 0), 6);
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_COMM_BAUD, CB_GETCOUNT, 0, 0), 11);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_COMM_SERIAL), UINT(BST_CHECKED));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_COMM_BAUD)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_COMM_ADDRESS)));
        CheckRadioButton(dialog, IDC_COMM_SERIAL, IDC_COMM_OFF, IDC_COMM_NETWORK);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_COMM_NETWORK, BN_CLICKED),
                     LPARAM(GetDlgItem(dialog, IDC_COMM_NETWORK)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_COMM_BAUD)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_COMM_ADDRESS)));
        SetItemText(dialog, IDC_COMM_ADDRESS, "10.0.0.7");
        Click(dialog, IDOK);
    }});
    EXPECT_EQ(ShowSetupDialog(manager, FALSE), 1);
    EXPECT_EQ(m_step, 1u);
    CComManager loaded;
    ASSERT_TRUE(LoadSettings(loaded));
    EXPECT_EQ(loaded.m_settings.m_type, kCommTypeSocket);
    EXPECT_EQ(loaded.m_settings.m_mode, 1);
    EXPECT_EQ(std::string(loaded.m_settings.m_address), "10.0.0.7");
    EXPECT_EQ(loaded.m_settings.m_baudrate, 19200);
}

// The serial radio without a port shows 5511 and keeps the dialog open; Cancel stores nothing.
TEST_F(CommDialogs, FullSetupWithoutAPort)
{
    CComManager manager;
    manager.m_settings = {1, kCommTypeSocket, 9600, 2, "", "10.0.0.7"};
    ASSERT_TRUE(SaveSettings(manager));
    Answer({[](HWND dialog) {
        SendDlgItemMessageA(dialog, IDC_COMM_PORT, CB_RESETCONTENT, 0, 0);
        CheckRadioButton(dialog, IDC_COMM_SERIAL, IDC_COMM_OFF, IDC_COMM_SERIAL);
        Click(dialog, IDOK);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(ShowSetupDialog(manager, FALSE), 2);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "Choose the serial port that the unit is connected to.");
    CComManager loaded;
    ASSERT_TRUE(LoadSettings(loaded));
    EXPECT_EQ(loaded.m_settings.m_type, kCommTypeSocket);
}

// The address-only setup shows the port of the address; confirmed unchanged while that
// connection is active it stores nothing and still answers 1.
TEST_F(CommDialogs, AddressOnlyUnchanged)
{
    CComManager manager;
    manager.m_settings = {1, kCommTypeHttp, 9600, 2, "COM1", "localhost:8080"};
    ASSERT_TRUE(SaveSettings(manager));
    manager.m_active = manager.m_settings;
    {
        // A change made elsewhere since: a save would overwrite it.
        CRegistry key;
        ASSERT_TRUE(key.Open(kCommSettingsKey, KEY_ALL_ACCESS));
        ASSERT_TRUE(key.SetDWord("Baudrate", 4800));
    }
    Answer({[](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, IDC_COMM_ADDRESS), "8080");
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_COMM_NETWORK), UINT(BST_CHECKED));
        Click(dialog, IDOK);
    }});
    EXPECT_EQ(ShowSetupDialog(manager, TRUE), 1);
    CRegistry key;
    ASSERT_TRUE(key.Open(kCommSettingsKey));
    DWORD baud = 0;
    EXPECT_TRUE(key.QueryDWord("Baudrate", baud));
    EXPECT_EQ(baud, 4800u);
}

// Ports 1 to 65535 are taken; 0 and 65536 are refused with the range message and the dialog
// stays open.
TEST_F(CommDialogs, AddressOnlyPortRange)
{
    struct SCase
    {
        const char* typed;
        const char* stored; // null: refused
    } cases[] = {
        {"65535", "localhost:65535"}, {"1", "localhost:1"}, {"80", "localhost"},
        {"65536", nullptr},           {"0", nullptr},
    };
    for (const SCase& c : cases) {
        CComManager manager;
        m_boxes.clear();
        Answer({[&](HWND dialog) {
            SetItemText(dialog, IDC_COMM_ADDRESS, c.typed);
            Click(dialog, IDOK);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }});
        const int result = ShowSetupDialog(manager, TRUE);
        if (c.stored) {
            EXPECT_EQ(result, 1) << c.typed;
            EXPECT_TRUE(m_boxes.empty()) << c.typed;
            EXPECT_EQ(std::string(manager.m_settings.m_address), c.stored);
            EXPECT_EQ(manager.m_settings.m_type, kCommTypeHttp);
        } else {
            EXPECT_EQ(result, 2) << c.typed;
            ASSERT_EQ(m_boxes.size(), 1u) << c.typed;
            EXPECT_NE(m_boxes[0].find("65535"), std::string::npos) << m_boxes[0];
        }
    }
}

// The logon dialog: a saved password shows only with the flag; OK copies the texts into the
// record; more than 31 characters are refused rather than cut.
TEST_F(CommDialogs, LogonDialog)
{
    CLogonInfo record;
    strcpy(record.m_userName, "operator");
    strcpy(record.m_password, "abcd");
    record.m_savePassword = 0;
    Answer({[this](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_USER), "operator");
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_PASSWORD), "");
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_LOGON_SAVE)));
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_LOGON_USER, EM_GETLIMITTEXT, 0, 0), 31);
        // Pasted past the limit: the exchange refuses it rather than cut it.
        SendDlgItemMessageA(dialog, IDC_LOGON_USER, EM_LIMITTEXT, 100, 0);
        SetItemText(dialog, IDC_LOGON_USER, std::string(32, 'u'));
        SetItemText(dialog, IDC_LOGON_PASSWORD, "typed");
        Click(dialog, IDOK);
        m_onBox = [this, dialog] {
            SetItemText(dialog, IDC_LOGON_USER, std::string(31, 'u'));
            CheckDlgButton(dialog, IDC_LOGON_SAVE, BST_CHECKED);
            Click(dialog, IDOK);
        };
    }});
    CDialogLogin dialog(record, 0);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("31"), std::string::npos) << m_boxes[0];
    EXPECT_EQ(std::string(record.m_userName), std::string(31, 'u'));
    EXPECT_STREQ(record.m_password, "typed");
    EXPECT_EQ(record.m_savePassword, 1u);
    EXPECT_EQ(record.m_loggedIn, 1u);

    Answer({[](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_PASSWORD), "typed");
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_LOGON_SAVE)));
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_LOGON_PASSWORD, EM_GETLIMITTEXT, 0, 0), 31);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }});
    CDialogLogin hidden(record, 1);
    EXPECT_EQ(hidden.DoModal(), IDCANCEL);
}

// The logon prompt on a session whose secret service the test starts (or none, for the suite
// without), the active connection one of the test's.
class LogonPromptTest : public CommDialogs
{
protected:
    static void StartService(bool withKeyring)
    {
        s_service = std::make_unique<secrettest::CSecretService>();
        ASSERT_TRUE(s_service->Start(withKeyring)) << s_service->Error();
    }
    static void TearDownTestSuite()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        s_service.reset();
    }
    void SetUp() override
    {
        CommDialogs::SetUp();
        ASSERT_TRUE(s_service && !s_service->Address().empty()) << "no session bus of the test's own";
        setenv("DBUS_SESSION_BUS_ADDRESS", s_service->Address().c_str(), 1);
        m_previousActive = ComManagerInstance().m_active;
        ComManagerInstance().m_active = {1, kCommTypeSocket, 9600, 0, "", "10.0.0.7"};
    }
    void TearDown() override
    {
        ComManagerInstance().m_active = m_previousActive;
        CommDialogs::TearDown();
    }
    static bool SaveBoxShown(HWND dialog) { return IsWindowVisible(GetDlgItem(dialog, IDC_LOGON_SAVE)); }
    // The key as the configuration software leaves it: the user name and SavePassword.
    static void SetFlags(DWORD save)
    {
        CRegistry key;
        ASSERT_TRUE(key.Create(kSavedLogonKey));
        ASSERT_TRUE(key.SetString("UserName", "operator"));
        ASSERT_TRUE(key.SetDWord("SavePassword", save));
    }

    static inline std::unique_ptr<secrettest::CSecretService> s_service;
    SCommSettings m_previousActive;
};

class LogonPrompt : public LogonPromptTest
{
protected:
    static void SetUpTestSuite() { StartService(true); }
    void SetUp() override
    {
        LogonPromptTest::SetUp();
        for (const char* address : {"10.0.0.7", "10.0.0.99"})
            ASSERT_EQ(ClearSavedPassword(address), ESecretAnswer::Done);
    }
};

// The password saved for this unit is offered; another unit is offered the user name only;
// confirming saves for that unit, cancelling leaves the store as it was and the record without
// a password. The save box is there for the protected logon of a port (mode 1) too.
TEST_F(LogonPrompt, OffersSavedCredentialsToTheirAddressOnly)
{
    CLogonInfo saved;
    strcpy(saved.m_userName, "operator");
    strcpy(saved.m_password, "abcd");
    saved.m_savePassword = 1;
    ASSERT_TRUE(SaveLogonInfo(saved, "10.0.0.7"));

    CLogonInfo record;
    Answer({[](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_PASSWORD), "abcd");
        EXPECT_TRUE(SaveBoxShown(dialog));
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_LOGON_SAVE), UINT(BST_CHECKED));
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(PromptLogonDialog(1, record), 2);
    EXPECT_STREQ(record.m_password, "");

    ComManagerInstance().m_active.m_address = "10.0.0.99";
    Answer({[](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_USER), "operator");
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_PASSWORD), "");
        EXPECT_TRUE(SaveBoxShown(dialog));
        SetItemText(dialog, IDC_LOGON_PASSWORD, "other");
        Click(dialog, IDOK);
    }});
    EXPECT_EQ(PromptLogonDialog(1, record), 1);
    EXPECT_STREQ(record.m_password, "other");

    // Each unit keeps its own.
    CLogonInfo first, second;
    ASSERT_TRUE(LoadLogonInfo(first, "10.0.0.7"));
    ASSERT_TRUE(LoadLogonInfo(second, "10.0.0.99"));
    EXPECT_STREQ(first.m_password, "abcd");
    EXPECT_STREQ(second.m_password, "other");

    // Unticked: the unit's entry goes.
    Answer({[](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_PASSWORD), "other");
        CheckDlgButton(dialog, IDC_LOGON_SAVE, BST_UNCHECKED);
        Click(dialog, IDOK);
    }});
    EXPECT_EQ(PromptLogonDialog(1, record), 1);
    char password[CLogonInfo::kTextSize];
    EXPECT_EQ(LookupSavedPassword("10.0.0.99", password), ESecretAnswer::NotFound);
    EXPECT_EQ(LookupSavedPassword("10.0.0.7", password), ESecretAnswer::Found);
}

// A service that hangs: the prompt comes after the time-out at most, without the save box, and
// the operator's logon goes on; nothing is saved.
TEST_F(LogonPrompt, AHungServiceDelaysThePromptByItsTimeOutAtMost)
{
    SetFlags(1);
    ASSERT_EQ(StoreSavedPassword("10.0.0.7", "abcd"), ESecretAnswer::Done);
    const unsigned previous = SetSecretStoreTimeout(500);
    s_service->Pause();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration shown{};
    CLogonInfo record;
    Answer({[&](HWND dialog) {
        shown = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(SaveBoxShown(dialog));
        EXPECT_EQ(ItemText(dialog, IDC_LOGON_PASSWORD), "");
        SetItemText(dialog, IDC_LOGON_PASSWORD, "typed");
        Click(dialog, IDOK);
    }});
    EXPECT_EQ(PromptLogonDialog(1, record), 1);
    EXPECT_STREQ(record.m_password, "typed");
    EXPECT_LT(shown, std::chrono::seconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    s_service->Resume();
    SetSecretStoreTimeout(previous);
    char password[CLogonInfo::kTextSize];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LookupSavedPassword("10.0.0.7", password) == ESecretAnswer::Unavailable &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_STREQ(password, "abcd");
}

// Without a secret service the dialog offers no saving, in either mode, and a confirmed prompt
// writes no password anywhere, even with SavePassword set by the configuration software.
class LogonPromptWithoutService : public LogonPromptTest
{
protected:
    static void SetUpTestSuite() { StartService(false); }
};

TEST_F(LogonPromptWithoutService, OffersNoSavingAndWritesNoPassword)
{
    SetFlags(1);
    for (const int mode : {0, 1}) {
        CLogonInfo record;
        Answer({[](HWND dialog) {
            EXPECT_FALSE(SaveBoxShown(dialog));
            SetItemText(dialog, IDC_LOGON_PASSWORD, "pw.4711");
            Click(dialog, IDOK);
        }});
        EXPECT_EQ(PromptLogonDialog(mode, record), 1) << mode;
        // The logon it was asked for gets it.
        EXPECT_STREQ(record.m_password, "pw.4711");
        EXPECT_EQ(FilesHolding(m_dir.Path(), "pw.4711"), std::vector<std::string>()) << mode;
    }
}

// The new-value dialog: numbers within the range, the text form, the initial value shown only
// when asked, and the layout around the description.
TEST_F(CommDialogs, TagValueDialog)
{
    struct SCase
    {
        BYTE textMode;
        BOOL showInitial;
        const char* shown;
        std::vector<const char*> typed; // the last one is taken
        int boxes;
        // Ended IDOK by something else than its OK (a host's hook) after a refused entry: it read
        // nothing, and says so, whatever the end code.
        bool ownOk = true;
    } cases[] = {
        {0, TRUE, "40", {"150", "-1", "99.5"}, 2},
        {0, FALSE, "", {"0"}, 0},
        {1, FALSE, "", {"Pump 3 on"}, 0},
        {0, TRUE, "40", {"150", "150"}, 1, false},
        // A float target's value rounded once from the text: through a double it is 1.
        {0, FALSE, "", {"1.00000005960464477539062500000001"}, 0},
    };
    for (const SCase& c : cases) {
        m_boxes.clear();
        CDialogTagValue dialog("Set point", 0, 100, 40, c.showInitial, "Between 0 and 100 litres a minute.",
                               c.textMode);
        Answer({[&](HWND window) {
            EXPECT_EQ(ItemText(window, IDC_VALUE), c.shown);
            char caption[64] = {};
            GetWindowTextA(window, caption, sizeof caption);
            EXPECT_STREQ(caption, "Set point");
            for (size_t i = 0; i + 1 < c.typed.size(); ++i) {
                SetItemText(window, IDC_VALUE, c.typed[i]);
                SendMessageA(window, WM_COMMAND, IDOK, 0); // refused: the dialog stays
            }
            SetItemText(window, IDC_VALUE, c.typed.back());
            if (c.ownOk)
                Click(window, IDOK);
            else
                EndDialog(window, IDOK);
        }});
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(int(m_boxes.size()), c.boxes) << c.typed.back();
        EXPECT_EQ(dialog.Validated(), c.ownOk) << c.typed.back();
        if (!c.ownOk) {
            EXPECT_EQ(dialog.m_value, 40);
        } else if (c.textMode) {
            EXPECT_EQ(std::string(dialog.m_textValue), c.typed.back());
        } else {
            EXPECT_FLOAT_EQ(dialog.m_value, float(atof(c.typed.back())));
            EXPECT_EQ(dialog.m_single, std::strtof(c.typed.back(), nullptr)) << c.typed.back();
        }
    }
}

TEST_F(CommDialogs, TagValueLayout)
{
    for (const char* description :
         {"", "A long description of the value that the operator sets, which wraps over "
              "several lines of the dialog because it is longer than one line."}) {
        CDialogTagValue dialog("Set point", 0, 100, 40, TRUE, description, 0);
        Answer({[&](HWND window) {
            auto rectOf = [&](int id) {
                RECT rect{};
                GetWindowRect(GetDlgItem(window, id), &rect);
                MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
                return rect;
            };
            RECT client{};
            GetClientRect(window, &client);
            const RECT edit = rectOf(IDC_VALUE), prompt = rectOf(IDC_VALUE_PROMPT), cancel = rectOf(IDCANCEL),
                       ok = rectOf(IDOK), text = rectOf(IDC_VALUE_DESCRIPTION);
            EXPECT_EQ(prompt.left, 10);
            EXPECT_EQ(edit.top, 10);
            EXPECT_EQ(edit.left, prompt.right + 10);
            EXPECT_EQ(text.top, edit.bottom + 5);
            EXPECT_EQ(cancel.top, text.bottom + 5);
            EXPECT_EQ(ok.right, cancel.left - 10);
            EXPECT_EQ(client.right, cancel.right + 10);
            EXPECT_EQ(client.bottom, cancel.bottom + 10);
            EXPECT_EQ(IsWindowVisible(GetDlgItem(window, IDC_VALUE_DESCRIPTION)) != 0, *description != 0);
            if (*description) {
                EXPECT_GT(text.bottom - text.top, 16); // wrapped over lines
            } else {
                EXPECT_EQ(text.bottom, text.top);
            }
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        }});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

} // namespace
