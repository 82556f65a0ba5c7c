// A stand-in for the data-bound controls in the hosted-control tests, in a component library of
// its own: a control on the framework's control class that answers IGMEComponent (recording
// each call), asks its client site for the document's stations, tags and logged tags, and
// pushes an access level back through the site's IProperty.
//
// It is registered under the class ids of the ten wrappers and of a generic data-bound control
// (each registered as a control), and twice more: as a control without IGMEComponent, and as a
// component that is not registered as a control.
#ifndef QX_CONTROL_TESTS_GMECONTROL_H
#define QX_CONTROL_TESTS_GMECONTROL_H

#include "com/dispatch.h"
#include "com/guid.h"

// A data-bound control named by its class id in the record (a generic hosted control).
DEFINE_GUID(CLSID_QxTestGmeControl, 0x7C2E3B20, 0x4D5E, 0x4F60, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7,
            0x01);
// A control that does not answer IGMEComponent.
DEFINE_GUID(CLSID_QxTestPlainControl, 0x7C2E3B20, 0x4D5E, 0x4F60, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7,
            0x02);
// The same control registered as an in-process component only, without the Control key.
DEFINE_GUID(CLSID_QxTestNotAControl, 0x7C2E3B20, 0x4D5E, 0x4F60, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7,
            0x03);
DEFINE_GUID(IID_IQxTestGme, 0x7C2E3B20, 0x4D5E, 0x4F60, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x04);
DEFINE_GUID(DIID_QxTestGmeEvents, 0x7C2E3B20, 0x4D5E, 0x4F60, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x05);

enum : DISPID {
    // Read-only text: the IGMEComponent calls so far, each followed by ";", e.g.
    // "SetStationName(Main);StartCommunication;SetAccessLevel(3);".
    kGmeCalls = 1,
    // Method (request text) → answer text; the control asks its site. Requests:
    //   "station ID", "stationname NAME", "defaultstation", "tag ID", "findtag STATION NAME",
    //   "findtexttag STATION NAME", "addtag STATION NAME", "loggedtag ID",
    //   "findloggedtag STATION KIND NAME", "lookuptag STATION", "property NAME", "docflag",
    //   "manager".
    // Answers: "S_OK", "E_INVALIDARG", "E_FAIL" or "0x…" for the result, then " null", " untouched"
    // (the out pointer as the control set it) or " " and the value (a station's or tag's name, an
    // id, a property as text).
    kGmeAsk = 2,
    // Method (VARIANT level) → LONG: SetProperty("SorvikAccessLevel", level) on the site.
    kGmePushLevel = 3,
    // LONG: 0 the IGMEComponent calls succeed; 1 they answer E_FAIL; 2 they throw.
    kGmeFailMode = 4,
    // Read-only LONG: the document flag as the control saw it when it got its client site (-1:
    // no document services).
    kGmeFlagAtSite = 5,
    // Read-only LONG, set by PushLevel: 1 when the control's window still existed when
    // SetProperty returned, 0 when not.
    kGmeWindowKept = 6,
};

// The class ids the library registers as data-bound controls (the wrappers' and
// CLSID_QxTestGmeControl).
#define QX_GMECONTROL_PROGID "QxTest.GmeControl.1"

#endif
