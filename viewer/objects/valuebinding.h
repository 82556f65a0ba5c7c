// What every bound form object shares: the variable of a value id, its formulas (minimum,
// maximum, value, limits) with their caption ids and value types, the setters of the common
// properties (ValueID, MinimumEq, MaximumEq, HelpHotButton, Accelerator) and the help and zoom
// hot spots.
//
// The pieces are small and free-standing so that drawn objects (text, graph, indicators) and
// window-backed objects use the same ones from their own overrides:
//   BindScripts:     base, then m_formulas.Bind(this) and FindBoundVariable(*this, m_valueId)
//   PumpData:        base, then m_formulas.Evaluate() (TRUE: repaint)
//   RegisterName:    base; with remove, m_formulas.Reset() and the variable pointer dropped
//   GetScriptList:   base, then m_formulas.AppendScriptList(list)
//   UpdateHotSpots:  empty the hot spots, AddHelpHotSpot when HelpHotButton is 1, then the base
//   OnHotSpot:       OnHelpHotSpot(command, message, m_valueId)
#ifndef QX_OBJECTS_VALUEBINDING_H
#define QX_OBJECTS_VALUEBINDING_H

#include "model/basicrun.h"
#include "model/object/hyperob.h"
#include "model/services/server.h"

#include "ui/help.h"

#include <vector>

// Caption ids of the bound objects' formulas (the script generator's procedure names).
enum : UINT {
    IDS_FORMULA_MINIMUM = 27187,
    IDS_FORMULA_MAXIMUM = 27188,
    IDS_FORMULA_VALUE = 27189,
    // The graph's formulas lie in this range.
    IDS_FORMULA_GRAPH_FIRST = 27220,
    IDS_FORMULA_GRAPH_LAST = 27242,
};

// Hot-spot commands, also the ids of their bitmaps.
enum : UINT {
    ID_HOTSPOT_HELP = 27932,
    ID_HOTSPOT_ZOOM = 27933,
};

// The help context of a bound object is this plus its ValueID.
constexpr DWORD kValueHelpContextBase = 0x30000;

// Value ids are WORDs; anything else finds no variable.
constexpr LONG kMaxValueId = 0xFFFF;

// The variable of a value id: through the owner view's data server, relative ids (0xFFnn)
// against the frame object's variable base. None for id 0, an id beyond a WORD, an object
// without view or a view without server.
IVarGet* FindBoundVariable(const CHyperBaseOb& object, LONG id);

// Sets the view busy for a scope and puts back what it was, also when the scope is left by an
// exception. Without a view it does nothing.
class CViewBusyScope
{
public:
    explicit CViewBusyScope(IHyperRunView* view);
    ~CViewBusyScope();
    CViewBusyScope(const CViewBusyScope&) = delete;
    CViewBusyScope& operator=(const CViewBusyScope&) = delete;

private:
    IHyperRunView* m_view;
    BOOL m_wasBusy = FALSE;
};

// One formula of a bound object: the slot (owned by the object), its caption id and the type in
// which it is evaluated, VT_I4 or VT_R8.
struct CBoundFormula
{
    CBasicRun* run;
    UINT captionId;
    VARTYPE type;
    // The result of the last Evaluate (a VT_I4 formula's long as a double).
    double result = 0.0;
};

// The formulas of one bound object, in the order the object lists them.
class CFormulaSet
{
public:
    CFormulaSet() = default;
    // It points at its object's own slots: a copy would point at another object's.
    CFormulaSet(const CFormulaSet&) = delete;
    CFormulaSet& operator=(const CFormulaSet&) = delete;

    // The slot stays the object's; the set only points at it.
    void Add(CBasicRun& run, UINT captionId, VARTYPE type);
    // Ties each formula to the object with its caption id (form start, every rebinding).
    void Bind(CHyperBaseOb* owner);
    // Forgets the owner and variable of each formula (form end).
    void Reset();
    // One entry per formula: slot, caption id, value type.
    void AppendScriptList(CScriptList& list) const;
    // Evaluates every formula in its type; TRUE when any result differs from the last one (two
    // NaNs are the same result).
    BOOL Evaluate();

    INT_PTR GetCount() const { return INT_PTR(m_formulas.size()); }
    const CBoundFormula& operator[](INT_PTR index) const { return m_formulas[size_t(index)]; }
    // The last result of the formula of a slot; 0 when the slot is not in the set.
    double GetResult(const CBasicRun& run) const;

private:
    std::vector<CBoundFormula> m_formulas;
};

// A formula's value as the script list types it.
LONG EvaluateLong(CBasicRun& formula);
double EvaluateDouble(CBasicRun& formula);

// MinimumEq and MaximumEq puts: the number as text ("%ld", "%lf") in a constant formula.
void SetFormulaNumber(CBasicRun& formula, LONG value);
void SetFormulaNumber(CBasicRun& formula, double value);

// ValueID put: stores the id, then rebinds the object (BindScripts) with its view busy, so the
// rebinding runs no Change script and no record.
void SetValueId(CHyperOb& object, LONG& member, LONG value);

// HelpHotButton put: when the value changes, stores it and places the object on its rectangle
// again (a window-backed object's control moves aside for the hot spot), then repaints it.
void SetHelpHotButton(CHyperOb& object, LONG& member, LONG value);

// Accelerator put: the old key leaves the view's map (while it is this object's), the new one
// is stored and, when it is a key (1 to 0xFFFF), registered upper-case.
void SetAccelerator(CHyperOb& object, LONG& member, LONG value);
// The key as the view's map holds it: upper-case; 0 for none or a value that is no key.
UINT AcceleratorKey(LONG value);

// While the help hot spot is shown a control stands this much narrower on its right, so that the
// hot spot lies beside it.
enum : int {
    kHelpSpotMarginSlider = 25, // sliders and combo boxes
    kHelpSpotMarginEdit = 30,   // edit boxes
};
// A control's device rectangle with the help hot spot shown (HelpHotButton 1) or not; never
// narrower than nothing.
void NarrowForHelpHotSpot(CRect& rect, LONG helpHotButton, int margin);

// Adds the help hot spot (command 27932, at the middle of the right edge, left button press).
void AddHelpHotSpot(CHyperOb& object);
// The help hot spot's answer: with command 27932 and a left button press, opens help context
// 0x30000 + valueId and answers TRUE; anything else FALSE.
BOOL OnHelpHotSpot(UINT commandId, UINT message, LONG valueId);

// Adds the zoom hot spot of the graph (command 27933, bottom left, left button press).
void AddZoomHotSpot(CHyperOb& object);
// -1 when y lies in the upper half of the hot spot, else +1.
int GetZoomDirection(const CHotSpotOb& hotSpot, int y);

// The application's help (WinHelp of the window layer, help.h): its one handler serves the
// objects too. This form of SetHelpHandler installs a plain recorder there (none: no handler,
// a request is traced and fails).
typedef void (*HELPHANDLERPROC)(UINT command, DWORD context);
void SetHelpHandler(HELPHANDLERPROC handler);
// Asks the application's help (CWinApp::WinHelp, or WinHelpA without an application object).
void OpenHelp(UINT command, DWORD context);

#endif
