// The station-call, disconnect and database-download requests of the actions: the unit's web
// server calls, hangs up or downloads another station of the installation. Made on the UI
// thread, sent by the document's worker, reported by the completion.
#ifndef QX_CONTROL_STATIONCALL_H
#define QX_CONTROL_STATIONCALL_H

#include "comm/worker.h"

// Strings of the viewer's bundle: %1 the station, %2 what went wrong.
enum : UINT { IDS_CALL_FAILED = 1523, IDS_DISCONNECT_FAILED = 1524, IDS_DOWNLOAD_FAILED = 3069 };

class CMsgCallStation : public CComMsg
{
public:
    // call: 1 call, 0 hang up. The unit's address is the connection's as the window's thread
    // sees it now.
    CMsgCallStation(HWND window, const CString& station, BYTE call);

    void Execute() override;
    void OnComplete() override;

    CString m_station;
    BYTE m_call;
    CString m_address;
};

class CMsgDownloadDB : public CComMsg
{
public:
    CMsgDownloadDB(HWND window, const CString& station);

    void Execute() override;
    void OnComplete() override;

    CString m_station;
    CString m_address;
};

#endif
