// Dialog item helpers over the window tree.
#include "ui/dlgitems.h"

#include <set>

// Looks only at the parent's direct children and returns the highest id from highest down to 1
// that none of them holds; returns 0 when every id is taken or highest is 0.
UINT FindFreeControlId(HWND parent, UINT highest)
{
    std::set<UINT> used;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        used.insert(UINT(::GetDlgCtrlID(child)));
    for (UINT id = highest; id >= 1; --id)
        if (!used.count(id))
            return id;
    return 0;
}

// Returns at most count windows following window in sibling z-order; a null window or a zero count
// gives an empty vector.
std::vector<HWND> NextSiblings(HWND window, size_t count)
{
    std::vector<HWND> next;
    for (HWND sibling = window ? ::GetWindow(window, GW_HWNDNEXT) : nullptr; sibling && next.size() < count;
         sibling = ::GetWindow(sibling, GW_HWNDNEXT))
        next.push_back(sibling);
    return next;
}

BOOL PlaceAfterInTabOrder(HWND window, HWND after)
{
    // Only siblings qualify; inserting after them in z-order also sets where window comes in
    // dialog tab navigation.
    if (!::IsWindow(window) || !::IsWindow(after) || ::GetParent(window) != ::GetParent(after))
        return FALSE;
    return ::SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
