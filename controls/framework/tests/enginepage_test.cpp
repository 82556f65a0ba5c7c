// The engine control's page over the process's engine: the connection kinds and what apply
// writes for each, a host name the address control cannot show, and a page reloaded by another.
#include "fakecontainer.h"
#include "pagefixture.h"

#include "framework/enginectrl.h"
#include "framework/enginepage.h"

#include "registry.h"

#include "com/bstr.h"
#include "ui/ipaddress.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fakecontainer;

namespace {

TEST(EnginePageAddress, OnlyFourNumbersUpTo255AreAnAddress)
{
    const struct
    {
        const char* text;
        bool parsed;
        DWORD address;
    } cases[] = {
        {"10.0.0.7", true, 0x0A000007},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.4x", false, 0},
        {"-1.2.3.4", false, 0},
        {" 1.2.3.4", false, 0},
        {"1..2.3", false, 0},
        {"plant-rtu.local", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Preset so that a success which writes no address would show. The value is compared only
        // when the text parses.
        DWORD address = 0xDEADBEEF;
        EXPECT_EQ(ParseDottedAddress(c.text, address) != FALSE, c.parsed) << c.text;
        if (c.parsed) {
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
}

// Each test gets its own registry store with two serial ports, and a control whose settings SetUp
// resets.
class EnginePageTest : public PropertyPageTest
{
protected:
    void SetUp() override
    {
        // m_registry is built before SetUp runs and points the registry at its temporary folder,
        // so the ports written below land there.
        ASSERT_TRUE(m_registry.Ready());
        CRegistry ports;
        ASSERT_TRUE(ports.Create("Software\\Quorix\\SerialPorts"));
        // COM1 and COM2 give the page's port list its entries; both name /dev/null as their
        // device.
        ASSERT_TRUE(ports.SetString("COM1", "/dev/null"));
        ASSERT_TRUE(ports.SetString("COM2", "/dev/null"));
        PropertyPageTest::SetUp();
        // The engine is the process's: each test starts from the same settings.
        Configure("COM2", 9600, VARIANT_TRUE, 1);
    }

    // Writes the port to the control as a BSTR, freed right after the call, then the speed, the
    // parity flag and the station.
    void Configure(const char* port, LONG baud, VARIANT_BOOL even, SHORT station)
    {
        BSTR text = BstrFromUtf8(port);
        m_control->SetCommPort(text);
        SysFreeString(text);
        m_control->SetBaudRate(baud);
        m_control->SetParity(even);
        m_control->SetSlaveAddress(station);
    }
    std::string Port()
    {
        BSTR text = nullptr;
        m_control->GetCommPort(&text);
        std::string port = Utf8FromBstr(text);
        SysFreeString(text);
        return port;
    }
    LONG Baud()
    {
        // The preset -1 stays if the get fails, so a failed read cannot pass for a real value.
        LONG baud = -1;
        m_control->GetBaudRate(&baud);
        return baud;
    }
    SHORT Station()
    {
        SHORT station = -1;
        m_control->GetSlaveAddress(&station);
        return station;
    }
    // BM_CLICK acts as a user click, so the page receives the button's notification as well as the
    // new check state.
    static void Click(COlePropertyPage* page, int id)
    {
        ::SendDlgItemMessageA(page->m_hWnd, id, BM_CLICK, 0, 0);
    }
    static bool Checked(COlePropertyPage* page, int id)
    {
        return ::SendDlgItemMessageA(page->m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static bool Enabled(COlePropertyPage* page, int id)
    {
        return ::IsWindowEnabled(::GetDlgItem(page->m_hWnd, id));
    }
    static std::string ItemText(COlePropertyPage* page, int id)
    {
        char text[64] = {};
        ::GetDlgItemTextA(page->m_hWnd, id, text, sizeof text);
        return text;
    }
    // Reads every entry of the speed list in order, so a test can check its contents and that a
    // reload did not duplicate them.
    static std::vector<std::string> BaudItems(COlePropertyPage* page)
    {
        std::vector<std::string> items;
        const int count = int(::SendDlgItemMessageA(page->m_hWnd, IDC_ENGINE_BAUD, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[32] = {};
            ::SendDlgItemMessageA(page->m_hWnd, IDC_ENGINE_BAUD, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            items.push_back(text);
        }
        return items;
    }

    CScratchRegistry m_registry;
    // Held for the fixture's lifetime; SHeld gives back its reference when the test ends.
    SHeld<CCommEngineCtrl> m_control;
};

TEST_F(EnginePageTest, ASerialPortLoadsItsSpeedParityAndStation)
{
    // Port names compare as the port sharing server compares them.
    Configure("Com2", 19200, VARIANT_TRUE, 7);
    // Opening loads the page from the control, so each check below sees what Configure wrote.
    CCommEnginePropPage* page = Open<CCommEnginePropPage>(*m_control);
    EXPECT_TRUE(Checked(page, IDC_ENGINE_KIND_SERIAL));
    EXPECT_EQ(ItemText(page, IDC_ENGINE_BAUD), "19200");
    EXPECT_TRUE(Checked(page, IDC_ENGINE_PARITY_EVEN));
    EXPECT_EQ(ItemText(page, IDC_ENGINE_STATION), "7");
    // The port configured as Com2 is shown in the list's own spelling, COM2.
    EXPECT_EQ(ItemText(page, IDC_ENGINE_PORT), "COM2");
    EXPECT_TRUE(Enabled(page, IDC_ENGINE_BAUD));
    EXPECT_FALSE(Enabled(page, IDC_ENGINE_ADDRESS));
    const std::vector<std::string> speeds{"1200",  "2400",  "4800",  "9600",  "14400",
                                          "19200", "28800", "38400", "57600", "115200"};
    EXPECT_EQ(BaudItems(page), speeds);

    // A speed the list does not have selects none.
    Configure("COM2", 12345, VARIANT_FALSE, 7);
    // Calling OnInitDialog again reloads every field from the control's new settings.
    page->OnInitDialog();
    EXPECT_EQ(::SendDlgItemMessageA(page->m_hWnd, IDC_ENGINE_BAUD, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_TRUE(Checked(page, IDC_ENGINE_PARITY_NONE));
    EXPECT_EQ(BaudItems(page), speeds) << "a reload fills the list again, never appends";
}

TEST_F(EnginePageTest, TheIpKindWritesSpeedZeroAndTheDottedAddress)
{
    CCommEnginePropPage* page = Open<CCommEnginePropPage>(*m_control);
    // Choosing the IP kind enables the address and disables the speed. Apply then writes the
    // dotted address as the port and 0 as the speed.
    Click(page, IDC_ENGINE_KIND_IP);
    EXPECT_TRUE(Enabled(page, IDC_ENGINE_ADDRESS));
    EXPECT_FALSE(Enabled(page, IDC_ENGINE_BAUD));
    ::SendDlgItemMessageA(page->m_hWnd, IDC_ENGINE_ADDRESS, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 0, 7));
    EXPECT_EQ(QueryPage(*page)->Apply(), S_OK);
    EXPECT_EQ(Port(), "10.0.0.7");
    EXPECT_EQ(Baud(), 0);

    // And back: the port and a speed, though neither list was touched.
    Click(page, IDC_ENGINE_KIND_SERIAL);
    EXPECT_EQ(QueryPage(*page)->Apply(), S_OK);
    // 9600 and COM2 are the values SetUp configured, which the page loaded when it opened.
    EXPECT_EQ(Baud(), 9600);
    EXPECT_EQ(Port(), "COM2") << "the port the page showed";
}

// A host name loads the IP kind with a blank address control, because only a dotted address fits
// that control. Apply must still write the host name back unchanged, with speed 0 and the new
// station.
TEST_F(EnginePageTest, AHostNameIsKeptAsTextWhenOtherSettingsAreApplied)
{
    Configure("plant-rtu.example", 0, VARIANT_TRUE, 1);
    CCommEnginePropPage* page = Open<CCommEnginePropPage>(*m_control);
    EXPECT_TRUE(Checked(page, IDC_ENGINE_KIND_IP));
    EXPECT_NE(::SendDlgItemMessageA(page->m_hWnd, IDC_ENGINE_ADDRESS, IPM_ISBLANK, 0, 0), 0);
    ::SetDlgItemTextA(page->m_hWnd, IDC_ENGINE_STATION, "12");
    // Choosing the kind it has again counts as touching the address.
    Click(page, IDC_ENGINE_KIND_IP);
    EXPECT_EQ(QueryPage(*page)->Apply(), S_OK);
    EXPECT_EQ(Port(), "plant-rtu.example");
    EXPECT_EQ(Baud(), 0);
    EXPECT_EQ(Station(), 12);
}

// Each case clears the port selection, switches to the other kind and applies. Exactly one message
// box must name what is missing, Apply must return E_FAIL, and the control must keep its port and
// speed.
TEST_F(EnginePageTest, SwitchingKindWithoutItsAddressOrPortIsRefusedAndChangesNothing)
{
    const struct
    {
        const char* port;
        LONG baud;
        int kind;
        const char* box;
    } cases[] = {
        {"COM2", 9600, IDC_ENGINE_KIND_IP, "Enter the IP address of the unit."},
        // A host name is no port of the list, and no port is selected.
        {"plant-rtu.example", 0, IDC_ENGINE_KIND_SERIAL, "Choose the serial port of the unit."},
    };
    for (const auto& c : cases) {
        Configure(c.port, c.baud, VARIANT_TRUE, 1);
        CCommEnginePropPage* page = Open<CCommEnginePropPage>(*m_control);
        ::SendDlgItemMessageA(page->m_hWnd, IDC_ENGINE_PORT, CB_SETCURSEL, WPARAM(-1), 0);
        Click(page, c.kind);
        std::vector<std::string> boxes;
        // The hook records each box's text and answers IDOK instead of running a real modal loop.
        // The previous hook is put back before any assertion could return early.
        ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            boxes.push_back(loop.text);
            return IDOK;
        });
        EXPECT_EQ(QueryPage(*page)->Apply(), E_FAIL) << c.port;
        SetModalLoopHook(previous);
        ASSERT_EQ(boxes.size(), 1u) << c.port;
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_EQ(Port(), c.port);
        EXPECT_EQ(Baud(), c.baud);
    }
}

// Two pages share one control, and applying the first must reload the second. The second then
// shows 38400 and still holds each speed once.
TEST_F(EnginePageTest, AnAppliedPageReloadsTheOtherPageOfTheEngine)
{
    CCommEnginePropPage* first = Open<CCommEnginePropPage>(*m_control);
    CCommEnginePropPage* second = Open<CCommEnginePropPage>(*m_control);
    ::SendDlgItemMessageA(first->m_hWnd, IDC_ENGINE_BAUD, CB_SELECTSTRING, WPARAM(-1), LPARAM("38400"));
    ::SendMessageA(first->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_ENGINE_BAUD, CBN_SELCHANGE),
                   LPARAM(::GetDlgItem(first->m_hWnd, IDC_ENGINE_BAUD)));
    // CB_SELECTSTRING sends no CBN_SELCHANGE, so the notification above is sent by hand for the
    // page to register the new speed before Apply.
    EXPECT_EQ(QueryPage(*first)->Apply(), S_OK);
    EXPECT_EQ(Baud(), 38400);
    EXPECT_EQ(ItemText(second, IDC_ENGINE_BAUD), "38400");
    EXPECT_EQ(BaudItems(second).size(), std::size(kEngineBaudRates));
}

} // namespace
