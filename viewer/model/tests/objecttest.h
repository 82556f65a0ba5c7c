// What the tests of the object base share: the property-value record as the table gives it,
// objects of the kinds that derived classes make (turnable, with anchors and ties of their
// own), and a live object in a stand-in view.
#pragma once

#include "recordbuilder.h"
#include "teststrings.h"

#include "model/object/anchors.h"
#include "model/object/drawob.h"
#include "model/object/hyperob.h"
#include "model/standin/standin.h"
#include "model/viewob.h"

#include "com/bstr.h"

#include <ostream>
#include <string>

// Rectangles and points as a failed check shows them.
inline void PrintTo(const tagRECT& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const tagPOINT& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const CRect& r, std::ostream* os)
{
    PrintTo(static_cast<const tagRECT&>(r), os);
}
inline void PrintTo(const CPoint& p, std::ostream* os)
{
    PrintTo(static_cast<const tagPOINT&>(p), os);
}

// A CBasicRun record of version 2: kind, text, declared flag 0, filler, end marker.
inline CRecordBuilder& RunRecord(CRecordBuilder& b, LONG kind, std::string_view text)
{
    return b.Tag(2).Int(kind).String(text).Int(0).Word(0).Dword(0xA5A5A5A5);
}

// Text, bitmap, bordered and shape objects can be turned.
class CTurnableOb : public CHyperDrawOb
{
public:
    BOOL CanRotate() const override { return TRUE; }
    // They answer a shadow when they draw one.
    BOOL GetShadowStyle(LONG* style) override
    {
        if (style != nullptr)
            *style = m_shadowStyle;
        return TRUE;
    }
};

// An object with anchors and snap ties of its own, as the bordered objects and lines have.
class CTiedOb : public CHyperOb
{
public:
    CTiedOb() : m_ownAnchors(this), m_ties(this) {}
    CAnchorAsst* GetAnchorAsst(BOOL own) override
    {
        return own ? &m_ownAnchors : CHyperOb::GetAnchorAsst(own);
    }
    CSnapTiesAsst* GetSnapTies() override { return &m_ties; }

    CAnchorAsst m_ownAnchors;
    CSnapTiesAsst m_ties;
};

// A stand-in view with its log, server and runtime, and a page with one visible layer (id 0).
struct CObjectStage
{
    CObjectStage() : server(log), view(log, &server), runtime(log)
    {
        UseTestStrings();
        page.CreateLayerList().AddLayer()->m_visible = 1;
        view.m_page = &page;
    }
    CCallLog log;
    CStandInServer server;
    CStandInView view;
    CStandInRuntime runtime;
    CHyperViewOb page;
};

// Calls a member by name as a script does; the result, or VT_ERROR with the failure.
VARIANT CallByName(CHyperOb& object, const char* name, WORD flags, std::vector<VARIANT> args = {});
VARIANT Long(LONG value);
VARIANT Text(const char* text);
