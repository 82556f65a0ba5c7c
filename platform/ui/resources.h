// A module's window resources: dialog templates, menus, accelerator tables, cursors and
// strings. Each module hands the window layer an IResourceModule (the utility library builds
// one from the module's language bundle); an HINSTANCE names it in the Win32 calls.
#ifndef QX_UI_RESOURCES_H
#define QX_UI_RESOURCES_H

#include "ui/winuser.h"

#include <QImage>
#include <string>
#include <vector>

// One control of a dialog template; position and size in dialog units.
struct SDialogItemTemplate
{
    std::string className; // "Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar", a common
                           // control's class or any registered class
    std::string text;
    int id = 0;      // -1 for a control nobody asks for by id
    DWORD style = 0; // WS_CHILD is always added; WS_VISIBLE as given
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct SDialogTemplate
{
    UINT id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    std::string caption;
    std::string fontName; // with DS_SETFONT
    int pointSize = 8;
    int weight = 400;
    bool italic = false;
    std::vector<SDialogItemTemplate> items;
};
typedef const SDialogTemplate* LPCDLGTEMPLATEA;

struct SMenuItemTemplate
{
    std::string text; // "&File\tCtrl+F": mnemonic and accelerator text as Win32 writes them
    UINT id = 0;
    UINT flags = 0; // MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_DEFAULT, MF_MENUBREAK
    std::vector<SMenuItemTemplate> popup;
    bool isPopup = false;
};

struct SMenuTemplate
{
    UINT id = 0;
    std::vector<SMenuItemTemplate> items;
};

class IResourceModule
{
public:
    virtual ~IResourceModule() = default;
    virtual const SDialogTemplate* FindDialog(UINT id) const = 0;
    virtual const SMenuTemplate* FindMenu(UINT id) const = 0;
    virtual const std::vector<ACCEL>* FindAccelerators(UINT id) const = 0;
    // A cursor picture with its hot spot; FALSE when the module has none of that id.
    virtual bool FindCursor(UINT id, QImage& image, POINT& hotSpot) const = 0;
    // A string of the module; FALSE when it has none of that id.
    virtual bool FindString(UINT id, std::string& text) const = 0;
    // A bitmap of the module (LoadBitmapA); FALSE when it has none of that id.
    virtual bool FindBitmap(UINT id, QImage& image) const
    {
        (void)id;
        (void)image;
        return false;
    }
    // An icon of the module (LoadIconA), its transparency in the picture's alpha; FALSE when it
    // has none of that id.
    virtual bool FindIcon(UINT id, QImage& image) const
    {
        (void)id;
        (void)image;
        return false;
    }
};

// Makes a module known; the handle it gives names it in the calls that take an HINSTANCE.
QX_EXPORT HINSTANCE RegisterResourceModule(IResourceModule* module);
QX_EXPORT void UnregisterResourceModule(HINSTANCE instance);
// The module behind a handle; null for a handle nobody registered.
QX_EXPORT IResourceModule* ResourceModuleOf(HINSTANCE instance);

// The module whose resources the framework uses when none is named (dialogs, menus, strings).
QX_EXPORT HINSTANCE AfxGetResourceHandle();
QX_EXPORT void AfxSetResourceHandle(HINSTANCE instance);

#ifdef __cplusplus
extern "C" {
#endif
QX_EXPORT HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
QX_EXPORT HMENU LoadMenuIndirectA(const SMenuTemplate* menu);
QX_EXPORT HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
/* A module's bitmap by MAKEINTRESOURCE id, as a 32-bit device-independent bitmap the caller
 * deletes; null (ERROR_RESOURCE_NAME_NOT_FOUND) when the module has none of that id or the id is
 * a name. Pictures larger than 4096 pixels a side are refused. */
QX_EXPORT HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);

/* (LoadIconA, declared in winuser.h, with a module gives that module's icon by MAKEINTRESOURCE
 * id: a shared handle, the same for every call, that the caller does not destroy; pixels with
 * alpha below half are transparent. Null (ERROR_RESOURCE_NAME_NOT_FOUND) when the module has
 * none of that id, the id is a name, or the picture is larger than 256 pixels a side.) */

QX_EXPORT int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
QX_EXPORT HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
QX_EXPORT HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND parent,
                                          DLGPROC proc, LPARAM param);
QX_EXPORT INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
QX_EXPORT INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND parent,
                                          DLGPROC proc, LPARAM param);
#ifdef __cplusplus
}
#endif
#define LoadMenu LoadMenuA
#define LoadAccelerators LoadAcceleratorsA
#define LoadBitmap LoadBitmapA
#define LoadString LoadStringA
#define CreateDialogParam CreateDialogParamA
#define DialogBoxParam DialogBoxParamA

#endif
