/*
 * Asks the main window, by a message it fills in, whether it hosts multiple documents.
 */
#include "model/mainwindow.h"

#include "model/services/runview.h"

#include "ui/winthread.h"

BOOL IsMdiMainWindow()
{
    CWnd* main = AfxGetMainWnd();
    if (main == nullptr || main->GetSafeHwnd() == nullptr)
        return FALSE;
    LONG answer = -1;
    main->SendMessage(WM_HYPER_HOSTKIND, 0, reinterpret_cast<LPARAM>(&answer));
    // An answer left at -1, or any other negative answer, gives FALSE.
    return answer >= 0 ? answer : FALSE;
}

BOOL IsSdiMainWindow()
{
    CWnd* main = AfxGetMainWnd();
    return main != nullptr && main->GetSafeHwnd() != nullptr && !IsMdiMainWindow();
}
