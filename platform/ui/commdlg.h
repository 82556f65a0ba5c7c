// The common print dialog's call; it hands printer settings in global memory blocks.
// PrintDlgA shows CPrintDialog (ui/print.h) through the modal hook, or takes the default printer
// without asking: the system printer the setting "Device" of HKEY_CURRENT_USER
// "Software\Microsoft\Windows NT\CurrentVersion\Windows" names ("NAME,winspool,PORT"), else a
// PDF file in the user's documents folder that does not exist yet.
#ifndef QX_UI_COMMDLG_H
#define QX_UI_COMMDLG_H

#include "ui/clipboard.h" // global memory blocks
#include "ui/print.h"

#include <string>

#define PD_ENABLEPRINTHOOK 0x00001000
#define PD_DISABLEPRINTTOFILE 0x00080000

// CommDlgExtendedError's codes
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_MEMALLOCFAILURE 0x0009
#define PDERR_NODEFAULTPRN 0x1008
#define PDERR_RETDEFFAILURE 0x1009
#define PDERR_CREATEICFAILURE 0x100A
#define PDERR_PRINTERNOTFOUND 0x100B

typedef struct tagDEVNAMES
{
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
} DEVNAMES, *LPDEVNAMES;

// Asks for a printer (or takes the default one with PD_RETURNDEFAULT) and, with PD_RETURNDC,
// makes its printer DC in hDC. The DEVMODE in hDevMode, when given, sets the paper and is
// handed to the DC; no settings are allocated for a caller that gave none. FALSE when the user
// cancels (CommDlgExtendedError 0) or on failure (its code).
QX_EXPORT BOOL PrintDlgA(LPPRINTDLGA pd);
// The failure of the calling thread's last common dialog; 0 after success or a cancel. Every
// common dialog of the layer reports through SetCommDlgExtendedError.
extern "C" QX_EXPORT DWORD CommDlgExtendedError();
QX_EXPORT void SetCommDlgExtendedError(DWORD code);

// Where the default printer prints: a system printer's name, or (when the setting names none
// that exists) an output file: "Printout.pdf" in the user's documents folder, "Printout (2).pdf"
// and on when that exists, so that nothing already there is replaced.
struct SDefaultPrinter
{
    std::string printer;
    std::string file;
};
QX_EXPORT SDefaultPrinter GetDefaultPrinter();

#endif
