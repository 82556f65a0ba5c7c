// A hosted control for tests, in a component library of its own, registered by the tests in
// their registry store: a window painted in its back colour, a caption and a value, its state
// through IPersistStreamInit, events through a connection point, drawing through IViewObject.
//
// State stream (little-endian): "QXTC", version DWORD 1, back colour DWORD, value LONG, caption
// byte count DWORD (at most 4096), caption bytes (UTF-8). Anything else is refused by Load.
//
// Events (default source interface DIID_QxTestControlEvents): Click (1, no arguments) when the
// window gets a left button up or Fire(1) is called; Change (2; Value As Long, Text As String)
// on Fire(2); Fire(n) fires event n without arguments otherwise.
#ifndef QX_UI_TESTS_TESTCONTROL_H
#define QX_UI_TESTS_TESTCONTROL_H

#include "com/dispatch.h"
#include "com/guid.h"

DEFINE_GUID(CLSID_QxTestControl, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x01);
// Registered in-process, creatable, but no control.
DEFINE_GUID(CLSID_QxTestPlainObject, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6,
            0x02);
DEFINE_GUID(DIID_QxTestControlEvents, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6,
            0x03);
DEFINE_GUID(IID_IQxTestControl, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x04);

#define QX_TESTCONTROL_PROGID "QxTest.Control.1"
#define QX_TESTCONTROL_PLAIN_PROGID "QxTest.PlainObject.1"

enum : DISPID {
    kTestControlBackColor = DISPID_BACKCOLOR, // LONG
    kTestControlCaption = 1,                  // text
    kTestControlValue = 2,                    // LONG
    kTestControlFire = 3,                     // method (LONG event)
    kTestControlUserMode = 4,                 // read-only: the site's ambient user mode
    kTestControlLoads = 5,                    // read-only: how often Load ran
};

enum : DISPID {
    kTestEventClick = 1,
    kTestEventChange = 2,
};

// The window class of the control's windows.
#define QX_TESTCONTROL_WNDCLASS "QxTestControlWindow"

// Exported by the library: the control objects alive in it.
typedef long (*QxTestControlObjectsProc)();
#define QX_TESTCONTROL_OBJECTS_EXPORT "QxTestControlObjects"

#endif
