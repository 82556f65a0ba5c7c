// The module registered through qxregsvr into an empty store: every class of its table with the
// keys a container reads, written out here as they must read; unregistered, the store holds
// nothing again.
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty store of its own: the registry location is moved to a fresh temporary
// folder for the test and put back afterwards, so neither the developer's store nor another test's
// entries affect what the module registers here.
class PellinxRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of a
        // std::string rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "qxpellinxreg-XXXXXX").string();
        // A fatal failure here stops the test body from running, so nothing is registered into a
        // store that was never set up.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // The previous value is kept, and whether there was one at all, so TearDown can restore
        // the environment exactly.
        const char* old = std::getenv("QX_REGISTRY_DIR");
        m_oldRegistry = old ? std::optional<std::string>(old) : std::nullopt;
        // The store is a subfolder of the temporary one; qxregsvr, started through std::system,
        // inherits this environment and so writes into the same store that the checks below read.
        setenv("QX_REGISTRY_DIR", (m_folder / "store").c_str(), 1);
    }
    void TearDown() override
    {
        // Without restoring or unsetting, later tests in the same process would keep using a
        // folder that has been deleted.
        if (m_oldRegistry)
            setenv("QX_REGISTRY_DIR", m_oldRegistry->c_str(), 1);
        else
            unsetenv("QX_REGISTRY_DIR");
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Returns the raw std::system status, so 0 means the shell ran and qxregsvr exited with 0; the
    // library path is single-quoted so a path with spaces stays one argument.
    static int RegSvr(const std::string& options)
    {
        const std::string command =
            std::string(QX_REGSVR) + " " + options + " '" + QX_PELLINX_LIBRARY + "' >/dev/null";
        return std::system(command.c_str());
    }

    // The default value of a key below HKEY_CLASSES_ROOT; nullopt when the key is missing.
    static std::optional<std::string> Value(const std::string& keyName)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        // The size passed is one less than the buffer, so the last byte stays zero and
        // std::string(buffer) ends there even when the value fills the space it was given.
        char buffer[1024] = {};
        DWORD size = sizeof buffer - 1;
        DWORD type = 0;
        const LONG result =
            RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::string(buffer) : std::string("<none>");
    }

    // Every value below HKEY_CLASSES_ROOT, as "key\name=value".
    static void CollectValues(HKEY root, const std::string& path, std::map<std::string, std::string>& values)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return;
        // Values are enumerated by index until the call fails; both sizes are reset on every pass
        // because each call overwrites them with the lengths it read.
        for (DWORD index = 0;; ++index) {
            char name[256] = {};
            DWORD nameSize = sizeof name;
            char data[1024] = {};
            DWORD dataSize = sizeof data - 1;
            DWORD type = 0;
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                              &dataSize) != ERROR_SUCCESS)
                break;
            // The default value has an empty name, so it is stored as the key path followed by a
            // trailing backslash, for example "CLSID\{...}\".
            values[path + "\\" + name] = data;
        }
        // Subkeys are walked after the values, and the parent key stays open during the recursion
        // and is closed only once its children are done.
        for (DWORD index = 0;; ++index) {
            char name[256] = {};
            DWORD nameSize = sizeof name;
            if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            // Starting from an empty path, as the check after unregistration does, names the top
            // keys without a leading backslash.
            CollectValues(root, path.empty() ? name : path + "\\" + name, values);
        }
        RegCloseKey(key);
    }

    fs::path m_folder;
    std::optional<std::string> m_oldRegistry;
};

// A null ProgID means the class must have no ProgID key, and a null bitmap means it must have no
// Control key, which is how property pages and automation objects are told apart from controls.
struct SClassRow
{
    const char* clsid;
    const char* progId;
    const char* typeName; // the class key's description
    const char* bitmap;   // controls only
    const char* miscStatus;
};

TEST_F(PellinxRegistration, EveryClassOfTheTableRegisteredAndNothingLeftAfterUnregistration)
{
    const std::string library = fs::canonical(QX_PELLINX_LIBRARY).string();
    // The module's class table, as a container reads it: a control's status is 0x20191
    // (131473), the invisible engine control's 0x20491 (132241: invisible at run time in place
    // of activate when visible); a page's class key holds its type name and no ProgID; an
    // automation object's its ProgID. Type names are the bundle's strings of the type-name
    // numbers.
    const SClassRow rows[] = {
        {"{E3BEE182-C3BA-4AA9-BC66-4A88D7C95397}", "PELLINX.AlarmListCtrl.1", "PellinX Alarm List Control",
         "217", "131473"},
        {"{5AD683E6-0E23-48A4-A238-077E035266AE}", nullptr, "PellinX Alarm List Property Page", nullptr,
         nullptr},
        {"{5CE202CB-0A3A-4E10-8205-6353E82B0526}", "PellinX.GridColumn", "PellinX.GridColumn", nullptr,
         nullptr},
        {"{9CC2720B-B2D6-11D2-9785-0060082D5F6C}", "PellinX.CommEngineCtrl.1", "PellinX CommEngine Control",
         "1", "132241"},
        {"{9CC2720C-B2D6-11D2-9785-0060082D5F6C}", nullptr, "PellinX CommEngine Property Page", nullptr,
         nullptr},
        {"{A4F07FAD-6F83-11D3-978D-0060082D5F6C}", "PellinX.DynChartCtrl.1", "PellinX Dynamic Chart Control",
         "207", "131473"},
        {"{A4F07FAE-6F83-11D3-978D-0060082D5F6C}", nullptr, "PellinX Logged Tags Property Page", nullptr,
         nullptr},
        {"{ECE6A760-71A9-4652-9C97-D0589D423EB4}", nullptr, "PellinX Chart Layout Property Page", nullptr,
         nullptr},
        {"{8C09A017-E8D7-4284-B6C2-AE9DA3B6D3AB}", "PellinX.DynChronoCtrl.1",
         "PellinX Dynamic Chronology Control", "219", "131473"},
        {"{2983238B-48C8-492C-B37D-D1D7E6C5A7B5}", nullptr, "PellinX Chronology Property Page", nullptr,
         nullptr},
        {"{27D95083-4B35-4793-A428-382AB32A0A27}", "PellinX.DynDateCtrl.1", "PellinX Dynamic Date Control",
         "234", "131473"},
        {"{D83FA04E-649B-431C-9A2E-90235BDFF5B0}", "PellinX.DynGridCtrl.1", "PellinX DynGrid Control", "218",
         "131473"},
        {"{BAE52BB2-378D-42E0-ACE1-1569D14963E1}", nullptr, "PellinX DynGrid Property Page", nullptr,
         nullptr},
        {"{D32BFE60-5450-4021-874A-493AF502F1BA}", nullptr, "PellinX DynGrid Layout Property Page", nullptr,
         nullptr},
        {"{EB22F0D9-30BE-415A-803A-3242446FC01C}", nullptr, "PellinX DynGrid Options Property Page", nullptr,
         nullptr},
        {"{9CC2720F-B2D6-11D2-9785-0060082D5F6C}", "PellinX.DynLabelCtrl.1", "PellinX Dynamic Label Control",
         "2", "131473"},
        {"{57AED6AE-F8C8-11D3-89D9-0040056E0EB0}", nullptr, "PellinX Dynamic Label Format Property Page",
         nullptr, nullptr},
        {"{9CC27210-B2D6-11D2-9785-0060082D5F6C}", nullptr, "PellinX Dynamic Label Property Page", nullptr,
         nullptr},
        {"{45E6B2DB-7425-4F02-A6F3-6F0E6456E924}", nullptr, "PellinX Dynamic Label Appearance Property Page",
         nullptr, nullptr},
        {"{580DD4A1-0EC3-11D4-89D9-0040056E0EB0}", nullptr, "PellinX Dynamic Label Options Property Page",
         nullptr, nullptr},
        {"{A30C2D01-F8F0-11D3-89D9-0040056E0EB0}", nullptr, "PellinX Dynamic Label Write Property Page",
         nullptr, nullptr},
        {"{AB45ECBF-2722-4B87-AB1C-83E29C8B1AAA}", "PellinX.DynSamplingCtrl.1",
         "PellinX Dynamic Sampling Control", "240", "131473"},
        {"{A6141150-5281-402C-8F51-AEA88E3DAA31}", nullptr, "PellinX Sampling Layout Property Page", nullptr,
         nullptr},
        {"{CD10F54A-76DA-4C08-A7CE-1296EA5C6A60}", "PellinX.DynStationStateCtrl.1",
         "PellinX Station State Control", "235", "131473"},
        {"{C0C8551D-0287-42FE-A651-F4229D9BAF2A}", nullptr, "PellinX Station State Property Page", nullptr,
         nullptr},
        {"{F37B91CA-B48B-4BDD-A714-A4A990937448}", "PellinX.DynTimeCtrl.1", "PellinX Dynamic Time Control",
         "220", "131473"},
        {"{27ED804B-1055-43B8-B8A7-BAB65CB5B9AA}", nullptr, "PellinX Date and Time Format Property Page",
         nullptr, nullptr},
        {"{CCE85A9A-9E7E-4055-898C-33E45833F481}", nullptr, "PellinX Date and Time Polling Property Page",
         nullptr, nullptr},
        {"{B66D3CF9-43AD-4861-AEAD-D603F2CBAC35}", "PellinX.LoggedTag", "PellinX.LoggedTag", nullptr,
         nullptr},
        {"{23555A4B-8B70-45BE-99AA-BF8C04AEE735}", "PellinX.TimerCtrl.1", "PellinX Timer Control", "297",
         "131473"},
        {"{4A746451-A9DC-428F-895F-B43880CABDCD}", nullptr, "PellinX Timer Control", nullptr, nullptr},
        {"{8D5EF076-66BE-4F9C-A2FC-9AB8FF0ECC6A}", "PELLINX.VersionInfo", "PELLINX.VersionInfo", nullptr,
         nullptr},
        {"{CC830071-6DCD-4CF7-9F68-20673127C84B}", "Quillmark.Collection", "Quillmark.Collection", nullptr,
         nullptr},
    };
    // Pins the number of rows, so a row dropped from the table fails here instead of silently
    // weakening the checks below.
    ASSERT_EQ(std::size(rows), 33u);
    ASSERT_EQ(RegSvr(""), 0);
    for (const SClassRow& row : rows) {
        const std::string key = std::string("CLSID\\") + row.clsid;
        EXPECT_EQ(Value(key), row.typeName) << row.clsid;
        EXPECT_EQ(Value(key + "\\InprocServer32"), library) << row.clsid;
        if (!row.progId) {
            EXPECT_EQ(Value(key + "\\ProgID"), std::nullopt) << row.clsid;
            continue;
        }
        // The ProgID is checked in both directions: its own key must point back to the class, and
        // the class key must name it.
        EXPECT_EQ(Value(std::string(row.progId) + "\\CLSID"), row.clsid) << row.progId;
        EXPECT_EQ(Value(key + "\\ProgID"), row.progId) << row.progId;
        if (!row.bitmap) {
            EXPECT_EQ(Value(key + "\\Control"), std::nullopt) << row.progId;
            continue;
        }
        EXPECT_EQ(Value(key + "\\Control"), "<none>") << row.progId;
        EXPECT_EQ(Value(key + "\\MiscStatus\\1"), row.miscStatus) << row.progId;
        // The toolbox value is the canonical library path, then a comma and a space, then the
        // bitmap's resource number, for example "…/libpellinx.so, 217".
        EXPECT_EQ(Value(key + "\\ToolboxBitmap32"), library + ", " + row.bitmap) << row.progId;
        EXPECT_EQ(Value(key + "\\TypeLib"), "{9CC27208-B2D6-11D2-9785-0060082D5F6C}") << row.progId;
        EXPECT_EQ(Value(key + "\\Version"), "8.23") << row.progId;
    }
    std::map<std::string, std::string> registered;
    CollectValues(HKEY_CLASSES_ROOT, "CLSID", registered);
    std::set<std::string> classes;
    for (const auto& [name, value] : registered)
        classes.insert(name.substr(6, 38)); // "CLSID\{...}"
    std::set<std::string> table;
    for (const SClassRow& row : rows)
        table.insert(row.clsid);
    EXPECT_EQ(classes, table);
    // A type library's version key is written in hexadecimal: 8.23 is "8.17".
    EXPECT_EQ(Value("TypeLib\\{9CC27208-B2D6-11D2-9785-0060082D5F6C}\\8.17"), "PellinX");

    // Unregistration goes through the same tool with -u, and its exit status is checked the same
    // way.
    ASSERT_EQ(RegSvr("-u"), 0);
    std::map<std::string, std::string> left;
    CollectValues(HKEY_CLASSES_ROOT, "", left);
    // The failure message is evaluated only when the assertion fails, so begin() is read only when
    // the map holds an entry.
    EXPECT_TRUE(left.empty()) << left.begin()->first << "=" << left.begin()->second;
    for (const SClassRow& row : rows)
        EXPECT_EQ(Value(std::string("CLSID\\") + row.clsid), std::nullopt) << row.clsid;
}

} // namespace
