/* Messages a grid's window answers for a program that drives a page from outside (qxhost's
 * input file): where a cell is and what it shows, and making a cell current. They need nothing
 * but this header, so such a program does not link the component. */
#ifndef QX_GRIDCTL_UGMESSAGES_H
#define QX_GRIDCTL_UGMESSAGES_H

#include "ui/winuser.h"

struct SUGCellQuery
{
    int col = 0;
    long row = 0;
    BOOL inView = FALSE;
    RECT rect{};          // the cell in the grid's client coordinates, when in view
    char text[4100] = {}; // what the cell shows (a cell holds at most 4096 bytes)
};

// lParam: an SUGCellQuery* naming the cell. TRUE when the grid has that cell: its text is
// filled, and its rectangle when it is in view. With lParam 0, TRUE: the window is a grid's.
constexpr UINT UGM_QUERYCELL = WM_USER + 0x5B0;
// wParam: the column, lParam: the row. TRUE when the cell became current.
constexpr UINT UGM_GOTOCELL = WM_USER + 0x5B1;

#endif
