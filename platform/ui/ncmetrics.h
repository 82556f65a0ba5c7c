// The sizes of the frame parts that a window's style gives it (private to qxui).
#ifndef QX_UI_NCMETRICS_H
#define QX_UI_NCMETRICS_H

#include "base/wintypes.h"

namespace qxui {

int CaptionHeight();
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
