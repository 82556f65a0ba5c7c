// The built-in window classes: the dialog class and the controls.
#include "ui/commctrl.h"
#include "ui/qtbridge.h"

namespace qxui {

void RegisterControlClasses()
{
}

} // namespace qxui
