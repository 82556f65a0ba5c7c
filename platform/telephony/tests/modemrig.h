// For tests: a simulated unit, simulated modems in front of it, and the registry store's
// configuration of those modems, in a temporary folder of their own (QX_REGISTRY_DIR points
// there for the rig's life). Each modem's device is a link path in the folder.
#pragma once

#include "simmodem.h"
#include "unitsim.h"

#include "kernel/testing/tempdir.h"
#include "registry/registry.h"
#include "telephony/modemconfig.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace qxtesting {

class CModemRig
{
public:
    // A short folder name: a modem's link is its port's name, 51 characters at most.
    CModemRig() : m_temp("qxm"), m_dir(m_temp.Path())
    {
        const char* old = getenv("QX_REGISTRY_DIR");
        m_oldRegistry = old ? old : "";
        m_hadRegistry = old != nullptr;
        setenv("QX_REGISTRY_DIR", m_dir.c_str(), 1);
    }
    ~CModemRig()
    {
        for (auto& [id, modem] : m_modems)
            modem->Stop();
        m_unit.Stop();
        if (m_hadRegistry)
            setenv("QX_REGISTRY_DIR", m_oldRegistry.c_str(), 1);
        else
            unsetenv("QX_REGISTRY_DIR");
    }
    CModemRig(const CModemRig&) = delete;
    CModemRig& operator=(const CModemRig&) = delete;

    const std::string& Dir() const { return m_dir; }
    unitsim::CUnitSim& Unit() { return m_unit; }

    /* Starts the unit with the given description; false with the reason. */
    bool StartUnit(const std::string& unitText, std::string& error)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        if (!m_unit.Start(options)) {
            error = m_unit.Error();
            return false;
        }
        return true;
    }

    /* A modem in front of the unit, configured under its permanent id with a short escape guard
     * (100 ms); nullptr when it cannot start. */
    unitsim::CSimModem* AddModem(DWORD id, const std::string& name)
    {
        auto modem = std::make_unique<unitsim::CSimModem>();
        unitsim::CSimModemOptions options;
        options.linkPath = LinkOf(id);
        options.unitPort = m_unit.RtuTcpPort();
        if (!modem->Start(options))
            return nullptr;
        SetString(id, "Name", name);
        SetString(id, "Device", options.linkPath);
        SetDword(id, "EscapeGuardTime", 100);
        auto* raw = modem.get();
        m_modems[id] = std::move(modem);
        return raw;
    }
    std::string LinkOf(DWORD id) const { return m_dir + "/m" + std::to_string(id); }

    bool SetString(DWORD id, const char* name, const std::string& value)
    {
        return Set(id, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    }
    bool SetDword(DWORD id, const char* name, DWORD value)
    {
        return Set(id, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    bool SetList(DWORD id, const char* name, const std::vector<std::string>& values)
    {
        std::string bytes;
        for (const std::string& v : values)
            bytes += v + '\0';
        bytes += '\0';
        return Set(id, name, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
    }
    /* Where the user dials from. */
    bool SetLocation(const std::map<std::string, std::string>& values)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorix\\Telephony\\Location", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        bool ok = true;
        for (const auto& [name, value] : values)
            ok = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                DWORD(value.size() + 1)) == ERROR_SUCCESS &&
                 ok;
        RegCloseKey(key);
        return ok;
    }

private:
    bool Set(DWORD id, const char* name, DWORD type, const BYTE* data, DWORD size)
    {
        HKEY key = nullptr;
        const std::string path = std::string(QX_MODEMS_KEY) + "\\" + std::to_string(id);
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const bool ok = RegSetValueExA(key, name, 0, type, data, size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

    CTempDir m_temp; // first: removed after everything in it has stopped
    std::string m_dir;
    std::string m_oldRegistry;
    bool m_hadRegistry = false;
    unitsim::CUnitSim m_unit;
    std::map<DWORD, std::unique_ptr<unitsim::CSimModem>> m_modems;
};

} // namespace qxtesting
