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
// The text of a whole tree under the root name; parsing it gives the same tree.
QX_EXPORT std::string FormatRegText(const CRegNode& root, std::string_view rootName);

// String-typed data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) made valid UTF-8, NULs kept.
QX_EXPORT std::vector<BYTE> CleanStringData(DWORD type, const BYTE* data, size_t size);
QX_EXPORT bool IsStringType(DWORD type);
QX_EXPORT bool IsValidUtf8(std::string_view text);

inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr char kRegHeader[] = "Windows Registry Editor Version 5.00";

#endif
