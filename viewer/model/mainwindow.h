// What kind of main window the viewer runs under. A form opened in a multiple-document main
// window gets a frame window of its own; under a single-document main window (or a container
// that answers so) the form's frame is the main window, which forms neither size nor move.
#ifndef QX_MODEL_MAINWINDOW_H
#define QX_MODEL_MAINWINDOW_H

#include "base/windefs.h"

// FALSE without a main window. Otherwise the main window answers WM_HYPER_HOSTKIND (a LONG
// preset to -1 that it sets to 0 or 1); an answer of 0 or more is the result. A main window
// that does not answer is taken as single-document: no multiple-document frame exists here.
BOOL IsMdiMainWindow();
// There is a main window and it is not a multiple-document one.
BOOL IsSdiMainWindow();

#endif
