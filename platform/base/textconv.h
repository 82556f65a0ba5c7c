/* Text conversion. Inside the program 8-bit text is UTF-8 and CP_ACP means UTF-8.
 * At the edges: Windows-1252 (files of the Windows tools), the unit's OEM code page
 * (CP850 unless QX_OEMCP names 437 or 1252), UTF-16LE as char16_t.
 * A character the target code page lacks becomes '?'; invalid UTF-8 input becomes
 * U+FFFD (or '?' in an 8-bit target); a cut never splits a UTF-8 character. */
#ifndef QX_BASE_TEXTCONV_H
#define QX_BASE_TEXTCONV_H

#include "base/wintypes.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u
#define CP_1252 1252u
#define CP_850 850u
#define CP_437 437u

#ifdef __cplusplus
#include <string>
#include <string_view>

extern "C" {
#endif

/* Win32 semantics: srcLen -1 means NUL-terminated (the NUL is converted and counted);
 * dstLen 0 asks for the size; too small a buffer fails with ERROR_INSUFFICIENT_BUFFER;
 * an unknown code page fails with ERROR_INVALID_PARAMETER. Returns the count written, 0 on failure. */
QX_EXPORT int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
QX_EXPORT int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                                  LPCSTR defaultChar, BOOL* usedDefault);
/* Copies at most maxLen characters including the NUL; never splits a UTF-8 character. */
QX_EXPORT LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxLen);
QX_EXPORT LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLen);
QX_EXPORT int lstrlenW(LPCWSTR text);
/* The program's text (UTF-8) to the unit's OEM code page, NUL-terminated; the result is never
 * longer than the source, so src and dst may be the same buffer. FALSE for a null pointer. */
QX_EXPORT BOOL CharToOemA(LPCSTR src, LPSTR dst);
/* OEM text to the program's text. A byte of 0x80 and above takes two or three bytes in UTF-8,
 * so dst holds 3 * strlen(src) + 1 bytes; it may not be src. FALSE for a null pointer. */
QX_EXPORT BOOL OemToCharA(LPCSTR src, LPSTR dst);

#ifdef __cplusplus
}

/* The OEM code page in force (850 by default). */
QX_EXPORT UINT OemCodePage();
QX_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);
QX_EXPORT std::string Utf16ToUtf8(std::u16string_view utf16);
/* UTF-8 to an 8-bit code page (1252, 850, 437; CP_OEMCP; CP_ACP/CP_UTF8 copy). */
QX_EXPORT std::string Utf8ToCodePage(std::string_view utf8, UINT codePage);
QX_EXPORT std::string CodePageToUtf8(std::string_view bytes, UINT codePage);
/* The first character of the text that the 8-bit code page lacks (an ill-formed sequence counts
 * as U+FFFD), to refuse a text that would reach the peer with '?' in its place; false when the
 * page holds every character or is UTF-8. */
QX_EXPORT bool FindCharLackingInCodePage(std::string_view utf8, UINT codePage, char32_t& lacking);
/* A text as the unit keeps it: its OEM code page's bytes, one a character (a character the page
 * lacks as '?'), at most maxBytes of them, so that a cut falls between characters. The one
 * count of a text's length in the unit's bytes. */
QX_EXPORT std::string Utf8ToUnitBytes(std::string_view utf8, size_t maxBytes);
/* Longest prefix of at most maxBytes bytes that ends on a character boundary. */
QX_EXPORT size_t Utf8CutLength(std::string_view utf8, size_t maxBytes);
/* Copies into a fixed buffer of dstSize bytes, NUL-terminated, cut on a character boundary.
 * Returns false when the text was cut. */
QX_EXPORT bool CopyUtf8(char* dst, size_t dstSize, std::string_view src);
#endif

#endif
