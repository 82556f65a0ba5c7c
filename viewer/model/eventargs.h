// The mouse and drag events that objects and the page share: each runs its script, unless it is
// empty, through the view with the view's argument block, which is freed however the script
// ends. source is the object, none for the page.
#ifndef QX_MODEL_EVENTARGS_H
#define QX_MODEL_EVENTARGS_H

#include "model/basicrun.h"
#include "model/services/runview.h"

// MouseDown, MouseMove, MouseUp (and the page's DragEnter, which hands its value as the button).
void RunMouseEvent(IHyperRunView* view, CHyperOb* source, CBasicRun& script, int button, UINT shift, int x,
                   int y);
// The script sees and may change the drop effect the view offers; TRUE when it is not 0.
BOOL RunDragOverEvent(IHyperRunView* view, CHyperOb* source, CBasicRun& script, COleDataObject* data,
                      DWORD keyState, int x, int y);
// TRUE when the Drop script ran.
BOOL RunDropEvent(IHyperRunView* view, CHyperOb* source, CBasicRun& script, COleDataObject* data, int x,
                  int y, DROPEFFECT effect);

#endif
