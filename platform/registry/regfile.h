// The text form of a store file: the .reg export format, UTF-8.
#ifndef QX_REGISTRY_REGFILE_H
#define QX_REGISTRY_REGFILE_H

#include "registry/regtree.h"

#include <string>
#include <string_view>
#include <vector>

// A root name a file may use, and where its keys land in the file's tree
// ("HKEY_CLASSES_ROOT" in user.reg means Software\Classes there).
struct CRegRootName
{
    std::string name;
    std::vector<std::string> prefix;
};

struct CRegParseError
{
    size_t line = 0; // 1-based; 0 when the whole file is at fault
    std::string reason;
};

// Reads the text into root (which should be empty). On failure the error tells where and why;
// root is then left partly filled and must be thrown away.
QX_EXPORT bool ParseRegText(std::string_view text, const std::vector<CRegRootName>& roots, CRegNode& root,
                            CRegParseError& error);
// How an import reads a .reg text into a store file's tree that already holds keys.
struct CRegParseOptions
{
    bool skipOtherRoots = false;   // keys of roots not in the list (and their values) are passed over
    bool refuseRootDelete = false; // "[-ROOT]" alone would empty the whole file: refused
    bool* touched = nullptr;       // set when a key line of one of the roots was met
    bool needHeader = false;       // a text without the header line (empty, blank) is refused
};
QX_EXPORT bool ParseRegText(std::string_view text, const std::vector<CRegRootName>& roots, CRegNode& root,
                            CRegParseError& error, const CRegParseOptions& options);

// The text of a whole tree under the root name; parsing it gives the same tree. The root's own
// key line is written when it has values, or always with rootKeyLine (an exported key that
// an import should make even when it is empty).
QX_EXPORT std::string FormatRegText(const CRegNode& root, std::string_view rootName,
                                    bool rootKeyLine = false);

// String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is kept as the bytes written: UTF-8 text
// as a rule, but any bytes survive (a password kept bit-inverted is not text). In UTF-16 (the
// hex(1), hex(2), hex(7) forms of the file and the W forms of the API) each byte that is not
// part of valid UTF-8 stands as the lone code unit 0xDC00 + byte, which no text produces.
QX_EXPORT std::u16string StringBytesToUtf16(std::string_view bytes);
// The reverse; false for a lone surrogate other than 0xDC80 to 0xDCFF (no bytes stand for it).
QX_EXPORT bool Utf16ToStringBytes(std::u16string_view text, std::string& bytes);
QX_EXPORT bool IsStringType(DWORD type);
QX_EXPORT bool IsValidUtf8(std::string_view text);

inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr char kRegHeader[] = "Windows Registry Editor Version 5.00";

#endif
