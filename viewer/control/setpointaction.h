// The set-point action: on a click it asks the operator for the input (a pop-up list of
// discrete inputs, the tag value dialog, or nothing) and posts the preparation that computes and
// writes the value on the document's worker (comm/setpoint.h).
#ifndef QX_CONTROL_SETPOINTACTION_H
#define QX_CONTROL_SETPOINTACTION_H

#include "control/action.h"

#include "comm/setpoint.h"

class CBaseGlimmarDoc;
class CTag;

// Strings of the viewer's bundle.
enum : UINT {
    IDS_SETPOINT_CONFIRM = 3003, // the default confirmation message
    IDS_SETPOINT_TITLE = 3010,   // the default dialog title
    IDS_SETPOINT_NO_TAG = 3101   // %1 ": " and the tag's name or address, or nothing
};

class CGMSetPointProperties : public CGMActionProperties
{
    DECLARE_SERIAL(CGMSetPointProperties)
public:
    enum { kVersion = 1 };
    // A form holds at most this many discrete inputs (a pop-up menu of them).
    static constexpr DWORD kMaxInputs = 1024;

    CGMSetPointProperties();

    // Versioned header (1); the station and target tag identifiers only in a form document's
    // archive; input type, title, description, maximum, minimum, the kept value, confirmation
    // flag and message, initial value, show-initial flag, formula, the discrete inputs. A
    // record older than version 1 has its formula compiled against the document's tags.
    void Serialize(CArchive& ar) override;
    // The target tag's name, when the target is given by name.
    void StoreExtras(CArchive& ar) override;
    void LoadExtras(CArchive& ar) override;
    BOOL IsEqual(const CGMActionProperties& other) const override;
    void CopyFromSource(const CGMActionProperties& source) override;
    // Takes the document's default station.
    void OnSelect() override;
    // Asks for the input and posts the preparation; FALSE when the target tag is unknown or
    // unavailable (IDS_SETPOINT_NO_TAG), TRUE otherwise (also when the operator cancels).
    BOOL Execute(int x, int y, UINT message) override;

    void CompileFormula(CBaseGlimmarDoc* document);
    std::vector<DWORD> ResolveFormulaTags(CBaseGlimmarDoc* document) const;
    BOOL IsTextTarget(CBaseGlimmarDoc* document) const;
    BOOL IsFloatTarget(CBaseGlimmarDoc* document) const;
    // The tag value dialog; TRUE on OK with the value, or the text for a text target. The value
    // is one the target takes: a whole number of its type unless it is floating.
    BOOL AskValue(CBaseGlimmarDoc* document, double& value, float& single, CString& text);
    // The pop-up list at the point (client coordinates of the window); TRUE with the chosen
    // input's value.
    BOOL TrackDiscInputMenu(HWND window, int x, int y, LONG& value, const RECT* exclude);

    SSetPoint m_setPoint;

private:
    const CTag* FindTarget(CBaseGlimmarDoc* document) const;
};

#endif
