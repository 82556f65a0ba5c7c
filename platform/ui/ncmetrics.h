// The sizes of the frame parts that a window's style gives it (private to qxui).
#ifndef QX_UI_NCMETRICS_H
#define QX_UI_NCMETRICS_H

#include "base/wintypes.h"

namespace qxui {

// A tool window's caption is the small one.
int CaptionHeight(DWORD exStyle = 0);
// The caption's close button at the right end of a caption of this height: a square.
int CloseButtonWidth(DWORD exStyle);
int MenuBarHeight();
int VScrollWidth();
int HScrollHeight();
// The border of a window of this style on every side: none, a line, a dialog frame or a
// sizing frame.
int FrameWidth(DWORD style, DWORD exStyle);
// The sunken or static edge inside the frame.
int InnerEdgeWidth(DWORD exStyle);

} // namespace qxui

#endif
