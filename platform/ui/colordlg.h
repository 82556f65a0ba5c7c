// The colour dialog: 48 basic colours, the caller's 16 custom ones and, opened in full, the
// current colour's red, green and blue. A dialog of this layer (not the desktop's), through the
// modal hook with the caption "Color"; a hook may type the three values (edits 706, 707, 708)
// or click a colour, then press OK. Every colour it gives is solid. Values are Win32's.
#ifndef QX_UI_COLORDLG_H
#define QX_UI_COLORDLG_H

#include "ui/dialog.h"

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_ENABLETEMPLATE 0x00000020
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

// The dialog's controls.
#define COLOR_CURRENT 709
#define COLOR_RED 706
#define COLOR_GREEN 707
#define COLOR_BLUE 708
#define COLOR_ADD 712
#define COLOR_MIX 719
#define COLOR_BOX1 720
#define COLOR_CUSTOM1 721

typedef UINT_PTR (*LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagCHOOSECOLORA
{
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors; // 16 colours, kept across calls by the caller
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
} CHOOSECOLORA, *LPCHOOSECOLORA;
typedef CHOOSECOLORA CHOOSECOLOR;

// Asks for a colour: TRUE with it in rgbResult (and the custom colours written back); FALSE
// when the user cancels (CommDlgExtendedError 0) or on failure (CDERR_STRUCTSIZE, or
// CDERR_NOHOOK/CDERR_NOTEMPLATE for a hook or template it cannot use).
extern "C" QX_EXPORT BOOL ChooseColorA(LPCHOOSECOLORA cc);
#define ChooseColor ChooseColorA

#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHOOK 0x000B

class QX_EXPORT CColorDialog : public CDialog
{
    DECLARE_DYNAMIC(CColorDialog)

public:
    // With a colour, it is preselected (CC_RGBINIT).
    explicit CColorDialog(COLORREF color = 0, DWORD flags = 0, CWnd* parent = nullptr);

    INT_PTR DoModal() override;
    COLORREF GetColor() const { return m_cc.rgbResult; }
    // The custom colours every colour dialog of the process starts with.
    static COLORREF* GetSavedCustomColors();

    CHOOSECOLORA m_cc;
};

#endif
