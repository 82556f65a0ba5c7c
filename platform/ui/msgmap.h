// Message maps: each framework class lists the messages, commands and notifications it
// handles, and a message is looked up from the most derived class to its bases. An entry holds
// a small function (a thunk) that cracks wParam and lParam into the handler's arguments.
//
//   class CMyDialog : public CDialog {
//       ...
//       afx_msg void OnApply();
//       afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
//       DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//       ON_BN_CLICKED(1001, &CMyDialog::OnApply)
//       ON_WM_CTLCOLOR()
//   END_MESSAGE_MAP()
#ifndef QX_UI_MSGMAP_H
#define QX_UI_MSGMAP_H

#include "ui/commctrl.h"

#include "gdi/geometry.h"

// Thunks use only pointers to these classes, so declarations are enough here; Self's static_cast
// needs CCmdTarget and T complete only where a thunk is instantiated.
class CCmdTarget;
class CWnd;
class CDC;
class CScrollBar;

#define afx_msg

// Reflected messages: a control handles what its parent was sent about it.
#define WM_REFLECT_BASE 0xBC00
// The old single colour message; ON_WM_CTLCOLOR answers all WM_CTLCOLOR* messages.
#define WM_CTLCOLOR 0x0019
// CtlColor computes the third argument of OnCtlColor as the message minus WM_CTLCOLORMSGBOX, so
// these values match only while the WM_CTLCOLOR* messages are consecutive in this order:
// WM_CTLCOLOREDIT then gives 1, CTLCOLOR_EDIT.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
// The command code of a plain command (a menu, an accelerator, a button).
#define CN_COMMAND 0

// One entry. `handled` starts TRUE; a thunk clears it when its handler declined the message
// (a reflected handler that answered FALSE or a null brush).
typedef LRESULT (*AFX_MSG_THUNK)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, BOOL& handled);

// END_MESSAGE_MAP closes every table with an entry of zeros and a null pfn after the class's own
// entries.
struct AFX_MSGMAP_ENTRY
{
    UINT nMessage; // the message, WM_COMMAND, WM_NOTIFY, or WM_REFLECT_BASE plus one of those
    UINT nCode;    // the command or notification code
    // Message entries made by ON_MESSAGE and ON_WM_* leave both ids at 0; a range entry stores its
    // two ends, so ON_COMMAND_RANGE(100, 104, ...) keeps 100 and 104, five ids in all.
    UINT nID;      // the first control id of the entry
    UINT nLastID;  // the last control id of the entry
    // Cracks wParam and lParam for the handler and gives the message's answer; each ON_ macro
    // picks the thunk that fits its handler's signature.
    AFX_MSG_THUNK pfn;
};

// One map per class, built by BEGIN_MESSAGE_MAP and END_MESSAGE_MAP as a function-local static.
struct AFX_MSGMAP
{
    // Points at the base class's GetThisMessageMap, so the search from a class to its bases
    // follows these calls rather than a stored pointer.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The entry of a class's map for a message, searched from the class to its bases; null when
// none has one.
QX_EXPORT const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code,
                                                      UINT id);

namespace afxthunk {

// An unchecked downcast: it relies on the thunk being reached only through the map of T, so that
// target is a T or a class derived from it.
template <class T> T* Self(CCmdTarget* target)
{
    return static_cast<T*>(target);
}
// The words are read as signed, as with Win32's GET_X_LPARAM, so a low word of 0xFFFF gives x = -1
// rather than 65535.
inline CPoint Point(LPARAM lParam)
{
    return CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}
// Takes a window handle carried in either parameter: CtlColor passes its lParam straight in, and
// CaptureChanged converts its lParam to WPARAM first.
QX_EXPORT CWnd* Wnd(WPARAM or_lparam);
QX_EXPORT CDC* Dc(WPARAM wParam);
QX_EXPORT CScrollBar* ScrollBar(LPARAM lParam);

// The handler takes no arguments and the message always answers 0; handled stays TRUE. ON_COMMAND
// and ON_CONTROL use it, so their handlers cannot see the id or code.
template <class T, auto F> LRESULT Void(CCmdTarget* t, WPARAM, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)();
    return 0;
}
// The message always answers 0; only the handler's BOOL, stored in handled, carries meaning.
template <class T, auto F> LRESULT BoolReflect(CCmdTarget* t, WPARAM, LPARAM, BOOL& handled)
{
    handled = (Self<T>(t)->*F)();
    return 0;
}
// For ON_MESSAGE: both parameters go to the handler unchanged, and its LRESULT is the message's
// answer.
template <class T, auto F> LRESULT Lwl(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    return (Self<T>(t)->*F)(w, l);
}
// For ON_THREAD_MESSAGE: the same as Lwl, but the handler returns nothing and the answer is 0.
template <class T, auto F> LRESULT VoidWl(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(w, l);
    return 0;
}
// The handler gets the control id from the low word of wParam, so one handler can tell the ids of
// its range apart: wParam MAKEWPARAM(103, EN_CHANGE) gives 103.
template <class T, auto F> LRESULT Range(CCmdTarget* t, WPARAM w, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)(UINT(LOWORD(w)));
    return 0;
}
// lParam is the sender's NMHDR. The result starts at 0 and the handler may set it through the
// pointer; it becomes the message's answer, and handled stays TRUE.
template <class T, auto F> LRESULT Notify(CCmdTarget* t, WPARAM, LPARAM l, BOOL&)
{
    LRESULT result = 0;
    (Self<T>(t)->*F)(reinterpret_cast<NMHDR*>(l), &result);
    return result;
}
// Like Notify, but the handler's BOOL goes to handled, so a reflected notification can be declined
// while the result is still returned.
template <class T, auto F> LRESULT NotifyEx(CCmdTarget* t, WPARAM, LPARAM l, BOOL& handled)
{
    LRESULT result = 0;
    handled = (Self<T>(t)->*F)(reinterpret_cast<NMHDR*>(l), &result);
    return result;
}
// lParam is the CREATESTRUCT; the handler's return value becomes the message's answer.
template <class T, auto F> LRESULT Create(CCmdTarget* t, WPARAM, LPARAM l, BOOL&)
{
    return (Self<T>(t)->*F)(reinterpret_cast<LPCREATESTRUCT>(l));
}
// The same shape as Void: no arguments, and the answer is always 0.
template <class T, auto F> LRESULT Destroy(CCmdTarget* t, WPARAM, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)();
    return 0;
}
// The same shape as Void: no arguments, and the answer is always 0.
template <class T, auto F> LRESULT NcDestroy(CCmdTarget* t, WPARAM, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)();
    return 0;
}
// The same shape as Void: no arguments, and the answer is always 0.
template <class T, auto F> LRESULT Close(CCmdTarget* t, WPARAM, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)();
    return 0;
}
// The same shape as Void: no arguments, and the answer is always 0.
template <class T, auto F> LRESULT Paint(CCmdTarget* t, WPARAM, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)();
    return 0;
}
// wParam carries the device context's handle, which Dc wraps; the handler's BOOL is the answer.
template <class T, auto F> LRESULT EraseBkgnd(CCmdTarget* t, WPARAM w, LPARAM, BOOL&)
{
    return (Self<T>(t)->*F)(Dc(w));
}
// wParam is the kind of sizing; lParam holds the width in its low word and the height in its high
// word, each signed, so 0x00C80140 gives width 320 and height 200.
template <class T, auto F> LRESULT Size(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(UINT(w), int(SHORT(LOWORD(l))), int(SHORT(HIWORD(l))));
    return 0;
}
// x comes from the low word and y from the high word, each signed, so a low word of 0xFFF6 gives x
// = -10.
template <class T, auto F> LRESULT Move(CCmdTarget* t, WPARAM, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(int(SHORT(LOWORD(l))), int(SHORT(HIWORD(l))));
    return 0;
}
// wParam is the timer's id, passed whole as UINT_PTR.
template <class T, auto F> LRESULT Timer(CCmdTarget* t, WPARAM w, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)(UINT_PTR(w));
    return 0;
}
// M is the message the entry was made for, fixed at compile time because ON_WM_CTLCOLOR makes one
// entry per message. WM_CTLCOLORSTATIC thus gives 6, CTLCOLOR_STATIC. lParam is the control's
// handle, and the returned brush handle is the answer.
template <class T, auto F, UINT M> LRESULT CtlColor(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    return LRESULT((Self<T>(t)->*F)(Dc(w), Wnd(l), M - WM_CTLCOLORMSGBOX));
}
// The handler gets lParam as a UINT, exactly as the sender passed it; the brush handle itself is
// the answer.
template <class T, auto F> LRESULT CtlColorReflect(CCmdTarget* t, WPARAM w, LPARAM l, BOOL& handled)
{
    HBRUSH brush = (Self<T>(t)->*F)(Dc(w), UINT(l));
    handled = brush != nullptr;
    return LRESULT(brush);
}
// wParam is the window under the cursor, the low word of lParam the hit-test code, and the high
// word the mouse message; the handler's BOOL is the answer.
template <class T, auto F> LRESULT SetCursor(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    return (Self<T>(t)->*F)(Wnd(w), LOWORD(l), HIWORD(l));
}
// The handler edits the MINMAXINFO in place through the lParam pointer; the answer is always 0.
template <class T, auto F> LRESULT GetMinMaxInfo(CCmdTarget* t, WPARAM, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(reinterpret_cast<MINMAXINFO*>(l));
    return 0;
}
// wParam carries the key and button flags, and lParam the point, cracked by Point.
template <class T, auto F> LRESULT Mouse(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(UINT(w), Point(l));
    return 0;
}
// The low word of wParam is the key flags and the high word the signed wheel delta, so 0xFF88
// gives -120. The point is cracked as for Mouse, and the handler's result is the answer.
template <class T, auto F> LRESULT MouseWheel(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    return (Self<T>(t)->*F)(LOWORD(w), SHORT(HIWORD(w)), Point(l));
}
// Shared by key and character messages. wParam is the key or character; the low word of lParam is
// the repeat count, and the high word holds the remaining keystroke bits for the handler to pick
// apart.
template <class T, auto F> LRESULT Key(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(UINT(w), UINT(LOWORD(l)), UINT(HIWORD(l)));
    return 0;
}
// wParam names the other window of the focus change.
template <class T, auto F> LRESULT Focus(CCmdTarget* t, WPARAM w, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)(Wnd(w));
    return 0;
}
// The low word of wParam is the scroll code and the high word the position, read as signed; lParam
// is the scroll bar control's handle, wrapped by ScrollBar.
template <class T, auto F> LRESULT Scroll(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(UINT(LOWORD(w)), UINT(SHORT(HIWORD(w))), ScrollBar(l));
    return 0;
}
// Always answers TRUE, telling the sender the item was drawn. wParam is the control id, and lParam
// the DRAWITEMSTRUCT.
template <class T, auto F> LRESULT DrawItem(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(int(w), reinterpret_cast<LPDRAWITEMSTRUCT>(l));
    return TRUE;
}
// Always answers TRUE. The handler fills the MEASUREITEMSTRUCT in place.
template <class T, auto F> LRESULT MeasureItem(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(int(w), reinterpret_cast<LPMEASUREITEMSTRUCT>(l));
    return TRUE;
}
// wParam is the window clicked. lParam is the point; both words 0xFFFF become (-1, -1) through
// Point's signed reading.
template <class T, auto F> LRESULT ContextMenu(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(Wnd(w), Point(l));
    return 0;
}
// wParam says whether the window is being shown, and lParam gives the status, passed whole.
template <class T, auto F> LRESULT ShowWindow(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(BOOL(w), UINT(l));
    return 0;
}
// wParam says whether the window is now enabled.
template <class T, auto F> LRESULT Enable(CCmdTarget* t, WPARAM w, LPARAM, BOOL&)
{
    (Self<T>(t)->*F)(BOOL(w));
    return 0;
}
// The handler takes no arguments, and its return value is the answer.
template <class T, auto F> LRESULT GetDlgCode(CCmdTarget* t, WPARAM, LPARAM, BOOL&)
{
    return (Self<T>(t)->*F)();
}
// wParam is the top-level window, the low word of lParam the hit-test code, and the high word the
// mouse message; the handler's return value is the answer.
template <class T, auto F> LRESULT MouseActivate(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    return (Self<T>(t)->*F)(Wnd(w), LOWORD(l), HIWORD(l));
}
// The handler's arguments come in this order: the state from the low word of wParam, the other
// window from lParam, then the high word of wParam.
template <class T, auto F> LRESULT Activate(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(LOWORD(w), Wnd(l), HIWORD(w));
    return 0;
}
// wParam is the command, passed as UINT; lParam is passed whole, with no point cracked from it.
template <class T, auto F> LRESULT SysCommand(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(UINT(w), l);
    return 0;
}
// wParam is passed whole, so the handler must split its words itself.
template <class T, auto F> LRESULT ParentNotify(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(UINT(w), l);
    return 0;
}
// lParam names the window that takes the capture; it is converted to WPARAM only because Wnd takes
// that type.
template <class T, auto F> LRESULT CaptureChanged(CCmdTarget* t, WPARAM, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(Wnd(WPARAM(l)));
    return 0;
}
// wParam is the font handle, and lParam the redraw flag.
template <class T, auto F> LRESULT SetFont(CCmdTarget* t, WPARAM w, LPARAM l, BOOL&)
{
    (Self<T>(t)->*F)(reinterpret_cast<HFONT>(w), BOOL(l));
    return 0;
}

} // namespace afxthunk

// ---- Declaring and defining a map --------------------------------------------------------

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

// Defines GetMessageMap and GetThisMessageMap, and opens the static entry array. The ThisClass and
// TheBaseClass typedefs are what the ON_ macros and END_MESSAGE_MAP refer to, so entries must
// stand between this macro and END_MESSAGE_MAP. The static_assert fails unless the class is
// complete.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                        \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                          \
    {                                                                                                        \
        typedef theClass ThisClass;                                                                          \
        typedef baseClass TheBaseClass;                                                                      \
        static_assert(sizeof(ThisClass) > 0);                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Ends the array with the zero entry and builds the map once, on the first call. Its base link is
// TheBaseClass::GetThisMessageMap, so the named base class must have that function, for instance
// through DECLARE_MESSAGE_MAP.
#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        0, 0, 0, 0, nullptr                                                                                  \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// ---- Entries ------------------------------------------------------------------------------

#define ON_MESSAGE(message, memberFxn) {UINT(message), 0, 0, 0, &afxthunk::Lwl<ThisClass, memberFxn>},
// The handler receives both parameters and returns nothing.
#define ON_THREAD_MESSAGE(message, memberFxn)                                                                \
    {UINT(message), 0, 0, 0, &afxthunk::VoidWl<ThisClass, memberFxn>},
// Matches only plain commands (CN_COMMAND) whose id equals id, because nID and nLastID are both
// that id.
#define ON_COMMAND(id, memberFxn)                                                                            \
    {WM_COMMAND, CN_COMMAND, UINT(id), UINT(id), &afxthunk::Void<ThisClass, memberFxn>},
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                              \
    {WM_COMMAND, CN_COMMAND, UINT(id), UINT(idLast), &afxthunk::Range<ThisClass, memberFxn>},
// Like ON_COMMAND, but for a control's notification code carried by WM_COMMAND.
#define ON_CONTROL(code, id, memberFxn)                                                                      \
    {WM_COMMAND, UINT(code), UINT(id), UINT(id), &afxthunk::Void<ThisClass, memberFxn>},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                                        \
    {WM_COMMAND, UINT(code), UINT(id), UINT(idLast), &afxthunk::Range<ThisClass, memberFxn>},
#define ON_NOTIFY(code, id, memberFxn)                                                                       \
    {WM_NOTIFY, UINT(code), UINT(id), UINT(id), &afxthunk::Notify<ThisClass, memberFxn>},
// Reflected entries keep both ids at 0 because the control handles what was sent about itself. The
// message is WM_REFLECT_BASE plus the original, so WM_COMMAND, 0x0111, becomes 0xBD11.
#define ON_CONTROL_REFLECT(code, memberFxn)                                                                  \
    {WM_REFLECT_BASE + WM_COMMAND, UINT(code), 0, 0, &afxthunk::Void<ThisClass, memberFxn>},
#define ON_CONTROL_REFLECT_EX(code, memberFxn)                                                               \
    {WM_REFLECT_BASE + WM_COMMAND, UINT(code), 0, 0, &afxthunk::BoolReflect<ThisClass, memberFxn>},
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                                   \
    {WM_REFLECT_BASE + WM_NOTIFY, UINT(code), 0, 0, &afxthunk::Notify<ThisClass, memberFxn>},
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)                                                                \
    {WM_REFLECT_BASE + WM_NOTIFY, UINT(code), 0, 0, &afxthunk::NotifyEx<ThisClass, memberFxn>},
// The handler name is fixed: the class must declare CtlColor(CDC*, UINT) returning HBRUSH. The
// message is WM_REFLECT_BASE plus the old WM_CTLCOLOR, giving 0xBC19.
#define ON_WM_CTLCOLOR_REFLECT()                                                                             \
    {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, &afxthunk::CtlColorReflect<ThisClass, &ThisClass::CtlColor>},

// Each notification shorthand expands to ON_CONTROL with its code, making one entry for a single
// id.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)

// Every ON_WM_ macro names a fixed member: the class must declare that exact handler, for instance
// OnCreate(LPCREATESTRUCT), or the entry does not compile.
#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, &afxthunk::Create<ThisClass, &ThisClass::OnCreate>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, &afxthunk::Destroy<ThisClass, &ThisClass::OnDestroy>},
#define ON_WM_NCDESTROY() {WM_NCDESTROY, 0, 0, 0, &afxthunk::NcDestroy<ThisClass, &ThisClass::OnNcDestroy>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, &afxthunk::Close<ThisClass, &ThisClass::OnClose>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, &afxthunk::Paint<ThisClass, &ThisClass::OnPaint>},
#define ON_WM_ERASEBKGND()                                                                                   \
    {WM_ERASEBKGND, 0, 0, 0, &afxthunk::EraseBkgnd<ThisClass, &ThisClass::OnEraseBkgnd>},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, &afxthunk::Size<ThisClass, &ThisClass::OnSize>},
#define ON_WM_MOVE() {WM_MOVE, 0, 0, 0, &afxthunk::Move<ThisClass, &ThisClass::OnMove>},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, &afxthunk::Timer<ThisClass, &ThisClass::OnTimer>},
// Expands to seven entries, one per WM_CTLCOLOR* message, each instantiating CtlColor with its own
// message so that one OnCtlColor learns which kind of control asks.
#define ON_WM_CTLCOLOR()                                                                                     \
    {WM_CTLCOLORMSGBOX, 0, 0, 0, &afxthunk::CtlColor<ThisClass, &ThisClass::OnCtlColor, WM_CTLCOLORMSGBOX>}, \
        {WM_CTLCOLOREDIT, 0, 0, 0, &afxthunk::CtlColor<ThisClass, &ThisClass::OnCtlColor, WM_CTLCOLOREDIT>}, \
        {WM_CTLCOLORLISTBOX, 0, 0, 0,                                                                        \
         &afxthunk::CtlColor<ThisClass, &ThisClass::OnCtlColor, WM_CTLCOLORLISTBOX>},                        \
        {WM_CTLCOLORBTN, 0, 0, 0, &afxthunk::CtlColor<ThisClass, &ThisClass::OnCtlColor, WM_CTLCOLORBTN>},   \
        {WM_CTLCOLORDLG, 0, 0, 0, &afxthunk::CtlColor<ThisClass, &ThisClass::OnCtlColor, WM_CTLCOLORDLG>},   \
        {WM_CTLCOLORSCROLLBAR, 0, 0, 0,                                                                      \
         &afxthunk::CtlColor<ThisClass, &ThisClass::OnCtlColor, WM_CTLCOLORSCROLLBAR>},                      \
        {WM_CTLCOLORSTATIC, 0, 0, 0,                                                                         \
         &afxthunk::CtlColor<ThisClass, &ThisClass::OnCtlColor, WM_CTLCOLORSTATIC>},
// The handler must be OnSetCursor, taking a window and two words and returning a BOOL.
#define ON_WM_SETCURSOR() {WM_SETCURSOR, 0, 0, 0, &afxthunk::SetCursor<ThisClass, &ThisClass::OnSetCursor>},
#define ON_WM_GETMINMAXINFO()                                                                                \
    {WM_GETMINMAXINFO, 0, 0, 0, &afxthunk::GetMinMaxInfo<ThisClass, &ThisClass::OnGetMinMaxInfo>},
// The mouse-button macros share the Mouse thunk and differ only in message and handler name.
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, 0, 0, &afxthunk::Mouse<ThisClass, &ThisClass::OnLButtonDown>},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, 0, 0, &afxthunk::Mouse<ThisClass, &ThisClass::OnLButtonUp>},
#define ON_WM_LBUTTONDBLCLK()                                                                                \
    {WM_LBUTTONDBLCLK, 0, 0, 0, &afxthunk::Mouse<ThisClass, &ThisClass::OnLButtonDblClk>},
#define ON_WM_RBUTTONDOWN() {WM_RBUTTONDOWN, 0, 0, 0, &afxthunk::Mouse<ThisClass, &ThisClass::OnRButtonDown>},
#define ON_WM_RBUTTONUP() {WM_RBUTTONUP, 0, 0, 0, &afxthunk::Mouse<ThisClass, &ThisClass::OnRButtonUp>},
#define ON_WM_RBUTTONDBLCLK()                                                                                \
    {WM_RBUTTONDBLCLK, 0, 0, 0, &afxthunk::Mouse<ThisClass, &ThisClass::OnRButtonDblClk>},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, 0, 0, &afxthunk::Mouse<ThisClass, &ThisClass::OnMouseMove>},
#define ON_WM_MOUSEWHEEL()                                                                                   \
    {WM_MOUSEWHEEL, 0, 0, 0, &afxthunk::MouseWheel<ThisClass, &ThisClass::OnMouseWheel>},
// The key and character macros share the Key thunk, so OnChar and OnKeyDown take the same three
// UINTs.
#define ON_WM_KEYDOWN() {WM_KEYDOWN, 0, 0, 0, &afxthunk::Key<ThisClass, &ThisClass::OnKeyDown>},
#define ON_WM_KEYUP() {WM_KEYUP, 0, 0, 0, &afxthunk::Key<ThisClass, &ThisClass::OnKeyUp>},
#define ON_WM_CHAR() {WM_CHAR, 0, 0, 0, &afxthunk::Key<ThisClass, &ThisClass::OnChar>},
#define ON_WM_SYSCHAR() {WM_SYSCHAR, 0, 0, 0, &afxthunk::Key<ThisClass, &ThisClass::OnSysChar>},
#define ON_WM_SYSKEYDOWN() {WM_SYSKEYDOWN, 0, 0, 0, &afxthunk::Key<ThisClass, &ThisClass::OnSysKeyDown>},
#define ON_WM_SETFOCUS() {WM_SETFOCUS, 0, 0, 0, &afxthunk::Focus<ThisClass, &ThisClass::OnSetFocus>},
#define ON_WM_KILLFOCUS() {WM_KILLFOCUS, 0, 0, 0, &afxthunk::Focus<ThisClass, &ThisClass::OnKillFocus>},
// Both scroll directions share the Scroll thunk.
#define ON_WM_HSCROLL() {WM_HSCROLL, 0, 0, 0, &afxthunk::Scroll<ThisClass, &ThisClass::OnHScroll>},
#define ON_WM_VSCROLL() {WM_VSCROLL, 0, 0, 0, &afxthunk::Scroll<ThisClass, &ThisClass::OnVScroll>},
#define ON_WM_DRAWITEM() {WM_DRAWITEM, 0, 0, 0, &afxthunk::DrawItem<ThisClass, &ThisClass::OnDrawItem>},
#define ON_WM_MEASUREITEM()                                                                                  \
    {WM_MEASUREITEM, 0, 0, 0, &afxthunk::MeasureItem<ThisClass, &ThisClass::OnMeasureItem>},
#define ON_WM_CONTEXTMENU()                                                                                  \
    {WM_CONTEXTMENU, 0, 0, 0, &afxthunk::ContextMenu<ThisClass, &ThisClass::OnContextMenu>},
#define ON_WM_SHOWWINDOW()                                                                                   \
    {WM_SHOWWINDOW, 0, 0, 0, &afxthunk::ShowWindow<ThisClass, &ThisClass::OnShowWindow>},
#define ON_WM_ENABLE() {WM_ENABLE, 0, 0, 0, &afxthunk::Enable<ThisClass, &ThisClass::OnEnable>},
#define ON_WM_GETDLGCODE()                                                                                   \
    {WM_GETDLGCODE, 0, 0, 0, &afxthunk::GetDlgCode<ThisClass, &ThisClass::OnGetDlgCode>},
#define ON_WM_MOUSEACTIVATE()                                                                                \
    {WM_MOUSEACTIVATE, 0, 0, 0, &afxthunk::MouseActivate<ThisClass, &ThisClass::OnMouseActivate>},
#define ON_WM_ACTIVATE() {WM_ACTIVATE, 0, 0, 0, &afxthunk::Activate<ThisClass, &ThisClass::OnActivate>},
#define ON_WM_SYSCOMMAND()                                                                                   \
    {WM_SYSCOMMAND, 0, 0, 0, &afxthunk::SysCommand<ThisClass, &ThisClass::OnSysCommand>},
#define ON_WM_PARENTNOTIFY()                                                                                 \
    {WM_PARENTNOTIFY, 0, 0, 0, &afxthunk::ParentNotify<ThisClass, &ThisClass::OnParentNotify>},
#define ON_WM_CAPTURECHANGED()                                                                               \
    {WM_CAPTURECHANGED, 0, 0, 0, &afxthunk::CaptureChanged<ThisClass, &ThisClass::OnCaptureChanged>},

#endif
