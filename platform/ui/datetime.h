// The date and time picker: one date-time value shown in a picture of fields ("yyyy-MM-dd",
// "HH:mm:ss" or the program's DTM_SETFORMAT); the user steps the field in focus with the
// arrows or types its digits, and the parent hears each change (DTN_DATETIMECHANGE). Values
// are Win32's.
#ifndef QX_UI_DATETIME_H
#define QX_UI_DATETIME_H

#include "ui/commctrl.h"
#include "ui/wnd.h"

#include "com/variantarchive.h"

#include "base/systemtime.h"

#define DATETIMEPICK_CLASSA "SysDateTimePick32"
#define DATETIMEPICK_CLASS DATETIMEPICK_CLASSA

#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_TIMEFORMAT 0x0009
#define DTS_APPCANPARSE 0x0010
#define DTS_RIGHTALIGN 0x0020

#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_SETFORMATA (DTM_FIRST + 5)
#define DTM_SETFORMAT DTM_SETFORMATA

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
#define GDTR_MIN 0x0001
#define GDTR_MAX 0x0002

#define DTN_FIRST (0U - 760)
#define DTN_DATETIMECHANGE (DTN_FIRST + 1)
// The drop-down calendar of a date picker (no DTS_UPDOWN) opens and closes.
#define DTN_DROPDOWN (0U - 754)
#define DTN_CLOSEUP (0U - 753)

typedef struct tagNMDATETIMECHANGE
{
    NMHDR nmhdr;
    DWORD dwFlags; // GDT_VALID or GDT_NONE
    SYSTEMTIME st;
} NMDATETIMECHANGE, *LPNMDATETIMECHANGE;

// A SYSTEMTIME and an OLE date (days since 30 December 1899) into each other; FALSE for a
// time the calendar of either cannot hold (years 100 to 9999).
QX_EXPORT BOOL SystemTimeToOleDate(const SYSTEMTIME& time, DATE& date);
QX_EXPORT BOOL OleDateToSystemTimeOf(DATE date, SYSTEMTIME& time);

class QX_EXPORT CDateTimeCtrl : public CWnd
{
    DECLARE_DYNAMIC(CDateTimeCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(DATETIMEPICK_CLASSA, nullptr, style, rect, parent, id);
    }
    // GDT_VALID with the time, GDT_NONE when a DTS_SHOWNONE picker holds none.
    DWORD GetTime(SYSTEMTIME* time) const { return DWORD(SendMessage(DTM_GETSYSTEMTIME, 0, LPARAM(time))); }
    // Null clears a DTS_SHOWNONE picker; FALSE for a time that is no date.
    BOOL SetTime(const SYSTEMTIME* time)
    {
        return BOOL(SendMessage(DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, LPARAM(time)));
    }
    BOOL GetTime(COleDateTime& time) const;
    BOOL SetTime(const COleDateTime& time);
    BOOL SetFormat(LPCSTR format) { return BOOL(SendMessage(DTM_SETFORMATA, 0, LPARAM(format))); }
    DWORD GetRange(SYSTEMTIME* minMax) const { return DWORD(SendMessage(DTM_GETRANGE, 0, LPARAM(minMax))); }
    BOOL SetRange(DWORD which, const SYSTEMTIME* minMax)
    {
        return BOOL(SendMessage(DTM_SETRANGE, which, LPARAM(minMax)));
    }
};

#endif
