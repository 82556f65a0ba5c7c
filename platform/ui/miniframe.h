// The mini frame window: a floating frame with a tool window's caption, owned by the window that
// made it, for palettes and legends beside a main window.
#ifndef QX_UI_MINIFRAME_H
#define QX_UI_MINIFRAME_H

#include "ui/frame.h"

// Mini frame styles: the framework's; the window keeps none of them.
#define MFS_SYNCACTIVE 0x00000100L
#define MFS_4THICKFRAME 0x00000200L
#define MFS_THICKFRAME 0x00000400L
#define MFS_MOVEFRAME 0x00000800L
#define MFS_BLOCKSYSMENU 0x00001000L

class QX_EXPORT CMiniFrameWnd : public CFrameWnd
{
    DECLARE_DYNCREATE(CMiniFrameWnd)

public:
    CMiniFrameWnd();

    // A popup frame owned by `parent` at `rect` (screen coordinates). MFS_THICKFRAME gives it a
    // sizing border, MFS_BLOCKSYSMENU takes its system menu away. FALSE when the window could
    // not be made.
    BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent = nullptr,
                UINT id = 0);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, const RECT& rect,
                  CWnd* parent = nullptr, UINT id = 0);

    BOOL PreCreateWindow(CREATESTRUCT& create) override;
};

#endif
