// The user's locale for a test: LC_ALL names it for the scope and is put back after it, so that
// the user's conventions (of the component layer's type change and of the script engine, which
// read the environment) are the test's; and whether this machine has a locale installed.
#pragma once

#include <locale.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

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

// Several of the environment's locale variables for a scope (a null value unsets one), each put
// back after it: the categories' own variables and LANG, which the user's conventions read in
// POSIX's order.
class CLocaleVariablesScope
{
public:
    CLocaleVariablesScope(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* saved = std::getenv(name);
            m_saved.push_back({name, saved != nullptr, saved ? saved : ""});
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ~CLocaleVariablesScope()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name, it->value.c_str(), 1);
            else
                unsetenv(it->name);
        }
    }
    CLocaleVariablesScope(const CLocaleVariablesScope&) = delete;
    CLocaleVariablesScope& operator=(const CLocaleVariablesScope&) = delete;

private:
    struct SSaved
    {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<SSaved> m_saved;
};

inline bool LocaleInstalled(const char* name)
{
    locale_t locale = newlocale(LC_ALL_MASK, name, locale_t(nullptr));
    if (locale)
        freelocale(locale);
    return locale != nullptr;
}

} // namespace qxtesting
