// Shared by the grid's sources: its private messages and the ids of its child windows.
#ifndef QX_GRIDCTL_UGINTERNAL_H
#define QX_GRIDCTL_UGINTERNAL_H

#include "ui/winuser.h"

// Posted to the grid: give the editor the focus again after a refused entry; start the next edit.
constexpr UINT kRefocusEdit = WM_USER + 0x5A1;
constexpr UINT kContinueEdit = WM_USER + 0x5A2;
constexpr UINT kEditorId = 0x7FF0;
constexpr UINT kDropListId = 0x7FF1;
constexpr UINT kVScrollId = 0x7FF2;
constexpr UINT kHScrollId = 0x7FF3;

#endif
