// Menus and accelerator tables: handles to item trees, menus of a module's resources, popup
// menus through the modal hook (a Qt menu shows them), and the translation of keys into
// commands.
#include "ui/menu.h"
#include "ui/modal.h"
#include "ui/pumphooks.h"
#include "ui/resources.h"
#include "ui/uicore.h"
#include "ui/winthread.h"

#include "gdi/wingdi.h"

#include "base/lasterror.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

using namespace qxui;

namespace {

// One entry of a menu. A popup item keeps its submenu's handle in popup and leaves id at 0; any
// other item keeps its command in id.
struct SMenuItem
{
    // These are the MF_ flags as MakeItem stored them. CheckMenuItem, EnableMenuItem and
    // SetMenuDefaultItem later rewrite only their own bits.
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU popup = nullptr;
    std::string text;
    ULONG_PTR data = 0; // an owner-drawn item's value for its owner
};

// The record behind one HMENU. The items are kept in display order.
struct SMenu
{
    bool popup = false;
    std::vector<SMenuItem> items;
    // This CMenu is made by CMenu::FromHandle and owned by the record; DestroyTree deletes it.
    CMenu* temp = nullptr;
    // This CMenu is bound by CMenu::Attach and is not owned by the record; DestroyTree only clears
    // its handle.
    CMenu* attached = nullptr;
};

// Guards g_menus, g_accels and g_next. Because the mutex is recursive, a thread that holds it may
// call another function here that takes it again.
std::recursive_mutex g_menuLock;
// A menu handle is valid exactly while it is a key here; the map owns every record.
std::map<HMENU, std::unique_ptr<SMenu>> g_menus;
// Each table is a copy of the entries it was created from, so the caller's array may be freed
// afterwards.
std::map<HACCEL, std::vector<ACCEL>> g_accels;
// Menus and accelerator tables share this counter, so a handle of one kind never equals a handle
// of the other.
uintptr_t g_next = 0x30000;

// Handles only grow, 4 apart: 0x30000, then 0x30004, and so on. A destroyed handle is therefore
// not handed out again. Callers hold g_menuLock.
template <class H> H NextHandle()
{
    H handle = reinterpret_cast<H>(g_next);
    g_next += 4;
    return handle;
}

// Callers hold g_menuLock. On a miss it also sets the last error, so a failing call after it
// reports a bad menu handle.
SMenu* Find(HMENU menu)
{
    auto it = g_menus.find(menu);
    if (it == g_menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

// The item a position or command names; by command the submenus are searched too.
SMenuItem* Locate(HMENU menu, UINT item, UINT flags, HMENU* owner = nullptr, size_t* index = nullptr)
{
    SMenu* record = Find(menu);
    if (!record)
        return nullptr;
    // By position only the top level is searched, and item must be below the count: with 3 items,
    // positions 0 to 2 match. The owner is the menu itself.
    if (flags & MF_BYPOSITION) {
        if (item >= record->items.size())
            return nullptr;
        if (owner)
            *owner = menu;
        if (index)
            *index = item;
        return &record->items[item];
    }
    // By command the search goes depth-first in item order, and the first match wins. Owner and
    // index report the submenu that actually holds the item, so insertion and removal edit that
    // submenu.
    for (size_t i = 0; i < record->items.size(); ++i) {
        SMenuItem& entry = record->items[i];
        // A popup item's id never matches, since a command names only a leaf.
        if (!(entry.flags & MF_POPUP) && entry.id == item) {
            if (owner)
                *owner = menu;
            if (index)
                *index = i;
            return &entry;
        }
        // If the submenu is gone, its Find fails and the search goes on with the next item.
        if (entry.flags & MF_POPUP) {
            if (SMenuItem* found = Locate(entry.popup, item, flags, owner, index))
                return found;
        }
    }
    return nullptr;
}

// Removes the menu and every submenu under it. Callers hold g_menuLock.
void DestroyTree(HMENU menu)
{
    auto it = g_menus.find(menu);
    if (it == g_menus.end())
        return;
    // The record is moved out and erased before the recursion. A menu that reaches itself through
    // its items therefore finds itself gone and stops, and a submenu shared by two parents is
    // destroyed once.
    std::unique_ptr<SMenu> record = std::move(it->second);
    g_menus.erase(it);
    for (const SMenuItem& item : record->items) {
        if (item.flags & MF_POPUP)
            DestroyTree(item.popup);
    }
    // The handle is cleared before the delete, so the CMenu destructor does not call DestroyMenu
    // on a menu that is already being torn down.
    if (record->temp) {
        record->temp->m_hMenu = nullptr;
        delete record->temp;
    }
    // The attached CMenu belongs to its caller and is left alive; clearing its handle stops it
    // from naming a dead menu.
    if (record->attached)
        record->attached->m_hMenu = nullptr;
}

// Builds the stored form of an item from AppendMenu-style arguments. The operation and position
// bits are not kept.
SMenuItem MakeItem(UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    SMenuItem item;
    // MF_APPEND shares its bit with MF_OWNERDRAW: it is kept.
    item.flags = flags & ~UINT(MF_BYPOSITION | MF_INSERT | MF_CHANGE | MF_DELETE | MF_REMOVE);
    // For a popup, idOrPopup carries the submenu's handle rather than a command.
    if (flags & MF_POPUP)
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        item.id = idOrPopup;
    // Text is copied only for ordinary items; a null text leaves it empty.
    if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW)) && text)
        item.text = text;
    // For an owner-drawn item the text argument is the owner's value. It is kept as a number and
    // handed back as itemData in WM_MEASUREITEM and WM_DRAWITEM.
    if (flags & MF_OWNERDRAW)
        item.data = ULONG_PTR(text);
    return item;
}

// Creates a menu from a template, and each of its popup entries as a popup menu filled by
// recursion. Only the top menu's kind depends on the popup argument.
HMENU BuildMenu(const std::vector<SMenuItemTemplate>& items, bool popup)
{
    HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
    for (const SMenuItemTemplate& item : items) {
        if (item.isPopup) {
            HMENU sub = BuildMenu(item.popup, true);
            AppendMenuA(menu, item.flags | MF_POPUP, UINT_PTR(sub), item.text.c_str());
        } else {
            AppendMenuA(menu, item.flags, item.id, item.text.c_str());
        }
    }
    return menu;
}

// An owner-drawn item: its owner measures it (WM_MEASUREITEM) when the menu is built and draws
// it (WM_DRAWITEM) on an off-screen bitmap at each paint, as ODT_MENU with control id 0.
class COwnerDrawnItem : public QWidget
{
public:
    COwnerDrawnItem(QMenu* menu, QAction* action, HWND owner, HMENU handle, const SMenuItem& item)
        : QWidget(menu), m_menu(menu), m_action(action), m_owner(owner), m_handle(handle), m_item(item)
    {
        // The fields are ODT_MENU, control id 0, the command, a width and height of 0 for the
        // owner to fill, and the item's data.
        MEASUREITEMSTRUCT measure{ODT_MENU, 0, UINT(item.id), 0, 0, item.data};
        SendMessageA(owner, WM_MEASUREITEM, 0, LPARAM(&measure));
        // Sizes come from the owner's code: held to what a screen can show.
        int width = int(std::clamp<UINT>(measure.itemWidth, 1, 4096));
        int height = int(std::clamp<UINT>(measure.itemHeight, 1, 4096));
        setFixedSize(width, height);
        setMouseTracking(true);
    }

protected:
    // Each paint creates a fresh DIB section, has the owner draw into it, copies the pixels out
    // and frees every GDI object before painting.
    void paintEvent(QPaintEvent*) override
    {
        const int w = width(), h = height();
        // The owner draws on 32-bit top-down rows that the widget then shows as they are.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // The negative height makes row 0 the top row, matching QImage's layout.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // If the DC or bitmap cannot be made, the item paints nothing this time.
        if (!dc || !bitmap || !bits) {
            if (bitmap)
                DeleteObject(bitmap);
            if (dc)
                DeleteDC(dc);
            return;
        }
        HGDIOBJ old = SelectObject(dc, bitmap);
        // A checked item gets ODS_CHECKED. A grayed or disabled item gets both ODS_GRAYED and
        // ODS_DISABLED. The item counts as selected while it is the menu's active action or under
        // the mouse.
        UINT state = (m_item.flags & MF_CHECKED ? ODS_CHECKED : 0) |
                     (m_item.flags & (MF_GRAYED | MF_DISABLED) ? ODS_GRAYED | ODS_DISABLED : 0) |
                     (m_menu->activeAction() == m_action || underMouse() ? ODS_SELECTED : 0);
        // hwndItem carries the menu's handle, as ODT_MENU items expect.
        DRAWITEMSTRUCT draw{ODT_MENU,
                            0,
                            UINT(m_item.id),
                            ODA_DRAWENTIRE,
                            state,
                            reinterpret_cast<HWND>(m_handle),
                            dc,
                            RECT{0, 0, w, h},
                            m_item.data};
        SendMessageA(m_owner, WM_DRAWITEM, 0, LPARAM(&draw));
        // The QImage only wraps the DIB's memory, with 4 bytes per pixel, so it is copied before
        // DeleteObject frees that memory.
        QImage picture = QImage(static_cast<const uchar*>(bits), w, h, w * 4, QImage::Format_RGB32).copy();
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        QPainter(this).drawImage(0, 0, picture);
    }
    // Entering makes this the active action, so keyboard and mouse highlighting agree; the repaint
    // then shows ODS_SELECTED.
    void enterEvent(QEnterEvent*) override
    {
        m_menu->setActiveAction(m_action);
        update();
    }
    // The repaint on leave drops the selected look again.
    void leaveEvent(QEvent*) override { update(); }
    // Only an enabled item reacts to a click. It triggers its action and then closes the menu, as
    // a standard item would.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (m_action->isEnabled()) {
            m_action->trigger();
            m_menu->close();
        }
    }

private:
    QMenu* m_menu;
    QAction* m_action;
    HWND m_owner;
    HMENU m_handle;
    SMenuItem m_item;
};

// A Qt menu that shows an HMENU; its actions carry their command ids.
void FillQtMenu(QMenu& target, HMENU menu, HWND owner)
{
    // The items are copied under the lock, and the widgets are built after it is released. Owner
    // code run through WM_MEASUREITEM therefore runs without g_menuLock held, and later edits do
    // not change a menu already shown.
    std::vector<SMenuItem> items;
    {
        std::lock_guard<std::recursive_mutex> guard(g_menuLock);
        SMenu* record = Find(menu);
        if (!record)
            return;
        items = record->items;
    }
    for (const SMenuItem& item : items) {
        if (item.flags & MF_SEPARATOR) {
            target.addSeparator();
            continue;
        }
        QString text = QString::fromStdString(item.text);
        // A submenu is filled by recursion with the same owner. Only its enabled state comes from
        // the flags.
        if (item.flags & MF_POPUP) {
            QMenu* sub = target.addMenu(text);
            FillQtMenu(*sub, item.popup, owner);
            sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            continue;
        }
        QAction* action = nullptr;
        // An owner-drawn item needs an owner to measure and draw it. Without one it shows as a
        // plain action with empty text, because MakeItem keeps no text for such items.
        if ((item.flags & MF_OWNERDRAW) && owner) {
            auto* drawn = new QWidgetAction(&target);
            drawn->setDefaultWidget(new COwnerDrawnItem(&target, drawn, owner, menu, item));
            target.addAction(drawn);
            action = drawn;
        } else {
            action = target.addAction(text);
            // Only checked items are made checkable, so unchecked ones show no check box.
            action->setCheckable(item.flags & MF_CHECKED);
            action->setChecked(item.flags & MF_CHECKED);
        }
        // The command id travels in the action's data; TrackPopupMenu reads it back when the
        // action is triggered.
        action->setData(QVariant::fromValue(qulonglong(item.id)));
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    }
}

} // namespace

extern "C" {

// Registers an empty record under a new handle.
HMENU CreateMenu(void)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    HMENU menu = NextHandle<HMENU>();
    g_menus[menu] = std::make_unique<SMenu>();
    return menu;
}

// The record is marked as a popup after CreateMenu has registered it.
HMENU CreatePopupMenu(void)
{
    HMENU menu = CreateMenu();
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    g_menus[menu]->popup = true;
    return menu;
}

// Unlike RemoveMenu, this also destroys every submenu and clears any CMenu bound to these menus.
BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    if (!Find(menu))
        return FALSE;
    DestroyTree(menu);
    return TRUE;
}

// A plain check that does not set the last error.
BOOL IsMenu(HMENU menu)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    return g_menus.count(menu) != 0;
}

// A popup item must name a menu that exists. The submenu is only referenced, not moved. On failure
// the menu is left unchanged.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenu* record = Find(menu);
    if (!record || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(idOrPopup))))
        return FALSE;
    record->items.push_back(MakeItem(flags, idOrPopup, text));
    return TRUE;
}

// Positions past the end, or -1, append. For example, with 3 items position 7 adds a fourth item.
// Any other position inserts before the item it locates, and by command that item may sit in a
// submenu.
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenu* record = Find(menu);
    if (!record || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(idOrPopup))))
        return FALSE;
    if ((flags & MF_BYPOSITION) && (position == UINT(-1) || position >= record->items.size())) {
        record->items.push_back(MakeItem(flags, idOrPopup, text));
        return TRUE;
    }
    HMENU owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, position, flags, &owner, &index))
        return FALSE;
    // Locate has just found this owner, and the lock is still held, so it exists.
    SMenu* target = Find(owner);
    target->items.insert(target->items.begin() + index, MakeItem(flags, idOrPopup, text));
    return TRUE;
}

// The whole item is replaced, so its flags, id and text all come from the new arguments.
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenuItem* item = Locate(menu, position, flags);
    if (!item)
        return FALSE;
    *item = MakeItem(flags, idOrPopup, text);
    return TRUE;
}

// The item leaves the menu, but a popup item's submenu stays valid for the caller.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    HMENU owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, position, flags, &owner, &index))
        return FALSE;
    SMenu* target = Find(owner);
    target->items.erase(target->items.begin() + index);
    return TRUE;
}

// DeleteMenu removes the item and, for a popup item, destroys its submenu as well.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    HMENU owner = nullptr;
    size_t index = 0;
    SMenuItem* item = Locate(menu, position, flags, &owner, &index);
    if (!item)
        return FALSE;
    // The handle is read before the erase, which invalidates the item pointer.
    HMENU popup = (item->flags & MF_POPUP) ? item->popup : nullptr;
    SMenu* target = Find(owner);
    target->items.erase(target->items.begin() + index);
    if (popup)
        DestroyTree(popup);
    return TRUE;
}

// Returns -1 for an unknown handle.
int GetMenuItemCount(HMENU menu)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenu* record = Find(menu);
    return record ? int(record->items.size()) : -1;
}

// Returns -1 for a popup item or an unknown position. A negative position becomes a large UINT and
// fails the bounds check.
UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenuItem* item = Locate(menu, UINT(position), MF_BYPOSITION);
    if (!item || (item->flags & MF_POPUP))
        return UINT(-1);
    return UINT(item->id);
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenuItem* item = Locate(menu, UINT(position), MF_BYPOSITION);
    return item && (item->flags & MF_POPUP) ? item->popup : nullptr;
}

// With no buffer, or a size of 0 or less, the text's length is returned without a terminator.
int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenuItem* entry = Locate(menu, item, flags);
    if (!entry)
        return 0;
    if (!text || size <= 0)
        return int(entry->text.size());
    return CopyTextOut(entry->text, text, size);
}

// Returns -1 when the item is not found.
UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenuItem* entry = Locate(menu, item, flags);
    if (!entry)
        return UINT(-1);
    UINT state = entry->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MF_HILITE |
                                 MF_DEFAULT | MF_MENUBREAK | MF_MENUBARBREAK);
    // For a popup, the low byte keeps the flags and the submenu's item count goes in bits 8 and
    // up. A popup with 3 items therefore has 3 << 8 added to its low-byte flags, and any flag
    // above the low byte is dropped.
    if (entry->flags & MF_POPUP) {
        SMenu* sub = Find(entry->popup);
        state = (state & 0xFF) | (UINT(sub ? sub->items.size() : 0) << 8);
    }
    return state;
}

// The check argument carries both the search mode (MF_BYPOSITION) and the new check state. The
// previous MF_CHECKED bit is returned, or -1 when the item is not found.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenuItem* entry = Locate(menu, item, check);
    if (!entry)
        return DWORD(-1);
    DWORD old = entry->flags & MF_CHECKED;
    entry->flags = (entry->flags & ~UINT(MF_CHECKED)) | (check & MF_CHECKED);
    return old;
}

// As with CheckMenuItem, one argument gives both the search mode and the new state. The previous
// grayed and disabled bits are returned, or -1 when the item is not found.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenuItem* entry = Locate(menu, item, enable);
    if (!entry)
        return -1;
    UINT old = entry->flags & (MF_GRAYED | MF_DISABLED);
    entry->flags = (entry->flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return BOOL(old);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenu* record = Find(menu);
    if (!record)
        return FALSE;
    // Only top-level defaults are cleared, and this happens before the lookup. An item that is not
    // found therefore still leaves the menu with no default.
    for (SMenuItem& entry : record->items)
        entry.flags &= ~UINT(MF_DEFAULT);
    // An item of -1 only clears the default.
    if (item == UINT(-1))
        return TRUE;
    SMenuItem* entry = Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!entry)
        return FALSE;
    entry->flags |= MF_DEFAULT;
    return TRUE;
}

// A child window never has a menu. The menu is read under the window lock.
HMENU GetMenu(HWND window)
{
    WindowPtr record = CheckWindow(window);
    if (!record || (record->style & WS_CHILD))
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    return record->menu;
}

// A null menu removes the window's menu.
BOOL SetMenu(HWND window, HMENU menu)
{
    WindowPtr record = CheckWindow(window);
    if (!record || (record->style & WS_CHILD) || (menu && !IsMenu(menu)))
        return FALSE;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        record->menu = menu;
    }
    // The frame-changed repositioning makes the window recompute its non-client area with or
    // without the menu.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    return TRUE;
}

// Shows the menu modally and waits until an item is chosen or the menu closes.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, LPCRECT)
{
    if (!IsMenu(menu) || (owner && !IsWindow(owner))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // A refused menu is one closed without a choice, before its owner hears of it.
    qxui::CModalLoopBegin begin;
    if (begin.Refused())
        return FALSE;
    // TPM_NONOTIFY suppresses both the entry notifications and the WM_EXITMENULOOP that is sent
    // later.
    if (owner && !(flags & TPM_NONOTIFY)) {
        SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageA(owner, WM_INITMENUPOPUP, WPARAM(menu), 0);
    }
    UINT chosen = 0;
    bool done = false;
    QPointer<QMenu> shown;
    // A Qt menu is shown only on the UI thread of a widget application. Otherwise only an answer
    // through the modal loop can end the wait.
    if (IsUiThread() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        shown = new QMenu;
        FillQtMenu(*shown, menu, owner);
        // The choice comes from Qt, not as a message: the loop is woken to see it.
        std::shared_ptr<CThreadQueue> queue = CurrentQueue();
        // Both handlers capture chosen and done by reference.
        QObject::connect(shown, &QMenu::triggered, shown, [&, queue](QAction* action) {
            chosen = UINT(action->data().toULongLong());
            done = true;
            queue->Wake();
        });
        // Closing without a choice ends the wait with chosen still 0.
        QObject::connect(shown, &QMenu::aboutToHide, shown, [&, queue] {
            done = true;
            queue->Wake();
        });
        shown->popup(QPoint(x, y));
    }
    SModalLoop loop;
    loop.kind = EModalKind::Menu;
    loop.owner = owner;
    loop.menu = menu;
    // The loop runs while done is false. Its answer callback lets the modal loop end the menu with
    // a command.
    RunModalLoop(
        loop, [&] { return !done; },
        [&](INT_PTR answer) {
            chosen = UINT(answer);
            done = true;
        },
        nullptr);
    // The QPointer is null if Qt has already destroyed the menu.
    if (shown) {
        // The handlers point into this frame.
        QObject::disconnect(shown, nullptr, nullptr, nullptr);
        shown->hide();
        // The menu is deleted from the event loop rather than immediately.
        shown->deleteLater();
    }
    if (owner && !(flags & TPM_NONOTIFY))
        SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
    // With TPM_RETURNCMD the command is returned (0 when none was chosen) and nothing is posted.
    if (flags & TPM_RETURNCMD)
        return BOOL(chosen);
    // Otherwise a choice is posted to the owner as WM_COMMAND with the id in wParam.
    if (chosen && owner)
        PostMessageA(owner, WM_COMMAND, chosen, 0);
    return chosen != 0;
}

// A null array or a count of 0 or less fails with ERROR_INVALID_PARAMETER.
HACCEL CreateAcceleratorTableA(LPACCEL entries, int count)
{
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    HACCEL table = NextHandle<HACCEL>();
    g_accels[table].assign(entries, entries + count);
    return table;
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    // Returns FALSE for an unknown table.
    return g_accels.erase(table) != 0;
}

// With no array, the table's size is returned. Otherwise at most count entries are copied: a
// 5-entry table with count 3 copies 3.
int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    auto it = g_accels.find(table);
    if (it == g_accels.end())
        return 0;
    if (!entries)
        return int(it->second.size());
    int copied = std::min<int>(count, int(it->second.size()));
    std::copy(it->second.begin(), it->second.begin() + copied, entries);
    return copied;
}

// Only key-down and character messages can match. The first matching entry in table order sends
// WM_COMMAND to the window, with 1 in the high word of wParam, and returns 1.
int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg)
{
    if (!msg || !window)
        return 0;
    bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!key && !character)
        return 0;
    std::vector<ACCEL> entries;
    {
        std::lock_guard<std::recursive_mutex> guard(g_menuLock);
        auto it = g_accels.find(table);
        if (it == g_accels.end()) {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        // The entries are copied so that SendMessageA runs without g_menuLock held.
        entries = it->second;
    }
    // A negative GetKeyState means the key is down.
    BYTE modifiers =
        BYTE((GetKeyState(VK_SHIFT) < 0 ? FSHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? FCONTROL : 0) |
             (GetKeyState(VK_MENU) < 0 ? FALT : 0));
    for (const ACCEL& entry : entries) {
        bool match;
        // A virtual-key entry needs exactly its modifiers. Ctrl+S matches WM_KEYDOWN 'S' only
        // while Ctrl is down and Shift and Alt are up.
        if (entry.fVirt & FVIRTKEY)
            match =
                key && entry.key == msg->wParam && (entry.fVirt & (FSHIFT | FCONTROL | FALT)) == modifiers;
        else
            match = character && entry.key == msg->wParam &&
                    ((entry.fVirt & FALT) != 0) == (msg->message == WM_SYSCHAR);
        if (match) {
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

// The top menu is created as a menu bar, and its popups are created as popup menus.
HMENU LoadMenuIndirectA(const SMenuTemplate* menu)
{
    if (!menu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return BuildMenu(menu->items, false);
}

// Only integer ids are looked up, so a named resource is reported as not found. A null instance
// falls back to the current resource handle.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name)
{
    IResourceModule* module = ResourceModuleOf(instance ? instance : AfxGetResourceHandle());
    const SMenuTemplate* menu =
        module && IS_INTRESOURCE(name) ? module->FindMenu(UINT(uintptr_t(name))) : nullptr;
    if (!menu) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return LoadMenuIndirectA(menu);
}

// An empty table is treated as not found. Each call creates a new table handle.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name)
{
    IResourceModule* module = ResourceModuleOf(instance ? instance : AfxGetResourceHandle());
    const std::vector<ACCEL>* table =
        module && IS_INTRESOURCE(name) ? module->FindAccelerators(UINT(uintptr_t(name))) : nullptr;
    if (!table || table->empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::vector<ACCEL> copy = *table;
    return CreateAcceleratorTableA(copy.data(), int(copy.size()));
}

} // extern "C"

// ---- CMenu ---------------------------------------------------------------------------------------

CMenu::~CMenu()
{
    // A CMenu without a handle, such as one already detached, destroys nothing.
    if (m_hMenu)
        DestroyMenu();
}

// A bound CMenu is preferred. Otherwise a temporary is made once per menu and returned on later
// calls until the menu is destroyed. An unknown or null handle gives null.
CMenu* CMenu::FromHandle(HMENU menu)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    auto it = g_menus.find(menu);
    if (it == g_menus.end())
        return nullptr;
    SMenu* record = it->second.get();
    if (record->attached)
        return record->attached;
    if (!record->temp) {
        record->temp = new CMenu;
        record->temp->m_hMenu = menu;
    }
    return record->temp;
}

// Fails if this object already holds a menu or the handle is unknown.
BOOL CMenu::Attach(HMENU menu)
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    SMenu* record = Find(menu);
    if (!record || m_hMenu)
        return FALSE;
    record->attached = this;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    std::lock_guard<std::recursive_mutex> guard(g_menuLock);
    HMENU menu = m_hMenu;
    // The record's link is cleared only if it points at this object. The menu itself stays alive
    // and passes to the caller.
    if (SMenu* record = menu ? Find(menu) : nullptr; record && record->attached == this)
        record->attached = nullptr;
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::CreateMenu()
{
    return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu()
{
    return Attach(::CreatePopupMenu());
}

// The menu is loaded from the current resource handle.
BOOL CMenu::LoadMenu(UINT id)
{
    HMENU menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
    return menu && Attach(menu);
}

BOOL CMenu::DestroyMenu()
{
    // Detaching first unlinks this object from the record, so DestroyTree has nothing of it to
    // clear.
    HMENU menu = Detach();
    return menu && ::DestroyMenu(menu);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    // The length is asked for first, then a buffer one larger is filled. For "Open" the length is
    // 4 and the buffer 5. An unknown item gives a length of 0 and empty text.
    int length = ::GetMenuStringA(m_hMenu, item, nullptr, 0, flags);
    std::string buffer(size_t(length) + 1, '\0');
    ::GetMenuStringA(m_hMenu, item, buffer.data(), length + 1, flags);
    text = buffer.c_str();
    return text.GetLength();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}

CMenu* CWnd::GetMenu() const
{
    // Returns null when the window has no menu; otherwise the bound or temporary CMenu.
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}

BOOL CWnd::SetMenu(CMenu* menu)
{
    // A null CMenu removes the window's menu.
    return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr);
}
