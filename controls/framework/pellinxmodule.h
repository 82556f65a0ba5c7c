// The control module as a whole: its application object, the rows of the classes it serves by
// ProgID (controls, property pages, automation objects) with their registration, and its type
// library. The module's exports (DllGetClassObject ...) are in pellinxexports.cpp.
//
// A control row registers, besides the class and its ProgID: Control, MiscStatus (the row's
// status bits), ToolboxBitmap32 ("<library>, <bitmap>"), TypeLib and Version (8.23); a page
// row its class with the type name; an automation row the plain server registration.
#ifndef QX_PELLINX_PELLINXMODULE_H
#define QX_PELLINX_PELLINXMODULE_H

#include "archive/cstring.h"
#include "com/guid.h"
#include "ui/oleregister.h"

DEFINE_GUID(LIBID_PellinX, 0x9CC27208, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(CLSID_PellinxVersionInfo, 0x8D5EF076, 0x66BE, 0x4F9C, 0xA2, 0xFC, 0x9A, 0xB8, 0xFF, 0x0E, 0xCC,
            0x6A);
// One type library version for the library, the classes' registration and the look-ups.
constexpr WORD kPellinxTypeLibMajor = 8;
constexpr WORD kPellinxTypeLibMinor = 23;

enum class EPellinxClassKind { Control, PropertyPage, Automation };

// One class the module serves.
struct SPellinxClassRow
{
    const CLSID* clsid;
    const char* progId;
    EPellinxClassKind kind;
    UINT typeNameId;  // controls and pages
    UINT bitmapId;    // controls
    DWORD miscStatus; // controls
    COleObjectFactory::PFN_CREATEFACTORY createFactory;
    const char* typeName = nullptr; // a type name of its own instead of the string typeNameId
};

// The rows, in the order the factories are made.
extern const SPellinxClassRow kPellinxClassRows[];
extern const size_t kPellinxClassRowCount;

// The factory of one row.
class CPellinxClassFactory : public COleObjectFactory
{
public:
    explicit CPellinxClassFactory(const SPellinxClassRow& row);
    BOOL UpdateRegistry(BOOL bRegister) override;

private:
    const SPellinxClassRow& m_row;
};

// The module's application object: the profile under HKCU\Software\Quillmark\<title>, the
// language bundle (the first control's site chooses it again from its container's locale), the
// chart library.
class CPellinXApp : public COleControlModule
{
public:
    CPellinXApp();
    BOOL InitInstance() override;
    // When the module unloads: frees the driver the module loaded, then the framework's end.
    int ExitInstance() override;
};

// Registration and unregistration of the module (DllRegisterServer's work): the type library,
// then every row. SELFREG_E_TYPELIB or SELFREG_E_CLASS on failure.
HRESULT RegisterPellinxModule();
HRESULT UnregisterPellinxModule();

#endif
