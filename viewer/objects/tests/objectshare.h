// The CHyperOb share of version 8 that every object's record starts with, composed field by
// field from the record table: rectangle, scripts, no group, layer 0, then what the object keeps
// of its own there (anchors, snap ties or nothing), the turn, the tag text and the events.
#pragma once

#include "objecttest.h"
#include "recordbuilder.h"

#include <string>

// What the share may carry beyond its Enable text: the PumpData and Click scripts, and the kind
// the Enable text is written with (-1 makes it a script, a function whose Retn is the answer);
// the tooltip and the mouse and drop scripts.
struct SShareScripts
{
    std::string pumpData;
    std::string click;
    LONG enableKind = 0;
    std::string toolTip;
    std::string mouseDown;
    std::string mouseUp;
    std::string drop;
};

template <class Own>
CRecordBuilder& HyperObShare(CRecordBuilder& b, const RECT& rect, const char* name, Own own,
                             const char* enable = "1", double angle = 0.0, const RECT& rotated = {},
                             const SShareScripts& scripts = {})
{
    b.Tag(8).String(name);
    b.Short(short(rect.left)).Short(short(rect.top)).Short(short(rect.right)).Short(short(rect.bottom));
    RunRecord(b, -1, scripts.pumpData);                // PumpData
    RunRecord(b, -1, scripts.click);                   // Click
    b.Dword(0).String(scripts.toolTip.c_str()).Int(0); // cursor, tool tip, help id
    RunRecord(b, scripts.enableKind, enable);          // Enable
    RunRecord(b, 0, "1");                              // Visible
    RunRecord(b, -1, "");                              // Initialize
    b.Short(-1).Byte(0).Short(0);                      // no group, layer 0
    own(b);
    b.Double(angle);
    if (angle != 0.0)
        b.Short(short(rotated.left))
            .Short(short(rotated.top))
            .Short(short(rotated.right))
            .Short(short(rotated.bottom));
    b.Byte(0).String("").Byte(1);        // reserved, tag text
    RunRecord(b, -1, "");                // DblClick
    RunRecord(b, -1, scripts.mouseDown); // MouseDown
    RunRecord(b, -1, "");                // MouseMove
    RunRecord(b, -1, scripts.mouseUp);   // MouseUp
    b.Byte(1);
    RunRecord(b, -1, "");           // DragOver
    RunRecord(b, -1, scripts.drop); // Drop
    return b;
}

// Objects without anchors or ties of their own keep nothing there.
inline void NothingOwn(CRecordBuilder&) {}
