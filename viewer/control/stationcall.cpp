/*
 * Two worker messages, a station call or hang-up and a database download, take the active
 * communication address when they are made. Each runs one HTTP request on the worker through Send,
 * and on completion shows an error box only if the request failed.
 */
#include "control/stationcall.h"

#include "comm/commmanager.h"
#include "web/httprequests.h"
#include "comm/setpoint.h"

#include "resstring.h"

#include "ui/winthread.h"
#include "ui/winuser.h"

#include <functional>

namespace {

// One request; every failure becomes the message's error text.
void Send(CComMsg& message, const std::function<void(CHttpStop*)>& request)
{
    try {
        // The stop is built inside the try, so a failure in making it is reported like a failed
        // request.
        CWorkerHttpStop stop(message.m_thread);
        request(stop.Get());
    } catch (CException& e) {
        message.m_success = FALSE;
        message.m_errorText = GetExceptionText(e);
    }
}

} // namespace

CMsgCallStation::CMsgCallStation(HWND window, const CString& station, BYTE call)
    : CComMsg(window, 0), m_station(station), m_call(call), m_address(ComManagerInstance().m_active.m_address)
{
}

void CMsgCallStation::Execute()
{
    // A call value of 0 passes true, the hang-up case, which matches OnComplete choosing
    // IDS_DISCONNECT_FAILED for it.
    Send(*this, [&](CHttpStop* stop) { CallStation(m_address, m_station, m_call == 0, stop); });
}

void CMsgCallStation::OnComplete()
{
    if (!m_success)
        ShowCompletionBox(
            *this,
            FormatResourceString(m_call ? IDS_CALL_FAILED : IDS_DISCONNECT_FAILED, m_station, m_errorText),
            MB_OK | MB_ICONERROR);
}

CMsgDownloadDB::CMsgDownloadDB(HWND window, const CString& station)
    : CComMsg(window, 0), m_station(station), m_address(ComManagerInstance().m_active.m_address)
{
}

void CMsgDownloadDB::Execute()
{
    Send(*this, [&](CHttpStop* stop) { DownloadDatabase(m_address, m_station, stop); });
}

void CMsgDownloadDB::OnComplete()
{
    if (!m_success)
        ShowCompletionBox(*this, FormatResourceString(IDS_DOWNLOAD_FAILED, m_station, m_errorText),
                          MB_OK | MB_ICONERROR);
}
