/*
 * Reads and writes six settings under one registry key and decides what a confirmed setup stores.
 * ShowSetupDialog reloads the settings and runs one of the two dialogs. It compares the result
 * with the active connection through IsSameWebConnection or IsSameConnection, and only a
 * difference is copied into manager.m_settings and saved. The port helpers convert between an
 * address and the number the address-only dialog edits.
 */
#include "comm/commsettings.h"

#include "comm/commdialogs.h"

#include "registry.h"

#include <cstdlib>

namespace {

constexpr REGSAM kAllAccess = 0xF003F;

// Assigns only when the query succeeds, so a missing value keeps the setting's current value.
void ReadDWord(CRegistry& key, const char* name, int& setting)
{
    DWORD value = DWORD(setting);
    if (key.QueryDWord(name, value))
        setting = int(value);
}

} // namespace

BOOL LoadSettings(CComManager& manager)
{
    CRegistry key;
    if (!key.Open(kCommSettingsKey, kAllAccess))
        return FALSE;
    SCommSettings& s = manager.m_settings;
    // A string that cannot be read is left empty by the wrapper, as the editor reads it.
    key.QueryValue("Port", s.m_portName);
    DWORD mode = DWORD(s.m_mode);
    if (key.QueryDWord("CommunicationMode", mode))
        s.m_mode = int(int16_t(mode)); // a 16-bit setting kept in 32 bits
    ReadDWord(key, "CommunicationType", s.m_type);
    ReadDWord(key, "Baudrate", s.m_baudrate);
    ReadDWord(key, "Parity", s.m_parity);
    key.QueryValue("TcpIpAddress", s.m_address);
    return TRUE;
}

BOOL SaveSettings(const CComManager& manager)
{
    CRegistry key;
    if (!key.Create(kCommSettingsKey, nullptr, REG_OPTION_NON_VOLATILE, kAllAccess))
        return FALSE;
    const SCommSettings& s = manager.m_settings;
    // Each write is attempted even after one fails, because ok stands to the right of &&; the
    // result is FALSE if any write failed.
    BOOL ok = key.SetString("Port", s.m_portName);
    ok = key.SetDWord("CommunicationMode", DWORD(s.m_mode)) && ok;
    ok = key.SetDWord("CommunicationType", DWORD(s.m_type)) && ok;
    ok = key.SetDWord("Baudrate", DWORD(s.m_baudrate)) && ok;
    ok = key.SetDWord("Parity", DWORD(s.m_parity)) && ok;
    ok = key.SetString("TcpIpAddress", s.m_address) && ok;
    return ok;
}

int WebPortOfAddress(const CString& address)
{
    const int colon = address.Find(':');
    if (colon < 0)
        return 80;
    // The edit then checks the range; a text that is no number reads as 0 and is refused there.
    const CString digits = address.Mid(colon + 1);
    long port = 0;
    // Reads leading digits only and stops once the value passes 99999: "8080/x" gives 8080, and a
    // long run of digits stays below 1,000,000 instead of overflowing; the dialog refuses anything
    // above 65535.
    for (int i = 0; i < digits.GetLength() && digits[i] >= '0' && digits[i] <= '9' && port <= 99999; ++i)
        port = port * 10 + (digits[i] - '0');
    return int(port);
}

CString WebAddressOfPort(int port)
{
    CString address = "localhost";
    if (port != 80)
        address.AppendFormat(":%d", port);
    return address;
}

bool IsSameWebConnection(const CComManager& manager, int mode, const CString& address)
{
    const SCommSettings& active = manager.m_active;
    // Counts as unchanged only when the active connection is HTTP, so confirming the same values
    // after a serial or socket connection still stores them.
    return mode == active.m_mode && active.m_type == kCommTypeHttp && address == active.m_address;
}

bool IsSameConnection(const CComManager& manager, const SCommSettings& s)
{
    const SCommSettings& active = manager.m_active;
    if (s.m_mode != active.m_mode || s.m_type != active.m_type)
        return false;
    if (s.m_type == kCommTypeSerial)
        return s.m_baudrate == active.m_baudrate && s.m_portName == active.m_portName &&
               s.m_parity == active.m_parity;
    if (s.m_type == kCommTypeSocket)
        return s.m_address == active.m_address;
    // An HTTP type matches on mode and type alone.
    return true;
}

int ShowSetupDialog(CComManager& manager, BOOL addressOnly)
{
    LoadSettings(manager);
    SCommSettings& settings = manager.m_settings;
    if (addressOnly) {
        CDialogComSetupSorvik dialog(settings.m_address, settings.m_mode);
        if (dialog.DoModal() != IDOK)
            return 2;
        const CString address = dialog.GetAddress();
        if (!IsSameWebConnection(manager, dialog.m_mode, address)) {
            settings.m_address = address;
            settings.m_mode = dialog.m_mode;
            // Confirming the address-only setup always switches the type to HTTP.
            settings.m_type = kCommTypeHttp;
            SaveSettings(manager);
        }
        return 1;
    }
    CDialogCommSetup dialog(settings);
    if (dialog.DoModal() != IDOK)
        return 2;
    const SCommSettings chosen = dialog.GetSettings(); // throws for a baud index outside the list
    if (!IsSameConnection(manager, chosen)) {
        settings = chosen;
        SaveSettings(manager);
    }
    return 1;
}
