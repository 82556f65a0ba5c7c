// A registry store of a test's own: QX_REGISTRY_DIR points at a new temporary folder while the
// object lives, and the program's store is put back after it (test programs that register a
// component once for all their tests keep theirs). Values read back as a container reads them.
#pragma once

#include "registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace qxtesting {

class CPrivateRegistryStore
{
public:
    CPrivateRegistryStore()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxregistry-store-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        if (const char* old = std::getenv("QX_REGISTRY_DIR"))
            m_old = old;
        setenv("QX_REGISTRY_DIR", (m_folder / "store").c_str(), 1);
    }
    ~CPrivateRegistryStore()
    {
        if (m_folder.empty())
            return;
        if (m_old)
            setenv("QX_REGISTRY_DIR", m_old->c_str(), 1);
        else
            unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CPrivateRegistryStore(const CPrivateRegistryStore&) = delete;
    CPrivateRegistryStore& operator=(const CPrivateRegistryStore&) = delete;

    bool Made() const { return !m_folder.empty(); }
    const std::filesystem::path& Folder() const { return m_folder; }

    // A value of a key (null name: the default value) as text, a DWORD in signed decimal;
    // nullopt when the key is missing, "<none>" when the value is.
    static std::optional<std::string> Read(HKEY root, const std::string& keyName, LPCSTR valueName = nullptr)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        BYTE buffer[1024] = {};
        DWORD size = sizeof buffer - 1;
        DWORD type = 0;
        const LONG result = RegQueryValueExA(key, valueName, nullptr, &type, buffer, &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            return std::string("<none>");
        if (type == REG_DWORD) {
            DWORD value = 0;
            std::memcpy(&value, buffer, sizeof value);
            return std::to_string(int(value));
        }
        return std::string(reinterpret_cast<char*>(buffer));
    }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_old;
};

} // namespace qxtesting
