// The data-bound control stand-in's library, registered for the tests: copied into a private
// folder (the component layer loads only libraries no one else may replace) and entered, with
// the Control key of a control, in the registry store the test program uses at that moment (a
// private one when it has none). The build gives the library's path as QX_GME_CONTROL.
#ifndef QX_CONTROL_TESTS_GMECONTROL_REGISTRATION_H
#define QX_CONTROL_TESTS_GMECONTROL_REGISTRATION_H

#include "gmecontrol.h"

#include "control/ocxwrappersids.h"

#include "com/comserver.h"
#include "registry/registry.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class CGmeControlLibrary
{
public:
    // Registers the classes in the current store; TRUE when all are there.
    static bool Register()
    {
        static CGmeControlLibrary library;
        return library.RegisterClasses();
    }

private:
    CGmeControlLibrary()
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "qxgmecontrol-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        if (std::getenv("QX_REGISTRY_DIR") == nullptr) {
            const std::string store = m_folder + "/store";
            fs::create_directory(store);
            setenv("QX_REGISTRY_DIR", store.c_str(), 1);
        }
        m_path = m_folder + "/gmecontrol.so";
        std::error_code error;
        fs::copy_file(QX_GME_CONTROL, m_path, fs::copy_options::overwrite_existing, error);
        fs::permissions(m_path, fs::perms(0755), error);
        if (error)
            m_path.clear();
    }
    ~CGmeControlLibrary()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    bool RegisterClasses() const
    {
        if (m_path.empty())
            return false;
        const CLSID* controls[] = {
            &CLSID_QxTestGmeControl, &CLSID_QxTestPlainControl,  &CLSID_PellinxAlarmList, &CLSID_PellinxChart,
            &CLSID_PellinxChrono,    &CLSID_PellinxDate,         &CLSID_PellinxGrid,      &CLSID_PellinxLabel,
            &CLSID_PellinxSampling,  &CLSID_PellinxStationState, &CLSID_PellinxTime,      &CLSID_PellinxTimer,
        };
        for (const CLSID* clsid : controls) {
            if (RegisterComClass(*clsid, nullptr, nullptr, "Test control", "Apartment", m_path.c_str()) !=
                S_OK)
                return false;
            HKEY key = nullptr;
            const std::string path = "CLSID\\" + GuidToString(*clsid) + "\\Control";
            if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
                return false;
            RegCloseKey(key);
        }
        return RegisterComClass(CLSID_QxTestNotAControl, nullptr, nullptr, "Test component", "Apartment",
                                m_path.c_str()) == S_OK;
    }

    std::string m_folder;
    std::string m_path;
};

#endif
