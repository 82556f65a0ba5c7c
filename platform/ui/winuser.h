/* The window layer's Win32 calls: window classes and windows, the message queue of each
 * thread, sending and posting, timers, focus and capture, painting, dialogs and message
 * boxes. Names, signatures and values are Win32's, so that a plain Win32-style program
 * (its own window procedure and message loop) runs on this layer unchanged.
 *
 * Text: the A forms take and give UTF-8, the W forms UTF-16 (WCHAR = char16_t). */
#ifndef QX_UI_WINUSER_H
#define QX_UI_WINUSER_H

#include "base/lasterror.h"
#include "base/trace.h"
#include "base/windefs.h"
#include "base/winerror.h"
#include "base/wintypes.h"

/* Error codes of the window calls (the thread's last error). */
#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_INDEX 1413L
/* The guard tests only ERROR_INVALID_WINDOW_HANDLE, so this whole set of codes is defined here
   only when an earlier header has not already defined that one code. */
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_INVALID_CURSOR_HANDLE 1402L
#define ERROR_INVALID_ACCEL_HANDLE 1403L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

/* ---- Procedures and records ---------------------------------------------------------- */

typedef int* LPINT;
/* Type of the out-parameter through which SendMessageTimeoutA hands back the procedure's result. */
typedef DWORD_PTR* PDWORD_PTR;

/* Every window procedure has this shape. DefWindowProc and CallWindowProc share it, so a procedure
   read back through GWLP_WNDPROC can be chained to with CallWindowProc. */
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
/* Under Win32's dialog convention, a DLGPROC returns nonzero when it handled the message and
   places any real result at DWLP_MSGRESULT. */
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
/* Under Win32, returning FALSE stops EnumChildWindows or EnumThreadWindows early, and the LPARAM
   is handed through unchanged on every call. */
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);

/* Filled by GetMessage or PeekMessage and then passed, in that order, to TranslateMessage and
   DispatchMessage. time and pt are what GetMessageTime and GetMessagePos report for the message
   last retrieved. */
typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

/* The A and W class records differ only in their two string fields, which are UTF-8 here and
   UTF-16 in the W form. */
typedef struct tagWNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    /* Extra bytes kept per class and per window. Win32 reaches them through non-negative byte
       offsets passed as the index of Get/SetWindowLong, which is why the GWL* indexes are
       negative. */
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;
/* Unsuffixed names are unconditional aliases of the A forms, so code written without a suffix
   always works in UTF-8. */
typedef WNDCLASSA WNDCLASS;

/* lParam of WM_NCCREATE and WM_CREATE points to this record, and lpCreateParams carries
   CreateWindowEx's last argument. */
typedef struct tagCREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    /* The fields run cy, cx, y, x, the reverse of CreateWindowEx's argument order, because this is
       Win32's layout. Reordering them would move the offsets that Win32-style code reads. */
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;
typedef struct tagCREATESTRUCTW
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
typedef CREATESTRUCTA CREATESTRUCT;
typedef LPCREATESTRUCTA LPCREATESTRUCT;

/* lParam of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED points here. flags holds SWP_* bits
   saying which of the other fields apply. */
typedef struct tagWINDOWPOS
{
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

/* Sent with WM_STYLECHANGING and WM_STYLECHANGED. Their wParam is GWL_STYLE or GWL_EXSTYLE and
   says which style word these two values describe. */
typedef struct tagSTYLESTRUCT
{
    DWORD styleOld;
    DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

typedef struct tagMINMAXINFO
{
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

/* BeginPaint fills this record and EndPaint takes the same record back. rcPaint bounds the area to
   redraw; the 32 reserved bytes keep Win32's size. */
typedef struct tagPAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

/* cbSize must be set to sizeof(SCROLLINFO). fMask, made of SIF_* bits, chooses which of the
   remaining fields are read or written. */
typedef struct tagSCROLLINFO
{
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

/* Header at the start of the record that lParam points to for WM_NOTIFY. code tells the receiver
   how to read the rest of that record. */
typedef struct tagNMHDR
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

typedef struct tagDRAWITEMSTRUCT
{
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

typedef struct tagMEASUREITEMSTRUCT
{
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

/* fVirt holds F* bits. With FVIRTKEY set, key is a VK_* code; otherwise it is a character code. */
typedef struct tagACCEL
{
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;

/* ---- Messages --------------------------------------------------------------------------- */

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NEXTDLGCTL 0x0028
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_GETDLGCODE 0x0087
/* The FIRST/LAST pairs bound ranges for GetMessage and PeekMessage filters. For example, filterMin
   WM_KEYFIRST (0x0100) and filterMax WM_KEYLAST (0x0109) retrieve only keyboard messages. */
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
/* The mouse range runs 0x0200..0x020A, so a filter of WM_MOUSEFIRST..WM_MOUSELAST also takes in
   WM_MOUSEWHEEL. */
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CAPTURECHANGED 0x0215
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
/* Messages private to one window class start at WM_USER (0x0400). Dialogs already use 0x0400 and
   0x0401 for DM_GETDEFID and DM_SETDEFID, so WM_APP (0x8000) or RegisterWindowMessageA gives
   numbers that cannot clash. */
#define WM_USER 0x0400
#define WM_APP 0x8000

/* ---- Styles ---------------------------------------------------------------------------- */

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
/* WS_CAPTION is WS_BORDER | WS_DLGFRAME: 0x00800000 | 0x00400000 = 0x00C00000. */
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
/* WS_GROUP shares 0x00020000 with WS_MINIMIZEBOX, and WS_TABSTOP shares 0x00010000 with
   WS_MAXIMIZEBOX. Win32 reads these bits as group and tab stop on dialog controls, and as caption
   boxes on windows that have a caption. */
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
/* Worked value: 0x00C00000 | 0x00080000 | 0x00040000 | 0x00020000 | 0x00010000 = 0x00CF0000. */
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
/* Worked value: 0x80000000 | 0x00800000 | 0x00080000 = 0x80880000. */
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

/* Extended styles go in CreateWindowEx's exStyle argument and in GWL_EXSTYLE. They are a separate
   word from the WS_* style. */
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

/* The bit pattern 0x80000000 as an int, which is INT_MIN on two's-complement targets. Win32 reads
   it in x or width as a request for a default position or size. */
#define CW_USEDEFAULT ((int)0x80000000)
/* The intptr_t cast sign-extends, so -3 becomes a pointer-sized value with every high bit set.
   Values 0 and -1 to -3 mean different things depending on the argument: 0 as a parent means the
   desktop, while 0 as SetWindowPos's insertAfter means the top of the z order. */
#define HWND_MESSAGE ((HWND)(intptr_t)-3)
#define HWND_DESKTOP ((HWND)0)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
/* As the window argument of SendMessage or PostMessage, Win32 delivers the message to every
   top-level window. */
#define HWND_BROADCAST ((HWND)0xffff)

/* ShowWindow */
#define SW_HIDE 0
/* ShowWindow commands. SW_NORMAL and SW_MAXIMIZE are other names for 1 and 3. */
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

/* SetWindowPos */
#define SWP_NOSIZE 0x0001
/* Flags combine with OR. For example, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED =
   0x0027 only re-evaluates the frame after a style change. */
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

/* GetWindow */
#define GW_HWNDFIRST 0
/* GW_* are GetWindow commands and GA_* are GetAncestor flags, numbered separately. GA_PARENT (1)
   equals GW_HWNDLAST (1), so the two sets must not be mixed. */
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

/* Window longs */
#define GWL_STYLE (-16)
/* The named indexes are negative so they cannot collide with the non-negative byte offsets into a
   window's extra bytes. */
#define GWL_EXSTYLE (-20)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA
/* The DWLP_* offsets are fixed 8 bytes apart (0, 8, 16), which is one pointer-sized slot each on a
   64-bit target. */
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16

/* PeekMessage, queue status and message-aware waits */
#define PM_NOREMOVE 0x0000
/* PM_NOREMOVE (0) leaves the message queued. The queue-type bits below may be ORed into the same
   removeFlags argument. */
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
/* QS_* bits describe message kinds in the queue, for GetQueueStatus and for wake masks. */
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
/* Worked values: QS_INPUT is 0x06 | 0x01 = 0x07, so QS_ALLEVENTS = 0x07 | 0x08 | 0x10 | 0x20 |
   0x80 = 0xBF. QS_ALLINPUT adds QS_SENDMESSAGE (0x40) to give 0xFF. */
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
/* The PM_QS_* forms shift the queue bits into PeekMessage's high word. For example, PM_QS_INPUT =
   0x07 << 16 = 0x00070000, and PM_QS_POSTMESSAGE = 0x98 << 16 = 0x00980000. */
#define PM_QS_INPUT (QS_INPUT << 16)
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_HOTKEY | QS_TIMER) << 16)
#define PM_QS_PAINT (QS_PAINT << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)
/* Flags for MsgWaitForMultipleObjectsEx. MWMO_WAITALL takes the place of the waitAll argument of
   the shorter form. */
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002

/* Win32's bounds for SetTimer's elapse, in milliseconds: from 10 up to 2147483647. */
#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

/* WM_SIZE */
#define SIZE_RESTORED 0
/* With WM_SIZE, wParam holds one of these values. lParam's low word holds the new client width and
   its high word the new client height. */
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

/* WM_ACTIVATE, WM_MOUSEACTIVATE */
#define WA_INACTIVE 0
/* WA_* arrive in the low word of WM_ACTIVATE's wParam. MA_* are what a procedure returns for
   WM_MOUSEACTIVATE. */
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define MA_ACTIVATE 1
#define MA_NOACTIVATE 3

/* WM_NCHITTEST */
#define HTERROR (-2)
/* LRESULT is signed, so the negative hit-test results -1 and -2 round-trip through a window
   procedure's return value. */
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTBORDER 18
#define HTCLOSE 20

/* Mouse key flags */
#define MK_LBUTTON 0x0001
/* These bits combine in the wParam of mouse messages. For example, a left press with Shift held
   gives 0x0001 | 0x0004 = 0x0005. */
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

/* Virtual keys */
#define VK_LBUTTON 0x01
/* Letter and digit keys use their uppercase character code as the key value, for example 'A' =
   0x41 and '0' = 0x30. VK_MENU is the Alt key. */
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
/* The numpad and function keys run in unbroken sequences. VK_NUMPAD0 + 5 = 0x65 is the numpad 5
   key, and VK_F1 + 9 = 0x79 is VK_F10. */
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
/* The side-specific codes separate left and right. VK_SHIFT, VK_CONTROL and VK_MENU cover either
   side. */
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

/* WM_SYSCOMMAND */
#define SC_CLOSE 0xF060
/* Win32 uses the low four bits of WM_SYSCOMMAND's wParam itself, so callers compare (wParam &
   0xFFF0) against these values. */
#define SC_KEYMENU 0xF100

/* Scroll bars and scroll codes */
#define SB_HORZ 0
/* The bar argument of the scroll functions. SB_CTL addresses a window that is itself a scroll bar,
   and SB_BOTH only makes sense for ShowScrollBar and EnableScrollBar. */
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
/* Scroll codes arrive in the low word of WM_HSCROLL and WM_VSCROLL. The vertical and horizontal
   names share their values (LINEUP equals LINELEFT, which is 0), so one switch statement serves
   both bars. */
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
/* SIF_ALL = 0x01 | 0x02 | 0x04 | 0x10 = 0x17. It leaves out SIF_DISABLENOSCROLL (0x08), which
   changes behaviour rather than choosing a field. */
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define ESB_ENABLE_BOTH 0x0000
#define ESB_DISABLE_BOTH 0x0003

/* RedrawWindow */
#define RDW_INVALIDATE 0x0001
/* The flags come in opposing pairs, such as INVALIDATE/VALIDATE and ERASE/NOERASE. A typical
   forced repaint is RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW = 0x0105. */
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

/* Dialog codes (WM_GETDLGCODE) */
#define DLGC_WANTARROWS 0x0001
/* These are returned from WM_GETDLGCODE. DLGC_WANTALLKEYS and DLGC_WANTMESSAGE share 0x0004. */
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

/* Dialog styles and messages */
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
/* Worked value: DS_SETFONT | DS_FIXEDSYS = 0x40 | 0x08 = 0x48. */
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
/* When a default button exists, DM_GETDEFID's result has DC_HASDEFID in its high word and the
   button's id in its low word. */
#define DC_HASDEFID 0x534B
/* This is a UTF-8 string literal, so it can be passed directly as an A-form class name. */
#define WC_DIALOG "#32770"

/* Dialog item identifiers and results */
#define IDOK 1
/* The same numbers serve as control ids and as the results of MessageBox and EndDialog. For
   example, a button with id IDCANCEL reports 2. */
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

/* Message boxes */
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
/* The three masks split a type value into its parts. For MB_YESNO | MB_ICONQUESTION |
   MB_DEFBUTTON2 = 0x124, the buttons are 0x124 & 0x0F = 4, the icon is & 0xF0 = 0x20, and the
   default button is & 0xF00 = 0x100. */
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

/* Cursors (MAKEINTRESOURCE identifiers) */
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
/* Stock cursor ids for LoadCursorA with a null instance. IDI_APPLICATION reuses 32512, but cursors
   and icons are looked up by different calls, so the two do not clash. */
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)

/* Sounds */
#define MB_SIMPLEBEEP 0xFFFFFFFFu
#define SND_SYNC 0x0000
/* PlaySoundA flags. SND_ALIAS and SND_FILENAME choose how the sound string is read, and SND_ASYNC
   returns before playback ends. */
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_NOWAIT 0x00002000L
#define SND_ALIAS 0x00010000L
#define SND_FILENAME 0x00020000L

/* Menus */
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
/* Decides whether a menu call's position or item argument is a zero-based index or a command id. */
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_OWNERDRAW 0x00000100L
/* TPM_RETURNCMD makes TrackPopupMenu return the chosen command id (0 when nothing is picked)
   instead of posting WM_COMMAND. TPM_NONOTIFY holds back the menu notifications. */
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

/* Accelerators */
#define FVIRTKEY 0x01
/* These bits combine in ACCEL.fVirt. For example, Ctrl+Shift on a virtual key is FVIRTKEY | FSHIFT
   | FCONTROL = 0x0D. */
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

/* Shell */
#define SE_ERR_FNF 2
/* All of these are at most 32. ShellExecuteA returns them cast to HINSTANCE, and callers tell
   failure apart by comparing the returned value with 32. */
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

/* One wheel notch. The signed high word of WM_MOUSEWHEEL's wParam is a multiple of it, so 240 /
   WHEEL_DELTA = 2 notches away from the user and -120 is one notch toward the user. */
#define WHEEL_DELTA 120

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Classes and windows ---------------------------------------------------------------- */

QX_EXPORT ATOM RegisterClassA(const WNDCLASSA* wndClass);
/* Under Win32, a zero ATOM means failure and the reason is in the thread's last error. A name
   already registered gives ERROR_CLASS_ALREADY_EXISTS. */
QX_EXPORT ATOM RegisterClassW(const WNDCLASSW* wndClass);
/* A class is named by its name and its instance together. Win32 refuses to unregister a class that
   still has windows, with ERROR_CLASS_HAS_WINDOWS. */
QX_EXPORT BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
QX_EXPORT BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
QX_EXPORT BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wndClass);
/* size counts the terminator. The result is the number of units copied, without the terminator. */
QX_EXPORT int GetClassNameA(HWND window, LPSTR name, int size);
QX_EXPORT int GetClassNameW(HWND window, LPWSTR name, int size);

/* Under Win32, WM_NCCREATE and then WM_CREATE are sent before this returns. A FALSE from
   WM_NCCREATE or a -1 from WM_CREATE makes the call return NULL. For a child window, the menu
   argument carries the control id instead of a menu. */
QX_EXPORT HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                               int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                               LPVOID param);
QX_EXPORT HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                               int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                               LPVOID param);
/* Each macro argument appears exactly once in the expansion, so side effects in the arguments
   happen once. */
#define CreateWindowA(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExA(0, c, n, s, x, y, w, h, p, m, i, l)
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, l)
/* Under Win32, this sends WM_DESTROY and finally WM_NCDESTROY. After that the handle is stale and
   IsWindow returns FALSE for it. */
QX_EXPORT BOOL DestroyWindow(HWND window);
QX_EXPORT BOOL IsWindow(HWND window);
/* Window procedures hand every message they do not handle to this call; for example, its WM_CLOSE
   handling destroys the window. */
QX_EXPORT LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QX_EXPORT LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define DefWindowProc DefWindowProcA
/* Used after subclassing: SetWindowLongPtr with GWLP_WNDPROC returns the old procedure, and the
   new one forwards messages to it through this call. */
QX_EXPORT LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QX_EXPORT LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

QX_EXPORT LONG_PTR GetWindowLongPtrA(HWND window, int index);
QX_EXPORT LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
QX_EXPORT LONG_PTR GetWindowLongPtrW(HWND window, int index);
QX_EXPORT LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
/* Returns only a 32-bit LONG, so pointer-valued indexes such as GWLP_WNDPROC need the Ptr forms
   wherever pointers are wider than that. */
QX_EXPORT LONG GetWindowLongA(HWND window, int index);
QX_EXPORT LONG SetWindowLongA(HWND window, int index, LONG value);
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA

QX_EXPORT BOOL SetWindowTextA(HWND window, LPCSTR text);
QX_EXPORT BOOL SetWindowTextW(HWND window, LPCWSTR text);
/* size counts the terminator, and longer text is cut off. Size the buffer as GetWindowTextLength +
   1: a five-character title needs size 6, and the call returns 5. */
QX_EXPORT int GetWindowTextA(HWND window, LPSTR text, int size);
QX_EXPORT int GetWindowTextW(HWND window, LPWSTR text, int size);
QX_EXPORT int GetWindowTextLengthA(HWND window);
QX_EXPORT int GetWindowTextLengthW(HWND window);

/* Tree */
QX_EXPORT HWND GetParent(HWND window);
QX_EXPORT HWND SetParent(HWND child, HWND newParent);
/* GA_PARENT gives only the parent. GA_ROOT follows parents up to the top-level window, and
   GA_ROOTOWNER also follows owners. */
QX_EXPORT HWND GetAncestor(HWND window, UINT flags);
/* To walk the children of a window, start with GW_CHILD, which gives the topmost child in z order,
   then repeat GW_HWNDNEXT until it returns NULL. */
QX_EXPORT HWND GetWindow(HWND window, UINT command);
QX_EXPORT HWND GetTopWindow(HWND window);
QX_EXPORT HWND GetDesktopWindow(void);
QX_EXPORT BOOL IsChild(HWND parent, HWND window);
/* Under Win32, this visits all descendants and not only direct children. */
QX_EXPORT BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
QX_EXPORT BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
QX_EXPORT HWND FindWindowA(LPCSTR className, LPCSTR windowName);
/* Finds a child by the id given as CreateWindowEx's menu argument and readable at GWLP_ID. Under
   Win32 a miss gives ERROR_CONTROL_ID_NOT_FOUND. */
QX_EXPORT HWND GetDlgItem(HWND dialog, int id);
QX_EXPORT int GetDlgCtrlID(HWND window);
QX_EXPORT DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

/* Show, enable, position */
QX_EXPORT BOOL ShowWindow(HWND window, int command);
QX_EXPORT BOOL IsWindowVisible(HWND window);
/* Under Win32, the return value is nonzero when the window was disabled before the call. */
QX_EXPORT BOOL EnableWindow(HWND window, BOOL enable);
QX_EXPORT BOOL IsWindowEnabled(HWND window);
QX_EXPORT BOOL IsIconic(HWND window);
QX_EXPORT BOOL IsZoomed(HWND window);
QX_EXPORT BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
/* insertAfter is ignored with SWP_NOZORDER, and cx and cy are ignored with SWP_NOSIZE. insertAfter
   may also be HWND_TOP, HWND_BOTTOM, HWND_TOPMOST or HWND_NOTOPMOST. */
QX_EXPORT BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
QX_EXPORT BOOL BringWindowToTop(HWND window);
/* GetWindowRect gives screen coordinates that include the frame. GetClientRect always starts at
   0,0, so its right and bottom are the client width and height. */
QX_EXPORT BOOL GetWindowRect(HWND window, LPRECT rect);
QX_EXPORT BOOL GetClientRect(HWND window, LPRECT rect);
QX_EXPORT BOOL ClientToScreen(HWND window, LPPOINT point);
QX_EXPORT BOOL ScreenToClient(HWND window, LPPOINT point);
/* A NULL from or to means screen coordinates. To map one RECT, pass it as 2 points. Under Win32
   the result packs the x offset in the low word and the y offset in the high word. */
QX_EXPORT int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
QX_EXPORT HWND WindowFromPoint(POINT point);
QX_EXPORT HWND ChildWindowFromPoint(HWND parent, POINT point);
QX_EXPORT BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
/* Each DeferWindowPos returns the handle to use in the next call, which may differ from the one
   passed in. Under Win32, a NULL return abandons the batch, and EndDeferWindowPos applies all the
   moves together. */
typedef struct QxDeferPos* HDWP;
QX_EXPORT HDWP BeginDeferWindowPos(int count);
QX_EXPORT HDWP DeferWindowPos(HDWP info, HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                              UINT flags);
QX_EXPORT BOOL EndDeferWindowPos(HDWP info);

/* Focus, activation, capture, keyboard */
QX_EXPORT HWND SetFocus(HWND window);
/* Focus belongs to the calling thread's queue. SetFocus returns the previous focus window, which
   receives WM_KILLFOCUS before the new one receives WM_SETFOCUS. */
QX_EXPORT HWND GetFocus(void);
QX_EXPORT HWND GetActiveWindow(void);
QX_EXPORT HWND SetActiveWindow(HWND window);
QX_EXPORT HWND GetForegroundWindow(void);
QX_EXPORT BOOL SetForegroundWindow(HWND window);
QX_EXPORT HWND GetCapture(void);
/* Returns the previous capture window. The window that loses capture receives WM_CAPTURECHANGED. */
QX_EXPORT HWND SetCapture(HWND window);
QX_EXPORT BOOL ReleaseCapture(void);
/* A negative result means the key was down when the last message was retrieved, and bit 0 is the
   toggle state; for example, test GetKeyState(VK_SHIFT) < 0. GetAsyncKeyState reads the key's
   state at the moment of the call instead. The keyboard state is a 256-byte array indexed by VK
   code, with 0x80 meaning down. */
QX_EXPORT SHORT GetKeyState(int virtualKey);
QX_EXPORT SHORT GetAsyncKeyState(int virtualKey);
QX_EXPORT BOOL GetKeyboardState(BYTE* state);
QX_EXPORT BOOL SetKeyboardState(const BYTE* state);
QX_EXPORT BOOL GetCursorPos(LPPOINT point);
QX_EXPORT BOOL SetCursorPos(int x, int y);

/* ---- Messages ---------------------------------------------------------------------------- */

QX_EXPORT LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Under Win32, a window on the calling thread has its procedure called directly. For another
   thread, the caller waits until that thread retrieves and handles the message. Either way the
   result is the procedure's LRESULT. */
QX_EXPORT LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Returns nonzero on success, with the procedure's result stored through result. A zero return
   means the call timed out or failed. The timeout is in milliseconds. */
QX_EXPORT LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                      UINT timeout, PDWORD_PTR result);
/* Waits like SendMessage only when the window belongs to the calling thread; otherwise it returns
   without waiting for the reply. */
QX_EXPORT BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Queues the message and returns at once. Under Win32 a full queue fails with
   ERROR_NOT_ENOUGH_QUOTA. */
QX_EXPORT BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QX_EXPORT BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* The message arrives with a NULL hwnd, so DispatchMessage has no procedure to call; the message
   loop itself must handle it. A thread without a queue gives ERROR_INVALID_THREAD_ID. */
QX_EXPORT BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
QX_EXPORT BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
/* Returns 0 for WM_QUIT and -1 on error, despite the BOOL type, so a loop of the form while
   (GetMessage(...)) keeps running on -1. A filter range of 0 to 0 takes every message. */
QX_EXPORT BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
QX_EXPORT BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
/* Returns at once, with FALSE when no matching message is queued. With PM_NOREMOVE the same
   message is returned again on the next call. */
QX_EXPORT BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
QX_EXPORT BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
/* Under Win32, posts WM_CHAR or WM_SYSCHAR for a key-down message and leaves msg unchanged, so it
   belongs before DispatchMessage in the message loop. */
QX_EXPORT BOOL TranslateMessage(const MSG* msg);
/* Calls the procedure of msg->hwnd and returns its result. Under Win32, a WM_TIMER carrying a
   TIMERPROC in lParam calls that procedure instead. */
QX_EXPORT LRESULT DispatchMessageA(const MSG* msg);
QX_EXPORT LRESULT DispatchMessageW(const MSG* msg);
/* The loop's GetMessage then returns 0, with exitCode in msg.wParam. */
QX_EXPORT void PostQuitMessage(int exitCode);
QX_EXPORT BOOL WaitMessage(void);
/* Under Win32, the high word gives the QS_* kinds now in the queue, and the low word gives those
   added since the last check. */
QX_EXPORT DWORD GetQueueStatus(UINT flags);
/* InSendMessage is TRUE while the current message was sent from another thread. ReplyMessage
   releases that sender early and returns TRUE only in that case. */
QX_EXPORT BOOL InSendMessage(void);
QX_EXPORT BOOL ReplyMessage(LRESULT result);
QX_EXPORT LONG GetMessageTime(void);
/* Packs x in the low word and y in the high word as signed shorts, so x = -5 reads back as 0xFFFB. */
QX_EXPORT DWORD GetMessagePos(void);
/* Under Win32, a return of WAIT_OBJECT_0 + count means queue input matching wakeMask arrived. For
   example, with two handles the value WAIT_OBJECT_0 + 2 means a message is waiting. count may be 0
   to wait on the queue alone. */
QX_EXPORT DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                          DWORD milliseconds, DWORD wakeMask);
QX_EXPORT DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                            DWORD wakeMask, DWORD flags);
/* Under Win32, the same name always yields the same message number, from 0xC000 to 0xFFFF. */
QX_EXPORT UINT RegisterWindowMessageA(LPCSTR name);
#define SendMessage SendMessageA
#define PostMessage PostMessageA
#define PostThreadMessage PostThreadMessageA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA

/* With a NULL window, the id argument is ignored and the returned value is the timer's id. With a
   window, reusing an id on that window replaces the existing timer. WM_TIMER is only produced when
   nothing else is queued. */
QX_EXPORT UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
/* For a timer made with a NULL window, id must be the value SetTimer returned. */
QX_EXPORT BOOL KillTimer(HWND window, UINT_PTR id);

/* ---- Painting ------------------------------------------------------------------------------ */

QX_EXPORT BOOL InvalidateRect(HWND window, LPCRECT rect, BOOL erase);
/* A NULL rectangle means the whole client area. erase asks for WM_ERASEBKGND when BeginPaint runs. */
QX_EXPORT BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
/* The validated area no longer causes WM_PAINT. NULL validates the whole client area. */
QX_EXPORT BOOL ValidateRect(HWND window, LPCRECT rect);
QX_EXPORT BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
/* Under Win32, this sends WM_PAINT directly, bypassing the queue, only when the update region is
   not empty. */
QX_EXPORT BOOL UpdateWindow(HWND window);
QX_EXPORT BOOL RedrawWindow(HWND window, LPCRECT rect, HRGN region, UINT flags);
/* Call BeginPaint and EndPaint as a pair inside WM_PAINT. BeginPaint validates the update region;
   without it, WM_PAINT keeps arriving as long as the region stays non-empty. */
QX_EXPORT HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
QX_EXPORT BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
/* Each GetDC or GetWindowDC needs a matching ReleaseDC. GetWindowDC also covers the frame. */
QX_EXPORT HDC GetDC(HWND window);
QX_EXPORT HDC GetWindowDC(HWND window);
QX_EXPORT int ReleaseDC(HWND window, HDC dc);
/* Positive dx moves the content right and positive dy moves it down. The uncovered strip is
   invalidated so it gets repainted. */
QX_EXPORT BOOL ScrollWindow(HWND window, int dx, int dy, LPCRECT scroll, LPCRECT clip);

/* Scroll bars of a window (WS_HSCROLL, WS_VSCROLL) */
QX_EXPORT int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
QX_EXPORT BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
/* Returns the previous position. */
QX_EXPORT int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
QX_EXPORT int GetScrollPos(HWND window, int bar);
QX_EXPORT BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
QX_EXPORT BOOL GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos);
QX_EXPORT BOOL ShowScrollBar(HWND window, int bar, BOOL show);
QX_EXPORT BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows);

/* ---- Dialogs -------------------------------------------------------------------------------- */

QX_EXPORT LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
/* The dialog is not destroyed at once. Under Win32, its modal loop ends after the current message
   and the creating call returns result. */
QX_EXPORT BOOL EndDialog(HWND dialog, INT_PTR result);
/* When this returns TRUE, the message was used for dialog keys (Tab, arrows, Enter, Escape), and
   TranslateMessage and DispatchMessage must be skipped for it. */
QX_EXPORT BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
#define IsDialogMessage IsDialogMessageA
/* GetNextDlgTabItem steps through controls that have WS_TABSTOP. GetNextDlgGroupItem stays within
   the group that WS_GROUP controls delimit. */
QX_EXPORT HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
QX_EXPORT HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
/* Under Win32, x is scaled by baseX / 4 and y by baseY / 8. With base units 8 by 16, a rectangle
   100 by 50 dialog units becomes 200 by 100 pixels. */
QX_EXPORT BOOL MapDialogRect(HWND dialog, LPRECT rect);
QX_EXPORT LONG GetDialogBaseUnits(void);
QX_EXPORT LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
QX_EXPORT BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
QX_EXPORT UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
QX_EXPORT BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
/* translated is set FALSE when the text is not a number or does not fit, and the call then returns
   0. */
QX_EXPORT UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
QX_EXPORT BOOL CheckDlgButton(HWND dialog, int id, UINT check);
QX_EXPORT UINT IsDlgButtonChecked(HWND dialog, int id);
/* Checks button check and unchecks every other button whose id lies between first and last. */
QX_EXPORT BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
#define SendDlgItemMessage SendDlgItemMessageA
#define SetDlgItemText SetDlgItemTextA
#define GetDlgItemText GetDlgItemTextA

/* Message boxes run through the modal-loop hook (ui/modal.h). */
QX_EXPORT int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
/* Returns the IDOK..IDHELP value of the button pressed, or 0 on failure. */
QX_EXPORT int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
#define MessageBox MessageBoxA
/* Under Win32, a NULL sound stops playback. */
QX_EXPORT BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);

/* ---- Menus and accelerators ------------------------------------------------------------------ */

QX_EXPORT HMENU CreateMenu(void);
/* Menus attached with SetMenu are destroyed together with their window. Any other menu needs
   DestroyMenu. */
QX_EXPORT HMENU CreatePopupMenu(void);
QX_EXPORT BOOL DestroyMenu(HMENU menu);
QX_EXPORT BOOL IsMenu(HMENU menu);
/* With MF_POPUP, idOrPopup is an HMENU cast to UINT_PTR; that submenu then belongs to this menu
   and is destroyed with it. */
QX_EXPORT BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
QX_EXPORT BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
QX_EXPORT BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
/* RemoveMenu detaches a submenu and keeps it alive, while DeleteMenu destroys the submenu as well. */
QX_EXPORT BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
QX_EXPORT BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
QX_EXPORT int GetMenuItemCount(HMENU menu);
/* Returns (UINT)-1 for an item that opens a submenu or for a bad position. */
QX_EXPORT UINT GetMenuItemID(HMENU menu, int position);
QX_EXPORT HMENU GetSubMenu(HMENU menu, int position);
QX_EXPORT int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags);
QX_EXPORT UINT GetMenuState(HMENU menu, UINT item, UINT flags);
/* Returns the previous MF_CHECKED or MF_UNCHECKED state, or (DWORD)-1 when the item does not
   exist. */
QX_EXPORT DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
QX_EXPORT BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
QX_EXPORT BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
QX_EXPORT HMENU GetMenu(HWND window);
QX_EXPORT BOOL SetMenu(HWND window, HMENU menu);
/* x and y are screen coordinates. Under Win32, reserved must be 0 and rect is ignored. */
QX_EXPORT BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, LPCRECT rect);
#define AppendMenu AppendMenuA
#define InsertMenu InsertMenuA
#define ModifyMenu ModifyMenuA

/* The table is built from a copy of count entries. CopyAcceleratorTableA with NULL entries returns
   the number of entries in the table. */
QX_EXPORT HACCEL CreateAcceleratorTableA(LPACCEL entries, int count);
QX_EXPORT BOOL DestroyAcceleratorTable(HACCEL table);
QX_EXPORT int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count);
/* On a match, this sends WM_COMMAND or WM_SYSCOMMAND to window and returns nonzero; the message
   then must not also be translated and dispatched. */
QX_EXPORT int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg);
#define TranslateAccelerator TranslateAcceleratorA

/* ---- Cursors -------------------------------------------------------------------------------- */

QX_EXPORT HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
/* Returns the previous cursor. Under Win32, the next WM_SETCURSOR handled by DefWindowProc puts
   the class cursor back. */
QX_EXPORT HCURSOR SetCursor(HCURSOR cursor);
QX_EXPORT HCURSOR GetCursor(void);
QX_EXPORT HICON LoadIconA(HINSTANCE instance, LPCSTR name);
#define LoadCursor LoadCursorA
#define LoadIcon LoadIconA
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)

/* ---- Shell ---------------------------------------------------------------------------------- */

/* Opens a link: only "open" (or no verb) of an http, https or mailto address, handed to the
 * desktop's opener as one argument, never through a shell. Returns a value above 32 on
 * success, SE_ERR_NOASSOC for anything refused, SE_ERR_FNF when no opener could start. */
QX_EXPORT HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                  INT showCommand);
/* Like the other unsuffixed names, this maps only to the UTF-8 form. */
#define ShellExecute ShellExecuteA

#ifdef __cplusplus
}
#endif

#endif
