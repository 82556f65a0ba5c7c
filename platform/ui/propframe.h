// The property frame: a modal dialog that shows property pages (created by class id through the
// component layer) in tabs, for the objects it is given. OK applies every changed page and
// closes (a page that does not apply keeps the frame open on it), Apply applies and stays, Cancel
// closes and drops what was not applied. Help (IDHELP, offered when the shown page names a help
// file or context) asks the shown page's help; a page that leaves it to the frame gets the
// application's help (WinHelpA) at its help file and context. The dialog goes through the modal
// hook with its caption.
#ifndef QX_UI_PROPFRAME_H
#define QX_UI_PROPFRAME_H

#include "ui/olepropage.h"

// Pages a frame shows at most (an object decides how many it asks for).
constexpr ULONG kMaxFramePages = 64;
// The frame's tab control and its Apply button (its Help button is IDHELP).
constexpr int kPropFrameTabId = 0x3020;
constexpr int kPropFrameApplyId = 0x3021;

// Shows the frame at (x, y) of owner's client area, titled "<caption> Properties". S_OK when the
// frame was shown (whatever the user did), E_INVALIDARG for no object or page, a null list or more
// than kMaxFramePages pages, E_FAIL when no page could be created. A page that cannot be created
// or refuses the objects is left out (traced).
QX_EXPORT HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                                         IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale,
                                         DWORD reserved, LPVOID reserved2);

#endif
