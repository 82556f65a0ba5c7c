// Family-0 units keep local wall-clock time: tests that lay out their bytes run in UTC.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class CUtcZone
{
public:
    CUtcZone()
    {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~CUtcZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    CUtcZone(const CUtcZone&) = delete;
    CUtcZone& operator=(const CUtcZone&) = delete;

private:
    std::optional<std::string> m_old;
};
