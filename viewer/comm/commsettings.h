// The communication settings in the registry store and the decisions of the setup: what the
// settings are read from and saved to, and whether a confirmed setup changes anything.
#ifndef QX_COMM_COMMSETTINGS_H
#define QX_COMM_COMMSETTINGS_H

#include "comm/commmanager.h"

// The key of the maker's form editor, under HKEY_CURRENT_USER: the viewer shares its settings.
constexpr const char* kCommSettingsKey = "Software\\Quillmark\\QuorixWebEditor\\Communication";

// Reads the six values into manager.m_settings when the key opens: a DWORD that cannot be read
// leaves its setting, a string that cannot be read empties it. FALSE (nothing changed) when the
// key does not open.
BOOL LoadSettings(CComManager& manager);
// Writes the six values, creating the key when it is missing. FALSE when a write failed.
BOOL SaveSettings(const CComManager& manager);

// The lowest and highest port number the address-only setup accepts.
constexpr int kMinWebPort = 1;
constexpr int kMaxWebPort = 65535;

// The address-only setup's reading of an address: the number after its first colon, else 80.
int WebPortOfAddress(const CString& address);
// Its address for a port number: "localhost", or "localhost:<port>" for any port but 80.
CString WebAddressOfPort(int port);

// Whether a confirmed address-only setup (mode, address) leaves the active web server
// connection as it is, and so stores nothing.
bool IsSameWebConnection(const CComManager& manager, int mode, const CString& address);
// Whether confirmed full settings leave the active connection as it is.
bool IsSameConnection(const CComManager& manager, const SCommSettings& settings);

// Runs the setup: the address-only one when addressOnly, else the full one. Loads the settings
// first; a confirmed change is stored in the manager and saved. 1 when confirmed, 2 otherwise.
int ShowSetupDialog(CComManager& manager, BOOL addressOnly);

#endif
