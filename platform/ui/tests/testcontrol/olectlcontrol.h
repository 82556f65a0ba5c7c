// A control built on the framework's control class, in the test control's library: what a
// page's control does with it, in small.
//
// Parameters (property bag, state version 2.0): "Flag" (bool, TRUE), "Caption" (text, "none"),
// "Color" (long, 0x00FF00: what the control paints). Ready state: 1 while the parameters load,
// 4 once its window's start message came (posted when the window is made). Its window counts
// one user of the thread's message hook while it exists.
//
// IObjectSafety: supported 3; enabled 1 for IDispatch, 2 for the four persistence interfaces;
// setting succeeds for IDispatch with 1/1, a persistence interface with 2/2, and 0/0 for any.
//
// Events (DIID_QxTestOleCtlEvents): ReadyStateChange (-609, the state); Downloaded (1; Result
// As Long, Bytes As Long) when a download started by Download ends.
#ifndef QX_UI_TESTS_OLECTLCONTROL_H
#define QX_UI_TESTS_OLECTLCONTROL_H

#include "com/dispatch.h"
#include "com/guid.h"

DEFINE_GUID(CLSID_QxTestOleCtl, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x11);
DEFINE_GUID(DIID_QxTestOleCtlEvents, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6,
            0x12);
DEFINE_GUID(IID_IQxTestOleCtl, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x13);

#define QX_TESTOLECTL_PROGID "QxTest.OleCtl.1"

enum : DISPID {
    kOleCtlCaption = 1,           // text
    kOleCtlColor = 2,             // LONG
    kOleCtlFlag = 3,              // read-only bool
    kOleCtlPageHref = 4,          // read-only: the page's address through the site's container, or ""
    kOleCtlUserMode = 5,          // read-only: the ambient user mode
    kOleCtlShowBox = 6,           // method: a message box between PreModalDialog and PostModalDialog
    kOleCtlHookUsers = 7,         // read-only: users of the thread's message hook
    kOleCtlDownload = 8,          // method (path) → bool: starts a download of the data path
    kOleCtlDownloaded = 9,        // read-only: bytes in the download's cache
    kOleCtlMnemonics = 10,        // read-only: keys the container offered through OnMnemonic
    kOleCtlAmbientFont = 11,      // read-only: the ambient font's name, or ""
    kOleCtlAmbientBackColor = 12, // read-only: the ambient back colour (its bits as a long)
};

enum : DISPID {
    kOleCtlEventDownloaded = 1,
};

// The class factory (the library's class table names it).
HRESULT QxTestOleCtlFactory(REFIID iid, void** object);

#endif
