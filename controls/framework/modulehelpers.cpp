#include "framework/modulehelpers.h"

#include "localetable.h"
#include "operatornumber.h"
#include "resstring.h"
#include "textutil.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

constexpr int kMaxListSeparator = 10;

std::mutex& LocaleLock()
{
    static std::mutex lock;
    return lock;
}

std::locale& ModuleLocale()
{
    static std::locale locale = std::locale::classic();
    return locale;
}

// The system's locale of a POSIX language name, under the names a system may give it.
bool OpenLocale(const std::string& posixName, std::locale& opened)
{
    for (const char* suffix : {".UTF-8", ".utf8", ""}) {
        try {
            opened = std::locale(posixName + suffix);
            return true;
        } catch (const std::runtime_error&) {
        }
    }
    return false;
}

// The first characters of a text, never cutting a UTF-8 character.
CString FirstCharacters(const CString& text, int count)
{
    const std::string& s = text.Str();
    size_t end = 0;
    for (int n = 0; end < s.size() && n < count; ++n) {
        ++end;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            ++end;
    }
    return CString(s.substr(0, end).c_str());
}

} // namespace

CString LoadResString(UINT id)
{
    CString text;
    LoadResourceString(id, text);
    return text;
}

CString GetListSeparator()
{
    const CString separator = GetLocaleText(LOCALE_SLIST, LOCALE_USER_DEFAULT);
    // The listed numbers are in the operator's decimal sign, whatever language the store names:
    // a separator that is that sign would split them.
    if (separator.IsEmpty() || separator.Str() == OperatorDecimalSign())
        return CString(";");
    return FirstCharacters(separator, kMaxListSeparator);
}

void SetGlobalLocaleFromUser()
{
    std::locale chosen = std::locale::classic();
    const CString english = GetLocaleText(LOCALE_SENGLANGUAGE, LOCALE_USER_DEFAULT);
    size_t count = 0;
    const SLocaleInfo* table = english.IsEmpty() ? nullptr : GetLocaleTable(count);
    for (size_t i = 0; i < count; ++i) {
        if (GetLocaleText(LOCALE_SENGLANGUAGE, table[i].id) != english)
            continue;
        std::locale language;
        if (OpenLocale(table[i].posixName, language)) {
            chosen = std::locale(std::locale::classic(), language, std::locale::numeric);
            break;
        }
    }
    std::lock_guard<std::mutex> guard(LocaleLock());
    ModuleLocale() = chosen;
}

std::locale GetModuleLocale()
{
    std::lock_guard<std::mutex> guard(LocaleLock());
    return ModuleLocale();
}

COLORREF DarkenColor(COLORREF color, int amount)
{
    auto lower = [amount](BYTE part) { return BYTE(std::clamp(int(part) - amount, 0, 255)); };
    return RGB(lower(GetRValue(color)), lower(GetGValue(color)), lower(GetBValue(color)));
}
