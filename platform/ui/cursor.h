// Cursor handles and the widget side of SetCursor (private to qxui).
#ifndef QX_UI_CURSOR_H
#define QX_UI_CURSOR_H

#include "ui/winuser.h"

#include <QCursor>
#include <QImage>

namespace qxui {

QCursor CursorOf(HCURSOR cursor);
HCURSOR CurrentCursor();
// Shows the cursor over the window under the mouse (qtbridge.cpp).
void ApplyCursor(HCURSOR cursor);

} // namespace qxui

// A cursor of a module's resources (resources.cpp), made once per module and id.
HCURSOR LoadResourceCursor(HINSTANCE instance, WORD id);
HCURSOR CreateCursorFromImage(const QImage& image, int hotX, int hotY);

class IResourceModule;
// An icon of a module's resources (resourcebitmap.cpp), made once per module and id; null when
// the module has none. The module's icons are destroyed when it is unregistered.
HICON LoadResourceIcon(HINSTANCE instance, UINT id);
void ForgetResourceIcons(IResourceModule* module);
// What an icon or a bitmap shows, as a picture with alpha (an icon's transparent pixels clear);
// a null picture for a handle that is neither.
QImage PictureOfIcon(HICON icon);
QImage PictureOfBitmap(HBITMAP bitmap);

#endif
