/* The drawing layer's Win32 interface: constants, structures and the functions the system's
 * code draws with. Device contexts, pens, brushes, fonts, bitmaps and regions are objects of
 * this layer behind handles; a handle of a deleted object is refused (FALSE, 0 or null). */
#ifndef QX_GDI_WINGDI_H
#define QX_GDI_WINGDI_H

#include "base/windefs.h"
#include "gdi/geometry.h"

typedef int* LPINT;

/* Object types (GetObjectType). */
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

/* Stock objects. */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

/* Pens. */
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; /* x is the width; y is unused */
    COLORREF lopnColor;
} LOGPEN, *LPLOGPEN;

/* Brushes. */
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_INDEXED 4
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define BS_PATTERN8X8 7
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch; /* hatch style, or the pattern bitmap's handle */
} LOGBRUSH, *LPLOGBRUSH;

typedef struct tagEXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    DWORD elpStyleEntry[1];
} EXTLOGPEN;

/* Binary raster operations (SetROP2): the pen P against the destination D. */
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

/* Ternary raster operations: bits 16-23 are the result for the pattern, source and
 * destination bits (P S D = 111 is bit 23, 000 is bit 16). */
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define NOMIRRORBITMAP 0x80000000
#define CAPTUREBLT 0x40000000
/* MaskBlt: the foreground operation where the mask is 1, the background one where it is 0. */
#define MAKEROP4(fore, back) ((DWORD)((((back) << 8) & 0xFF000000) | (fore)))

/* Mapping modes. */
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

/* Background modes, fill modes, stretch modes, arc directions. */
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

/* Text alignment. */
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

/* ExtTextOut options. */
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_PDY 0x2000

/* Region results and combination modes. */
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

/* Flood fills, icons and images. */
#define FLOODFILLBORDER 0
#define FLOODFILLSURFACE 1
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;  /* monochrome; for a monochrome icon twice as high (AND, then XOR) */
    HBITMAP hbmColor; /* may be null */
} ICONINFO, *PICONINFO;

#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

/* Device capabilities. */
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_METAFILE 5
#define RC_BITBLT 1
#define RC_PALETTE 0x0100
#define RC_DI_BITMAP 0x0080
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

/* Fonts. */
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
/* tmPitchAndFamily bits: TMPF_FIXED_PITCH set means a variable-pitch font. */
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

typedef struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *LPTEXTMETRICA;
typedef TEXTMETRICA TEXTMETRIC;
typedef LPTEXTMETRICA LPTEXTMETRIC;

/* Bitmaps and device-independent bitmaps. The DIB structures cross the file boundary (a
 * .bmp file is BITMAPFILEHEADER, BITMAPINFOHEADER, colour table, bits). */
typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes; /* even: device bitmaps' rows are WORD-aligned */
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *LPBITMAP;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; /* positive: rows bottom-up; negative: top-down */
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType; /* "BM" */
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION;

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04

/* System colours. */
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

/* System metrics. */
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXSMSIZE 52
#define SM_CYSMSIZE 53
#define SM_CXMENUSIZE 54
#define SM_CYMENUSIZE 55
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_CXFOCUSBORDER 83
#define SM_CYFOCUSBORDER 84

/* DrawText formats. */
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

/* DrawEdge. */
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

/* DrawFrameControl. */
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFC_POPUPMENU 5
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_SCROLLSIZEGRIP 0x0008
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIOIMAGE 0x0001
#define DFCS_BUTTONRADIOMASK 0x0002
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_TRANSPARENT 0x0800
#define DFCS_HOT 0x1000
#define DFCS_ADJUSTRECT 0x2000
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000

/* Printing. */
#define DM_ORIENTATION 0x00000001
#define DM_PAPERSIZE 0x00000002
#define DM_PAPERLENGTH 0x00000004
#define DM_PAPERWIDTH 0x00000008
#define DM_PRINTQUALITY 0x00000400
#define DM_YRESOLUTION 0x00002000
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A5 11
#define SP_ERROR (-1)

typedef struct _devicemodeA {
    BYTE dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation;
    SHORT dmPaperSize;
    SHORT dmPaperLength; /* 0.1 mm */
    SHORT dmPaperWidth;  /* 0.1 mm */
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality; /* positive: dots per inch */
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    BYTE dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEA, *LPDEVMODEA;

typedef struct _DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput; /* the PDF file the pages go to */
    LPCSTR lpszDatatype;
    DWORD fwType;
} DOCINFOA, *LPDOCINFOA;

#ifdef __cplusplus
extern "C" {
#endif

/* Objects. */
QX_EXPORT HGDIOBJ GetStockObject(int index);
/* FALSE for a stock object, a null or unknown handle. An object still selected into a DC
 * stays usable there until it is replaced. */
QX_EXPORT BOOL DeleteObject(HGDIOBJ object);
QX_EXPORT DWORD GetObjectType(HGDIOBJ object);
/* Copies the object's description (LOGPEN, LOGBRUSH, LOGFONT, BITMAP or DIBSECTION) into
 * `buffer`; returns the bytes written, or the size needed when `buffer` is null; 0 on failure. */
QX_EXPORT int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
QX_EXPORT HPEN CreatePen(int style, int width, COLORREF color);
QX_EXPORT HPEN CreatePenIndirect(const LOGPEN* pen);
/* PS_GEOMETRIC pens of any width with end caps and joins in the style, in the brush's colour;
 * PS_COSMETIC pens one pixel wide (PS_ALTERNATE: every other pixel). User-defined dashes draw
 * solid. */
QX_EXPORT HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
QX_EXPORT HBRUSH CreateSolidBrush(COLORREF color);
QX_EXPORT HBRUSH CreateHatchBrush(int hatch, COLORREF color);
QX_EXPORT HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
/* The top-left 8x8 pixels of the bitmap; a monochrome one paints its 0 bits in the text
 * colour and its 1 bits in the background colour. */
QX_EXPORT HBRUSH CreatePatternBrush(HBITMAP bitmap);
/* A pattern from a packed DIB (header, colours, bits). */
QX_EXPORT HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);

/* Regions. */
QX_EXPORT HRGN CreateRectRgn(int left, int top, int right, int bottom);
QX_EXPORT HRGN CreateRectRgnIndirect(LPCRECT rect);
QX_EXPORT HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
QX_EXPORT HRGN CreateEllipticRgnIndirect(LPCRECT rect);
QX_EXPORT HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
QX_EXPORT HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
QX_EXPORT HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode);
/* dest = src1 op src2 (src2 unused for RGN_COPY); the result's complexity or ERROR. */
QX_EXPORT int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
QX_EXPORT BOOL EqualRgn(HRGN a, HRGN b);
QX_EXPORT int OffsetRgn(HRGN region, int dx, int dy);
QX_EXPORT int GetRgnBox(HRGN region, LPRECT box);
QX_EXPORT BOOL PtInRegion(HRGN region, int x, int y);
QX_EXPORT BOOL RectInRegion(HRGN region, LPCRECT rect);
QX_EXPORT BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
QX_EXPORT BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
QX_EXPORT BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
QX_EXPORT BOOL InvertRgn(HDC dc, HRGN region);
QX_EXPORT BOOL PaintRgn(HDC dc, HRGN region);

/* Clipping; regions in device units. */
QX_EXPORT int SelectClipRgn(HDC dc, HRGN region);
QX_EXPORT int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
QX_EXPORT int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
QX_EXPORT int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
QX_EXPORT int OffsetClipRgn(HDC dc, int dx, int dy);
/* 1 and the selected clip region copied into `region`; 0 when none is selected. */
QX_EXPORT int GetClipRgn(HDC dc, HRGN region);
QX_EXPORT int GetClipBox(HDC dc, LPRECT box);
QX_EXPORT BOOL PtVisible(HDC dc, int x, int y);
QX_EXPORT BOOL RectVisible(HDC dc, LPCRECT rect);

/* Bitmaps. */
QX_EXPORT HDC CreateCompatibleDC(HDC dc);
/* A monochrome bitmap for 1 bit per pixel, else a 32-bit colour one; `bits` (may be null)
 * holds WORD-aligned rows of 1, 24 or 32 bits. */
QX_EXPORT HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPixel, const void* bits);
QX_EXPORT HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
/* Monochrome when the DC draws on a monochrome bitmap (a new memory DC does). */
QX_EXPORT HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
/* 1, 8, 24 or 32 bits; `*bits` receives the pixel rows in the DIB layout. The section handle
 * and offset are not used: the layer keeps the memory. */
QX_EXPORT HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
QX_EXPORT HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage);
QX_EXPORT LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
QX_EXPORT LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
/* With biBitCount 0 the header describes the bitmap; with null bits the header (image size,
 * colour table) is completed; otherwise rows are written. Compressed rows are not produced:
 * a header query for them gives image size 0. */
QX_EXPORT int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
QX_EXPORT int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
QX_EXPORT BOOL SetBitmapDimensionEx(HBITMAP bitmap, int width, int height, LPSIZE previous);
QX_EXPORT BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size);

/* Block transfers. The raster operation's bits 16-23 decide every pixel; a source or
 * pattern that the operation does not use may be absent. */
QX_EXPORT BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
QX_EXPORT BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int widthSrc, int heightSrc, DWORD rop);
QX_EXPORT BOOL PatBlt(HDC dst, int x, int y, int width, int height, DWORD rop);
QX_EXPORT BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask, int yMask, DWORD rop);
/* Copies (stretched) every source pixel except those of the transparent colour. */
QX_EXPORT BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int widthSrc, int heightSrc, UINT transparent);
/* The number of scan lines, 0 on failure. ySrc counts from the bottom of a bottom-up DIB. */
QX_EXPORT int StretchDIBits(HDC dc, int x, int y, int width, int height, int xSrc, int ySrc, int widthSrc, int heightSrc, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
QX_EXPORT int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);

/* Icons and picture files. */
QX_EXPORT HICON CreateIconIndirect(const ICONINFO* info);
QX_EXPORT BOOL DestroyIcon(HICON icon);
/* Copies of the icon's bitmaps, which the caller deletes. */
QX_EXPORT BOOL GetIconInfo(HICON icon, ICONINFO* info);
/* DI_NORMAL: the mask with SRCAND, then the image with SRCINVERT; DI_MASK or DI_IMAGE alone
 * copy that part. Width and height 0: the icon's size (DI_DEFAULTSIZE: the system's). */
QX_EXPORT BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags);
QX_EXPORT BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
/* Pictures from files (LR_LOADFROMFILE): ".bmp" files as bitmaps (DIB sections with
 * LR_CREATEDIBSECTION), icon files as icons. Module resources are not read here. */
QX_EXPORT HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);

/* Pixels. */
QX_EXPORT COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
QX_EXPORT BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
/* CLR_INVALID outside the surface or the clip. */
QX_EXPORT COLORREF GetPixel(HDC dc, int x, int y);
QX_EXPORT BOOL FloodFill(HDC dc, int x, int y, COLORREF border);
QX_EXPORT BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type);

/* Device contexts. */
/* "DISPLAY" gives a DC that measures like the screen and has no pixels; any other device is a
 * printer whose pages (paper and resolution from `mode`, A4 at 300 dpi without one) are
 * written as a PDF file: `output`, or the output named in StartDoc. */
QX_EXPORT HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* mode);
/* A DC that answers questions about the device and draws nothing. */
QX_EXPORT HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* mode);
/* Print jobs of printer DCs: a positive value, or SP_ERROR. Deleting the DC before EndDoc
 * removes the file. */
QX_EXPORT int StartDocA(HDC dc, const DOCINFOA* info);
QX_EXPORT int StartPage(HDC dc);
QX_EXPORT int EndPage(HDC dc);
QX_EXPORT int EndDoc(HDC dc);
QX_EXPORT int AbortDoc(HDC dc);
QX_EXPORT BOOL DeleteDC(HDC dc);
/* Metafiles, kept in memory. A metafile DC records the calls made on it; closing it gives
 * the metafile. An enhanced one plays scaled from its frame (0.01 mm on the reference DC)
 * into a rectangle; a plain one plays in the target's mapping. */
QX_EXPORT HDC CreateEnhMetaFileA(HDC reference, LPCSTR fileName, LPCRECT frame, LPCSTR description);
QX_EXPORT HENHMETAFILE CloseEnhMetaFile(HDC dc);
QX_EXPORT BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, LPCRECT rect);
QX_EXPORT BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
QX_EXPORT HDC CreateMetaFileA(LPCSTR fileName);
QX_EXPORT HMETAFILE CloseMetaFile(HDC dc);
QX_EXPORT BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
QX_EXPORT BOOL DeleteMetaFile(HMETAFILE metafile);
QX_EXPORT HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
QX_EXPORT HGDIOBJ GetCurrentObject(HDC dc, UINT type);
/* A positive level on success, 0 on failure. */
QX_EXPORT int SaveDC(HDC dc);
/* level > 0 restores that saved state; level < 0 one relative to the latest (-1 the latest). */
QX_EXPORT BOOL RestoreDC(HDC dc, int level);
QX_EXPORT int GetDeviceCaps(HDC dc, int index);

QX_EXPORT COLORREF SetTextColor(HDC dc, COLORREF color);
QX_EXPORT COLORREF GetTextColor(HDC dc);
QX_EXPORT COLORREF SetBkColor(HDC dc, COLORREF color);
QX_EXPORT COLORREF GetBkColor(HDC dc);
QX_EXPORT int SetBkMode(HDC dc, int mode);
QX_EXPORT int GetBkMode(HDC dc);
QX_EXPORT int SetROP2(HDC dc, int rop2);
QX_EXPORT int GetROP2(HDC dc);
QX_EXPORT UINT SetTextAlign(HDC dc, UINT align);
QX_EXPORT UINT GetTextAlign(HDC dc);
QX_EXPORT int SetPolyFillMode(HDC dc, int mode);
QX_EXPORT int GetPolyFillMode(HDC dc);
QX_EXPORT int SetArcDirection(HDC dc, int direction);
QX_EXPORT int GetArcDirection(HDC dc);
QX_EXPORT int SetStretchBltMode(HDC dc, int mode);
QX_EXPORT int GetStretchBltMode(HDC dc);
QX_EXPORT int SetTextCharacterExtra(HDC dc, int extra);
QX_EXPORT int GetTextCharacterExtra(HDC dc);
QX_EXPORT BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);
QX_EXPORT BOOL GetBrushOrgEx(HDC dc, LPPOINT org);
QX_EXPORT COLORREF SetDCBrushColor(HDC dc, COLORREF color);
QX_EXPORT COLORREF GetDCBrushColor(HDC dc);
QX_EXPORT COLORREF SetDCPenColor(HDC dc, COLORREF color);
QX_EXPORT COLORREF GetDCPenColor(HDC dc);

/* Mapping: device = (logical - window origin) * viewport extent / window extent + viewport
 * origin, rounded half away from zero. Extents change only in MM_ISOTROPIC and
 * MM_ANISOTROPIC; MM_ISOTROPIC keeps one logical unit equally long along x and y. */
QX_EXPORT int SetMapMode(HDC dc, int mode);
QX_EXPORT int GetMapMode(HDC dc);
QX_EXPORT BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
QX_EXPORT BOOL GetWindowOrgEx(HDC dc, LPPOINT org);
QX_EXPORT BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT previous);
QX_EXPORT BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
QX_EXPORT BOOL GetViewportOrgEx(HDC dc, LPPOINT org);
QX_EXPORT BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT previous);
QX_EXPORT BOOL SetWindowExtEx(HDC dc, int cx, int cy, LPSIZE previous);
QX_EXPORT BOOL GetWindowExtEx(HDC dc, LPSIZE ext);
QX_EXPORT BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous);
QX_EXPORT BOOL SetViewportExtEx(HDC dc, int cx, int cy, LPSIZE previous);
QX_EXPORT BOOL GetViewportExtEx(HDC dc, LPSIZE ext);
QX_EXPORT BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous);
QX_EXPORT BOOL LPtoDP(HDC dc, LPPOINT points, int count);
QX_EXPORT BOOL DPtoLP(HDC dc, LPPOINT points, int count);

/* Lines, fills and text. */
QX_EXPORT BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
QX_EXPORT BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);
/* Draws from the current position to (x, y), leaving out the last pixel. */
QX_EXPORT BOOL LineTo(HDC dc, int x, int y);
QX_EXPORT BOOL PolylineTo(HDC dc, const POINT* points, DWORD count);
/* Cubic Bezier curves: a start point, then three points per curve. */
QX_EXPORT BOOL PolyBezier(HDC dc, const POINT* points, DWORD count);
/* Polylines leave out their last pixel; polygons are closed and filled by the fill mode. */
QX_EXPORT BOOL Polyline(HDC dc, const POINT* points, int count);
QX_EXPORT BOOL Polygon(HDC dc, const POINT* points, int count);
QX_EXPORT BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
/* The bounding-rectangle shapes keep their outline inside the rectangle's pixels (right and
 * bottom edges excluded); an inside-frame pen wider than a pixel keeps the whole pen inside. */
QX_EXPORT BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
QX_EXPORT BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
QX_EXPORT BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
/* Arcs run from the ray through the start point to the ray through the end point, in the
 * DC's arc direction (counter-clockwise on the screen by default). */
QX_EXPORT BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
QX_EXPORT BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
QX_EXPORT BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
/* `brush` may also be a system colour index plus one. */
QX_EXPORT int FillRect(HDC dc, LPCRECT rect, HBRUSH brush);
QX_EXPORT BOOL InvertRect(HDC dc, LPCRECT rect);
QX_EXPORT BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
/* ETO_OPAQUE fills `rect` with the background colour, ETO_CLIPPED clips the text to it; `dx`
 * (may be null) gives each byte's advance, a character taking the sum of its bytes. */
QX_EXPORT BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT length, const INT* dx);
QX_EXPORT BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size);
QX_EXPORT BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
QX_EXPORT BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
QX_EXPORT BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size);
/* `fit` receives how many characters fit in `maxExtent`, `dx` each character's cumulative
 * extent. */
QX_EXPORT BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int length, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);
QX_EXPORT BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, LPINT widths);
QX_EXPORT BOOL GetCharWidthA(HDC dc, UINT first, UINT last, LPINT widths);
QX_EXPORT int GetTextFaceA(HDC dc, int size, LPSTR face);
/* Width in the low word, height in the high word. */
QX_EXPORT DWORD GetTabbedTextExtentA(HDC dc, LPCSTR text, int length, int tabs, const INT* stops);
QX_EXPORT LONG TabbedTextOutA(HDC dc, int x, int y, LPCSTR text, int length, int tabs, const INT* stops, int origin);
/* Formatted text in a rectangle (length -1: up to the terminator). The text's height, or with
 * DT_VCENTER or DT_BOTTOM the offset from the rectangle's top to the bottom of the text;
 * DT_CALCRECT only measures, setting the rectangle's right and bottom. 0 on failure. */
QX_EXPORT int DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format);
QX_EXPORT int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format);

/* Fonts: a negative height is the character height, a positive one the cell height, in
 * logical units; the face is drawn with an installed DejaVu face (see the face map). */
QX_EXPORT HFONT CreateFontIndirectA(const LOGFONTA* font);
QX_EXPORT HFONT CreateFontIndirectW(const LOGFONTW* font);
QX_EXPORT HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                            DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                            DWORD quality, DWORD pitchAndFamily, LPCSTR face);

/* The window system's drawing helpers. */
QX_EXPORT int FrameRect(HDC dc, LPCRECT rect, HBRUSH brush);
QX_EXPORT BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
/* Check boxes, radio buttons, push buttons (DFC_BUTTON) and scroll arrows (DFC_SCROLL). */
QX_EXPORT BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);
/* Inverts every other pixel of the rectangle's border: a second call takes it away. */
QX_EXPORT BOOL DrawFocusRect(HDC dc, LPCRECT rect);

/* System colours and metrics (a 96-dpi screen in the classic scheme). */
QX_EXPORT DWORD GetSysColor(int index);
/* A stock brush of that colour: never deleted. */
QX_EXPORT HBRUSH GetSysColorBrush(int index);
QX_EXPORT int GetSystemMetrics(int index);

#ifdef __cplusplus
}
/* The A forms are the ones: text is UTF-8. */
inline BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length)
{
    return TextOutA(dc, x, y, text, length);
}
inline BOOL ExtTextOut(HDC dc, int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT length, const INT* dx)
{
    return ExtTextOutA(dc, x, y, options, rect, text, length, dx);
}
inline BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size)
{
    return GetTextExtentPoint32A(dc, text, length, size);
}
inline int GetObject(HGDIOBJ object, int size, LPVOID buffer)
{
    return GetObjectA(object, size, buffer);
}
inline BOOL GetTextMetrics(HDC dc, LPTEXTMETRICA metrics)
{
    return GetTextMetricsA(dc, metrics);
}
inline int DrawText(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format)
{
    return DrawTextA(dc, text, length, rect, format);
}
inline HFONT CreateFontIndirect(const LOGFONTA* font)
{
    return CreateFontIndirectA(font);
}
inline BOOL GetTextExtentExPoint(HDC dc, LPCSTR text, int length, int maxExtent, LPINT fit, LPINT dx, LPSIZE size)
{
    return GetTextExtentExPointA(dc, text, length, maxExtent, fit, dx, size);
}
inline BOOL GetCharWidth32(HDC dc, UINT first, UINT last, LPINT widths)
{
    return GetCharWidth32A(dc, first, last, widths);
}
#endif

#endif
