// The open message's request for the default station: the worker's stop reaches the request,
// so that closing a document never waits on a stalled unit. Apart from the requests, which the
// control module links without the worker.
#include "web/httprequests.h"

#include "comm/portmessages.h"
#include "comm/worker.h"

#include "archive/internetexception.h"
#include "base/winerror.h"

SDefaultStationAnswer RequestDefaultStation(CComThread& thread, const CString& address, const CString& path)
{
    SDefaultStationAnswer answer;
    CHttpStop stop;
    if (!thread.SetStopHandler([&stop] { stop.Stop(); }))
        stop.Stop();
    struct SClear
    {
        CComThread& thread;
        ~SClear() { thread.ClearStopHandler(); }
    } clear{thread};
    try {
        answer.text = GetDefaultStation(address, path, &stop);
    } catch (CInternetException& e) {
        answer.error = e.m_dwError ? e.m_dwError : ERROR_GEN_FAILURE;
        answer.text = GetExceptionText(e);
    } catch (CException& e) {
        answer.error = ERROR_GEN_FAILURE;
        answer.text = GetExceptionText(e);
    }
    return answer;
}
