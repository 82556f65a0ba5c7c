/* Telephony: data modems as line devices, with the line and call functions the port sharing
 * server's modem objects are written against.
 *
 * A line application is owned by the thread that initialises it: every callback of the
 * application runs on that thread, when it takes the message from its telephony queue
 * (TapiGetThreadMessage) and dispatches it (TapiDispatchThreadMessage). Make-call, answer and
 * drop answer at once with a request id (above 0) or an error (below 0); their outcome comes
 * later as LINE_REPLY, and the call's progress as LINE_CALLSTATE.
 *
 * The devices are the AT modems of the configuration in the registry store (modemconfig.h);
 * see docs/telephony.md for how they are driven. */
#ifndef QX_TELEPHONY_TAPI_H
#define QX_TELEPHONY_TAPI_H

#include "base/wintypes.h"

typedef DWORD HLINEAPP;
typedef DWORD HLINE;
typedef DWORD HCALL;
typedef HLINEAPP* LPHLINEAPP;
typedef HLINE* LPHLINE;
typedef HCALL* LPHCALL;

/* hDevice is the line or the call the message is about; dwCallbackInstance the value given to
 * lineOpenA for the line (0 for messages about no line). */
typedef void (*LINECALLBACK)(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1,
                             DWORD_PTR dwParam2, DWORD_PTR dwParam3);

#define TAPI_CURRENT_VERSION 0x00020000u

/* Messages. */
#define LINE_CALLSTATE 2    /* hDevice call; p1 state, p2 detail, p3 privilege when it changed */
#define LINE_CLOSE 3        /* hDevice line: closed by the device (unplugged) */
#define LINE_LINEDEVSTATE 8 /* hDevice line; p1 LINEDEVSTATE_ */
#define LINE_REPLY 12       /* p1 request id, p2 0 or a LINEERR_ */
#define LINE_CREATE 19      /* p1 device id of a new device; instance 0 */
#define LINE_APPNEWCALL 23  /* hDevice line; p1 address id, p2 the new call, p3 privilege */

#define LINEDEVSTATE_RINGING 0x00000004u

#define LINECALLSTATE_IDLE 0x00000001u
#define LINECALLSTATE_OFFERING 0x00000002u
#define LINECALLSTATE_ACCEPTED 0x00000004u
#define LINECALLSTATE_DIALTONE 0x00000008u
#define LINECALLSTATE_DIALING 0x00000010u
#define LINECALLSTATE_RINGBACK 0x00000020u
#define LINECALLSTATE_BUSY 0x00000040u
#define LINECALLSTATE_SPECIALINFO 0x00000080u
#define LINECALLSTATE_CONNECTED 0x00000100u
#define LINECALLSTATE_PROCEEDING 0x00000200u
#define LINECALLSTATE_ONHOLD 0x00000400u
#define LINECALLSTATE_CONFERENCED 0x00000800u
#define LINECALLSTATE_ONHOLDPENDCONF 0x00001000u
#define LINECALLSTATE_ONHOLDPENDTRANSFER 0x00002000u
#define LINECALLSTATE_DISCONNECTED 0x00004000u
#define LINECALLSTATE_UNKNOWN 0x00008000u

/* Details of LINECALLSTATE_DISCONNECTED, BUSY and CONNECTED. */
#define LINEDISCONNECTMODE_NORMAL 0x00000001u
#define LINEDISCONNECTMODE_UNKNOWN 0x00000002u
#define LINEDISCONNECTMODE_REJECT 0x00000004u
#define LINEDISCONNECTMODE_BUSY 0x00000020u
#define LINEDISCONNECTMODE_NOANSWER 0x00000040u
#define LINEDISCONNECTMODE_BADADDRESS 0x00000080u
#define LINEDISCONNECTMODE_UNAVAIL 0x00000800u
#define LINEDISCONNECTMODE_NODIALTONE 0x00001000u
#define LINEBUSYMODE_STATION 0x00000001u
#define LINECONNECTEDMODE_ACTIVE 0x00000001u

#define LINECALLPRIVILEGE_NONE 0x00000001u
#define LINECALLPRIVILEGE_MONITOR 0x00000002u
#define LINECALLPRIVILEGE_OWNER 0x00000004u

#define LINEMEDIAMODE_UNKNOWN 0x00000002u
#define LINEMEDIAMODE_INTERACTIVEVOICE 0x00000004u
#define LINEMEDIAMODE_DATAMODEM 0x00000010u

#define LINEBEARERMODE_VOICE 0x00000001u
#define LINEBEARERMODE_DATA 0x00000010u

#define LINEFEATURE_MAKECALL 0x00000008u
#define LINEADDRFEATURE_MAKECALL 0x00000002u
#define LINEADDRESSMODE_ADDRESSID 0x00000001u
#define LINECALLPARAMFLAGS_IDLE 0x00000002u

#define LINECALLSELECT_LINE 0x00000001u
#define LINECALLSELECT_ADDRESS 0x00000002u
#define LINECALLSELECT_CALL 0x00000004u

#define LINEINITIALIZEEXOPTION_USEHIDDENWINDOW 0x00000001u

#define LINETRANSLATEOPTION_CANCELCALLWAITING 0x00000002u
#define LINETRANSLATERESULT_CANONICAL 0x00000001u
#define LINETRANSLATERESULT_INTERNATIONAL 0x00000002u
#define LINETRANSLATERESULT_LONGDISTANCE 0x00000004u
#define LINETRANSLATERESULT_LOCAL 0x00000008u

#define STRINGFORMAT_ASCII 0x00000001u
#define STRINGFORMAT_BINARY 0x00000004u

/* Results below 0. */
#define LINEERR_ALLOCATED ((LONG)0x80000001)
#define LINEERR_BADDEVICEID ((LONG)0x80000002)
#define LINEERR_INCOMPATIBLEAPIVERSION ((LONG)0x8000000C)
#define LINEERR_INVALADDRESS ((LONG)0x80000010)
#define LINEERR_INVALAPPHANDLE ((LONG)0x80000014)
#define LINEERR_INVALCALLHANDLE ((LONG)0x80000018)
#define LINEERR_INVALCALLPARAMS ((LONG)0x80000019)
#define LINEERR_INVALCALLPRIVILEGE ((LONG)0x8000001A)
#define LINEERR_INVALCALLSELECT ((LONG)0x8000001B)
#define LINEERR_INVALCALLSTATE ((LONG)0x8000001C)
#define LINEERR_INVALCOUNTRYCODE ((LONG)0x80000022)
#define LINEERR_INVALDEVICECLASS ((LONG)0x80000023)
#define LINEERR_INVALLINEHANDLE ((LONG)0x8000002B)
#define LINEERR_INVALLOCATION ((LONG)0x8000002D)
#define LINEERR_INVALMEDIAMODE ((LONG)0x8000002F)
#define LINEERR_INVALPARAM ((LONG)0x80000032)
#define LINEERR_INVALPOINTER ((LONG)0x80000035)
#define LINEERR_NODEVICE ((LONG)0x80000042)
#define LINEERR_NOMEM ((LONG)0x80000044)
#define LINEERR_OPERATIONFAILED ((LONG)0x80000048)
#define LINEERR_OPERATIONUNAVAIL ((LONG)0x80000049)
#define LINEERR_RESOURCEUNAVAIL ((LONG)0x8000004B)
#define LINEERR_STRUCTURETOOSMALL ((LONG)0x8000004D)
#define LINEERR_UNINITIALIZED ((LONG)0x80000050)
#define TAPIERR_REQUESTFAILED (-16L)

/* Variable-size records: the caller sets dwTotalSize; the layer sets dwNeededSize (what the
 * whole record would take) and dwUsedSize, and fills the variable part only when it fits. A
 * record too small for its fixed part is LINEERR_STRUCTURETOOSMALL. */
typedef struct linedevcaps_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize; /* "AT modem on <device path>" */
    DWORD dwProviderInfoOffset;
    DWORD dwSwitchInfoSize;
    DWORD dwSwitchInfoOffset;
    DWORD dwPermanentLineID;
    DWORD dwLineNameSize; /* the configured name, with its NUL */
    DWORD dwLineNameOffset;
    DWORD dwStringFormat;
    DWORD dwAddressModes;
    DWORD dwNumAddresses;
    DWORD dwBearerModes;
    DWORD dwMaxRate;
    DWORD dwMediaModes;
    DWORD dwDevCapFlags;
    DWORD dwMaxNumActiveCalls;
    DWORD dwAnswerMode;
    DWORD dwRingModes;
    DWORD dwLineStates;
    DWORD dwLineFeatures;
    DWORD dwDeviceClassesSize; /* "comm\0comm/datamodem\0comm/datamodem/portname\0\0" */
    DWORD dwDeviceClassesOffset;
} LINEDEVCAPS, *LPLINEDEVCAPS;

typedef struct varstring_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStringFormat;
    DWORD dwStringSize;
    DWORD dwStringOffset;
} VARSTRING, *LPVARSTRING;

typedef struct linedialparams_tag
{
    DWORD dwDialPause;
    DWORD dwDialSpeed;
    DWORD dwDigitDuration;
    DWORD dwWaitForDialtone;
} LINEDIALPARAMS;

/* 176 bytes, then the texts its size/offset pairs point at. */
typedef struct linecallparams_tag
{
    DWORD dwTotalSize;
    DWORD dwBearerMode;
    DWORD dwMinRate;
    DWORD dwMaxRate;
    DWORD dwMediaMode;
    DWORD dwCallParamFlags;
    DWORD dwAddressMode;
    DWORD dwAddressID;
    LINEDIALPARAMS DialParams;
    DWORD dwOrigAddressSize;
    DWORD dwOrigAddressOffset;
    DWORD dwDisplayableAddressSize;
    DWORD dwDisplayableAddressOffset;
    DWORD dwReserved[28]; /* further size/offset pairs, not used by the layer */
} LINECALLPARAMS, *LPLINECALLPARAMS;

typedef struct lineaddressstatus_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumInUse;
    DWORD dwNumActiveCalls;
    DWORD dwNumOnHoldCalls;
    DWORD dwNumOnHoldPendCalls;
    DWORD dwAddressFeatures;
    DWORD dwNumRingsNoAnswer;
    DWORD dwForwardNumEntries;
    DWORD dwForwardSize;
    DWORD dwForwardOffset;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
} LINEADDRESSSTATUS, *LPLINEADDRESSSTATUS;

typedef struct linecallstatus_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwCallState;
    DWORD dwCallStateMode;
    DWORD dwCallPrivilege;
    DWORD dwCallFeatures;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwCallFeatures2;
    WORD tStateEntryTime[8]; /* year, month, day of week, day, hour, minute, second, ms (UTC) */
} LINECALLSTATUS, *LPLINECALLSTATUS;

typedef struct linetranslateoutput_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwDialableStringSize;
    DWORD dwDialableStringOffset;
    DWORD dwDisplayableStringSize;
    DWORD dwDisplayableStringOffset;
    DWORD dwCurrentCountry;
    DWORD dwDestCountry;
    DWORD dwTranslateResults;
} LINETRANSLATEOUTPUT, *LPLINETRANSLATEOUTPUT;

typedef struct linecountrylist_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumCountries;
    DWORD dwCountryListSize;
    DWORD dwCountryListOffset; /* dwNumCountries LINECOUNTRYENTRY records */
} LINECOUNTRYLIST, *LPLINECOUNTRYLIST;

typedef struct linecountryentry_tag
{
    DWORD dwCountryID;
    DWORD dwCountryCode;
    DWORD dwNextCountryID;
    DWORD dwCountryNameSize;
    DWORD dwCountryNameOffset; /* from the start of the LINECOUNTRYLIST */
    DWORD dwSameAreaRuleSize;
    DWORD dwSameAreaRuleOffset;
    DWORD dwLongDistanceRuleSize;
    DWORD dwLongDistanceRuleOffset;
    DWORD dwInternationalRuleSize;
    DWORD dwInternationalRuleOffset;
} LINECOUNTRYENTRY, *LPLINECOUNTRYENTRY;

typedef struct lineextensionid_tag
{
    DWORD dwExtensionID0;
    DWORD dwExtensionID1;
    DWORD dwExtensionID2;
    DWORD dwExtensionID3;
} LINEEXTENSIONID, *LPLINEEXTENSIONID;

typedef struct lineinitializeexparams_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwOptions; /* LINEINITIALIZEEXOPTION_USEHIDDENWINDOW only */
    HANDLE hEvent;
    DWORD dwCompletionKey;
} LINEINITIALIZEEXPARAMS, *LPLINEINITIALIZEEXPARAMS;

/* A message of a thread's telephony queue. */
typedef struct tapithreadmsg_tag
{
    DWORD dwQuit; /* nonzero for the quit message; dwExitCode is then its code */
    DWORD dwExitCode;
    HLINEAPP hLineApp;
    DWORD hDevice;
    DWORD dwMessage;
    DWORD_PTR dwCallbackInstance;
    DWORD_PTR dwParam1;
    DWORD_PTR dwParam2;
    DWORD_PTR dwParam3;
} TAPITHREADMSG, *LPTAPITHREADMSG;

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a line application owned by the calling thread. *lpdwNumDevs: the devices of the
 * configuration now; *lpdwAPIVersion: in the highest version the caller knows, out the version
 * used (0x00020000). */
QX_EXPORT LONG lineInitializeExA(LPHLINEAPP lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback,
                                 LPCSTR lpszFriendlyAppName, LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion,
                                 LPLINEINITIALIZEEXPARAMS lpLineInitializeExParams);
/* Closes the application's lines (their calls are dropped) and ends it; callbacks still queued
 * for it are not delivered. */
QX_EXPORT LONG lineShutdown(HLINEAPP hLineApp);
QX_EXPORT LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                                       DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion,
                                       LPLINEEXTENSIONID lpExtensionID);
QX_EXPORT LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                               LPLINEDEVCAPS lpLineDevCaps);
/* Owner privilege with the data-modem media mode opens the modem's serial line at once and
 * watches it for incoming calls (LINEERR_ALLOCATED when another program holds the line,
 * LINEERR_NODEVICE when it is not there); privilege NONE opens nothing until a call is made. */
QX_EXPORT LONG lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion,
                         DWORD dwExtVersion, DWORD_PTR dwCallbackInstance, DWORD dwPrivileges,
                         DWORD dwMediaModes, const LINECALLPARAMS* lpCallParams);
QX_EXPORT LONG lineClose(HLINE hLine);
/* "comm/datamodem" of a connected call: a new handle of the call's line (overlapped; the
 * caller closes it), then the port name, in a STRINGFORMAT_BINARY string. For a line, only the
 * size it would take. "comm/datamodem/portname": the configured device ("COMn" or a path). */
QX_EXPORT LONG lineGetIDA(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, LPVARSTRING lpDeviceID,
                          LPCSTR lpszDeviceClass);
/* Rings before an incoming call is offered (at least 1). */
QX_EXPORT LONG lineSetNumRings(HLINE hLine, DWORD dwAddressID, DWORD dwNumRings);
QX_EXPORT LONG lineSetStatusMessages(HLINE hLine, DWORD dwLineStates, DWORD dwAddressStates);
/* The device configuration (devconfig.h) of "comm/datamodem", kept in the registry store. */
QX_EXPORT LONG lineGetDevConfigA(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCSTR lpszDeviceClass);
QX_EXPORT LONG lineSetDevConfigA(DWORD dwDeviceID, LPCVOID lpDeviceConfig, DWORD dwSize,
                                 LPCSTR lpszDeviceClass);
/* A canonical number ("+33 (1) 23456789") or a dialable one to what is dialled from the
 * configured location. A character outside the dial alphabet is LINEERR_INVALADDRESS. */
QX_EXPORT LONG lineTranslateAddressA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion,
                                     LPCSTR lpszAddressIn, DWORD dwCard, DWORD dwTranslateOptions,
                                     LPLINETRANSLATEOUTPUT lpTranslateOutput);
/* The dialable string is checked against the dial alphabet before anything reaches the modem
 * (LINEERR_INVALADDRESS). */
QX_EXPORT LONG lineMakeCallA(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                             const LINECALLPARAMS* lpCallParams);
QX_EXPORT LONG lineAnswer(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
QX_EXPORT LONG lineDrop(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
QX_EXPORT LONG lineDeallocateCall(HCALL hCall);
QX_EXPORT LONG lineGetCallStatus(HCALL hCall, LPLINECALLSTATUS lpCallStatus);
QX_EXPORT LONG lineGetAddressStatusA(HLINE hLine, DWORD dwAddressID, LPLINEADDRESSSTATUS lpAddressStatus);
/* Country 0: all countries. */
QX_EXPORT LONG lineGetCountryA(DWORD dwCountryID, DWORD dwAPIVersion, LPLINECOUNTRYLIST lpLineCountryList);
/* The dialling code of the configured location's country and its area code, each into 8 bytes. */
QX_EXPORT LONG tapiGetLocationInfoA(LPSTR lpszCountryCode, LPSTR lpszCityCode);

/* The calling thread's telephony queue: waits for the next message; FALSE for the quit
 * message (then lpMsg->dwExitCode). */
QX_EXPORT BOOL TapiGetThreadMessage(LPTAPITHREADMSG lpMsg);
/* Runs the callback a message carries, unless its application has ended meanwhile. */
QX_EXPORT void TapiDispatchThreadMessage(const TAPITHREADMSG* lpMsg);
/* Queues the quit message for a thread; FALSE for thread id 0. */
QX_EXPORT BOOL TapiPostThreadQuit(DWORD dwThreadId, DWORD dwExitCode);

#ifdef __cplusplus
}
#endif

#endif
