// The process-wide communication settings: whether communication is on, how the unit is reached,
// the connection open now (the active set) and the default station the unit's web server named.
// The settings' registry values, automation and setup dialogs build on this class.
#ifndef QX_COMM_COMMMANAGER_H
#define QX_COMM_COMMMANAGER_H

#include "archive/cstring.h"
#include "base/wintypes.h"

#include <mutex>

// The connection a copy of the settings names.
constexpr int kCommTypeSerial = 0;
constexpr int kCommTypeSocket = 1;
constexpr int kCommTypeHttp = 2;

struct SCommSettings
{
    int m_mode = 1; // 0: communication off
    int m_type = kCommTypeSerial;
    int m_baudrate = 9600;
    int m_parity = 2;
    CString m_portName = "COM1";
    CString m_address = "0.0.0.0";
};

class CComManager
{
public:
    CComManager() { m_active.m_mode = 0; }

    // The open message's copy.
    SCommSettings GetSettings() const { return m_settings; }
    // Type 1, or a baud rate of 0: the logon then chooses the network variant.
    bool IsNetworkConnection() const
    {
        return m_settings.m_type == kCommTypeSocket || m_settings.m_baudrate == 0;
    }
    // What the credential map keys the open connection by.
    CString GetConnectionKey() const
    {
        return m_active.m_baudrate == 0 ? m_active.m_portName : m_active.m_address;
    }

    // Written by a document's worker, read by the UI thread.
    CString GetDefaultSorvikStation() const;
    void SetDefaultSorvikStation(const CString& name);

    SCommSettings m_settings; // UI thread
    SCommSettings m_active;   // UI thread: set by the open message's completion

private:
    mutable std::mutex m_stationLock;
    CString m_defaultSorvikStation;
};

CComManager& ComManagerInstance();

#endif
