// The user's locale for a test: LC_ALL names it for the scope and is put back after it, so that
// the user's conventions (of the component layer's type change and of the script engine, which
// read the environment) are the test's; and whether this machine has a locale installed.
#pragma once

#include <locale.h>

#include <cstdlib>
#include <string>

namespace qxtesting {

class CUserLocaleScope
{
public:
    explicit CUserLocaleScope(const char* name)
    {
        const char* saved = std::getenv("LC_ALL");
        m_had = saved != nullptr;
        m_saved = saved ? saved : "";
        setenv("LC_ALL", name, 1);
    }
    ~CUserLocaleScope()
    {
        if (m_had)
            setenv("LC_ALL", m_saved.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    CUserLocaleScope(const CUserLocaleScope&) = delete;
    CUserLocaleScope& operator=(const CUserLocaleScope&) = delete;

private:
    bool m_had = false;
    std::string m_saved;
};

inline bool LocaleInstalled(const char* name)
{
    locale_t locale = newlocale(LC_ALL_MASK, name, locale_t(nullptr));
    if (locale)
        freelocale(locale);
    return locale != nullptr;
}

} // namespace qxtesting
