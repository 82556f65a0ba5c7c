// Registration in the registry store and creation by CLSID and ProgID, against the tests'
// component library copied into a private directory with a private store.
#include "com/comserver.h"
#include "com/dispatch.h"
#include "com/objbase.h"

#include "component/testcomponent.h"
#include "comtestutil.h"

#include "registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A class id that is never registered in the private store; it drives the cases that expect
// REGDB_E_CLASSNOTREG.
DEFINE_GUID(kUnknownClass, 0x0BADC0DE, 0x0000, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Paths that realpath cannot resolve, such as a missing file, come back unchanged. Resolved
    // paths let tests compare a registered InprocServer32 value with m_lib exactly.
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// Whether the dynamic loader has the library now (without loading it).
bool IsLoaded(const std::string& path)
{
    // RTLD_NOLOAD returns a handle only if the library is already mapped, and that handle is a
    // reference of its own.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    // Gives that reference back, so that the check itself never keeps the library loaded for later
    // "not loaded" expectations.
    dlclose(handle);
    return true;
}

// Each test gets a fresh temporary directory with a private registry store and a lib directory
// holding a copy of the test component, so registration never writes outside it.
class ComRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = m_temp.Path() + "/store";
        fs::create_directory(m_store);
        // Overwrites any inherited value so every registry call in the test reaches this test's
        // store; TearDown unsets it.
        setenv("QX_REGISTRY_DIR", m_store.c_str(), 1);
        m_libDir = m_temp.Path() + "/lib";
        fs::create_directory(m_libDir);
        // 0755, neither group- nor world-writable, because the loader refuses libraries in such
        // directories, as RegisteredLibraryPathIsCheckedBeforeLoading shows.
        fs::permissions(m_libDir, fs::perms(0755));
        m_lib = CopyComponent(m_libDir + "/testcomponent.so");
    }
    void TearDown() override
    {
        // A zero delay unloads any library the test left idle, so the next test starts with none
        // loaded.
        CoFreeUnusedLibrariesEx(0, 0);
        unsetenv("QX_REGISTRY_DIR");
    }

    // The mode parameter lets the path-check cases build refused files, such as 0757
    // (world-writable) or 0775 (group-writable). overwrite_existing lets a name be reused.
    std::string CopyComponent(const std::string& to, fs::perms mode = fs::perms(0755))
    {
        fs::copy_file(QX_TEST_COMPONENT, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, mode);
        return RealPath(to);
    }

    // Calls the library's own DllRegisterServer / DllUnregisterServer, as qxregsvr does.
    static HRESULT RunExport(const std::string& path, const char* name)
    {
        // RTLD_LOCAL keeps the component's symbols out of the global namespace. A library that
        // does not load, or lacks the export, gives E_FAIL.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return E_FAIL;
        auto entry = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(handle, name));
        const HRESULT hr = entry ? entry() : E_FAIL;
        // Unloading here matters: CreatedByProgIdAndClsidAndCalledByName asserts that registering
        // left the library unloaded.
        dlclose(handle);
        return hr;
    }

    // Any failure to open the key under HKEY_CLASSES_ROOT counts as absent.
    static bool KeyExists(const std::string& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // The text of a value, or "<missing>".
    static std::string Value(const std::string& path, const char* name = nullptr)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<missing>";
        // A missing key, a missing value, a non-string type or a failed read all become
        // "<missing>". A null name reads the key's default value.
        char data[4096];
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS || type != REG_SZ)
            return "<missing>";
        return std::string(data);
    }

    // Creates the whole key chain if needed and sets its default value. The size counts the
    // terminating null, so "not a guid" is 11 bytes. An ASSERT here ends only this helper, but the
    // failure is still recorded against the test.
    static void SetValue(const std::string& path, const std::string& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 DWORD(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

    // Calls the component's adder method through IDispatch by name with two VT_I4 arguments.
    static HRESULT Add(IDispatch* object, LONG a, LONG b, LONG& sum)
    {
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_I4;
        args[0].lVal = a;
        args[1].vt = VT_I4;
        args[1].lVal = b;
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = InvokeByName(object, "ADD", DISPATCH_METHOD, args, &result);
        // A result that is not VT_I4 shows up as -1 rather than leaving a stale sum.
        sum = result.vt == VT_I4 ? result.lVal : -1;
        VariantClear(&result);
        return hr;
    }

    comtest::CTempDir m_temp;
    // The private store directory, under the temporary directory.
    std::string m_store;
    std::string m_libDir;
    // The resolved path of the component copy, the form that registration is expected to write.
    std::string m_lib;
};

// The table lists every key and value that the component's own registration writes; unregistration
// must then remove all of them.
TEST_F(ComRegistryTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem)
{
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    const std::string adder = ClassKey(CLSID_QxTestAdder);
    const std::string hidden = ClassKey(CLSID_QxTestHidden);
    const std::string clsidText = GuidToString(CLSID_QxTestAdder);
    const std::string libText = GuidToString(LIBID_QxTestLib);
    const std::string typeLib = "TypeLib\\" + libText + "\\1.0";
    struct Expect
    {
        std::string key;
        const char* name;
        std::string value;
    };
    // Each entry is key, value name (null for the default value, printed as "@") and expected
    // text. HELPDIR is expected to be the library's directory with a trailing slash.
    const Expect expected[] = {
        {adder, nullptr, "Test Adder"},
        {adder + "\\InprocServer32", nullptr, m_lib},
        {adder + "\\InprocServer32", "ThreadingModel", "Both"},
        {adder + "\\ProgID", nullptr, QX_TEST_PROGID},
        {adder + "\\VersionIndependentProgID", nullptr, QX_TEST_VI_PROGID},
        {adder + "\\TypeLib", nullptr, libText},
        {QX_TEST_PROGID, nullptr, "Test Adder"},
        {QX_TEST_PROGID "\\CLSID", nullptr, clsidText},
        {QX_TEST_VI_PROGID, nullptr, "Test Adder"},
        {QX_TEST_VI_PROGID "\\CLSID", nullptr, clsidText},
        {QX_TEST_VI_PROGID "\\CurVer", nullptr, QX_TEST_PROGID},
        {hidden + "\\InprocServer32", "ThreadingModel", "Free"},
        {hidden + "\\ProgID", nullptr, QX_TEST_HIDDEN_PROGID},
        {QX_TEST_HIDDEN_PROGID "\\CLSID", nullptr, GuidToString(CLSID_QxTestHidden)},
        {typeLib, nullptr, "QxTest Type Library"},
        {typeLib + "\\0\\linux", nullptr, m_lib},
        {typeLib + "\\FLAGS", nullptr, "0"},
        {typeLib + "\\HELPDIR", nullptr, m_libDir + "/"},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(Value(e.key, e.name), e.value) << e.key << " " << (e.name ? e.name : "@");
    // The hidden class gets a versioned ProgID but no version-independent one.
    EXPECT_FALSE(KeyExists(hidden + "\\VersionIndependentProgID"));

    ASSERT_EQ(RunExport(m_lib, QX_DLLUNREGISTERSERVER_NAME), S_OK);
    for (const Expect& e : expected)
        EXPECT_FALSE(KeyExists(e.key)) << e.key;
    // The whole TypeLib entry for the library id goes, not just its 1.0 subkey.
    EXPECT_FALSE(KeyExists("TypeLib\\" + libText));
    // Unregistering again finds nothing to remove and is not an error.
    EXPECT_EQ(RunExport(m_lib, QX_DLLUNREGISTERSERVER_NAME), S_OK);
}

TEST_F(ComRegistryTest, CreatedByProgIdAndClsidAndCalledByName)
{
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    // RunExport unloaded the library again, so the creations below are what load it.
    ASSERT_FALSE(IsLoaded(m_lib));

    // The version-independent name, the versioned name and a lower-case spelling all resolve, so
    // ProgID look-up ignores case.
    for (const char16_t* progId : {u"QxTest.Adder", u"QxTest.Adder.1", u"qxtest.adder"}) {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_QxTestAdder);
    }
    CLSID clsid = GUID_NULL;
    // CLSIDFromString also accepts a ProgID, not only a braced GUID.
    EXPECT_EQ(CLSIDFromString(u"QxTest.Adder.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_QxTestAdder);
    LPOLESTR progId = nullptr;
    // The versioned ProgID comes back, not the version-independent one.
    ASSERT_EQ(ProgIDFromCLSID(CLSID_QxTestAdder, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"QxTest.Adder.1");
    CoTaskMemFree(progId);

    CComPtr<IDispatch> byProgId;
    // The narrow-string overload of CLSIDFromProgID.
    ASSERT_EQ(CLSIDFromProgID("QxTest.Adder", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               byProgId.ReleaseAndGetVoidAddress()),
              S_OK);
    CComPtr<IQxTestAdder> byClsid;
    ASSERT_EQ(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_ALL, IID_IQxTestAdder,
                               byClsid.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_TRUE(IsLoaded(m_lib));
    EXPECT_EQ(LoadedComLibraryCount(), 1u); // loaded once for both

    LONG sum = 0;
    EXPECT_EQ(Add(byProgId, 20, 22, sum), S_OK);
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(byClsid->Add(1, 2, &sum), S_OK); // the same class through its own interface
    EXPECT_EQ(sum, 3);

    // One object passed to the other through IDispatch.
    VARIANT args[3];
    for (VARIANT& v : args)
        VariantInit(&v);
    // args[0] borrows byClsid without AddRef, so the array must not go through VariantClear; only
    // the BSTR is freed by hand below.
    args[0].vt = VT_DISPATCH;
    args[0].pdispVal = byClsid;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = BstrFromUtf8("4");
    args[2].vt = VT_I2;
    args[2].iVal = 5;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(InvokeByName(byProgId, "AddVia", DISPATCH_METHOD, args, &result), S_OK);
    // The string "4" and the short 5 give 9, so both arguments were converted to numbers along the
    // way.
    EXPECT_EQ(result.lVal, 9);
    SysFreeString(args[1].bstrVal);

    // Objects keep the library: it stays while they live and goes when they are gone.
    void* loaded = dlopen(m_lib.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr);
    // The component's own count of what holds it: 2 here, one for each live object.
    auto locks = reinterpret_cast<LONG (*)()>(dlsym(loaded, "QxTestModuleLocks"));
    ASSERT_NE(locks, nullptr);
    EXPECT_EQ(locks(), 2);
    // Returns the NOLOAD reference, so that only the COM runtime holds the library.
    dlclose(loaded);
    // Even with zero delay, a library whose objects still live is not unloaded.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(IsLoaded(m_lib));
    EXPECT_EQ(Add(byProgId, 1, 1, sum), S_OK);
    byProgId.Release();
    byClsid.Release();
    // Both objects are gone and the delay is zero, so this sweep unloads the library.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(IsLoaded(m_lib));
    EXPECT_EQ(LoadedComLibraryCount(), 0u);
}

TEST_F(ComRegistryTest, CreationErrors)
{
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    IUnknown* outer = reinterpret_cast<IUnknown*>(0x1000); // never called: refused first
    struct Case
    {
        const char* what;
        const CLSID* clsid;
        IUnknown* outer;
        DWORD context;
        const IID* iid;
        HRESULT expected;
    };
    // The local-server case fails as not registered because only InprocServer32 was written. The
    // aggregation case asks for IDispatch with an outer object, which is refused.
    const Case cases[] = {
        {"class not registered", &kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"registered, not creatable", &CLSID_QxTestHidden, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown,
         CLASS_E_CLASSNOTAVAILABLE},
        {"only an out-of-process server asked for", &CLSID_QxTestAdder, nullptr, CLSCTX_LOCAL_SERVER,
         &IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"aggregation asking for another interface", &CLSID_QxTestAdder, outer, CLSCTX_INPROC_SERVER,
         &IID_IDispatch, CLASS_E_NOAGGREGATION},
        {"interface the class lacks", &CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, &IID_IClassFactory,
         E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // Preset to a non-null value, so the check below sees each failure reset the out pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, c.outer, c.context, *c.iid, &object), c.expected) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    // A null out pointer is rejected.
    EXPECT_EQ(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_INVALIDARG);

    // Strings that are not ProgIDs: an unregistered name, an empty string, a CLSID key path and a
    // path to a ProgID's subkey.
    for (const char* progId :
         {"QxTest.Nothing", "", "CLSID\\{6B1F0C52-3A4D-4E8B-9C21-0D5E7A8F9B10}", "QxTest.Adder\\CLSID"}) {
        // Preset to a real class so that the reset to CLSID_NULL is visible.
        CLSID clsid = CLSID_QxTestAdder;
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), CO_E_CLASSSTRING) << progId;
        EXPECT_EQ(clsid, CLSID_NULL) << progId;
    }
    // A ProgID whose CLSID value is not a GUID.
    SetValue("QxTest.Broken\\CLSID", "not a guid");
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID("QxTest.Broken", &clsid), CO_E_CLASSSTRING);
    // Preset to a non-null value, so the expectation below sees it cleared on failure.
    LPOLESTR progId = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(ProgIDFromCLSID(kUnknownClass, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

// A store file that cannot be read is left out of the merged classes: a typo in one user's
// file does not stop the machine's classes. Only when no file can be read do look-ups fail,
// and then with the code that says so, not "no such class".
TEST_F(ComRegistryTest, AnUnreadableStoreFileHidesOnlyItself)
{
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK); // into the machine's file here
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    };
    // A malformed dword value in the user file makes that file unreadable, yet the machine file's
    // classes are still found below.
    write(m_store + "/user.reg",
          "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=dword:xyz\n");
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID("QxTest.Adder", &clsid), S_OK);
    CComPtr<IQxTestAdder> adder;
    EXPECT_EQ(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IQxTestAdder,
                               adder.ReleaseAndGetVoidAddress()),
              S_OK);
    adder.Release();
    // An unknown ProgID still gives "no such class" while one file is readable.
    EXPECT_EQ(CLSIDFromProgID("QxTest.Nothing", &clsid), CO_E_CLASSSTRING);

    const std::string machine = m_store + "/machine.reg";
    std::ifstream in(machine, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cutting the last 5 bytes makes the machine file unreadable as well; now no file can be read.
    write(machine, good.substr(0, good.size() - 5)); // cut short: refused too
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLSIDFromProgID("QxTest.Adder", &clsid), REGDB_E_READREGDB);
    EXPECT_EQ(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_READREGDB);
    EXPECT_EQ(object, nullptr);
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_QxTestAdder, &progId), REGDB_E_READREGDB);
    // Registering into an unreadable file is refused and leaves it as it was.
    EXPECT_NE(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    // Byte for byte the cut-short text, so the refused registration did not rewrite the file.
    std::ifstream after(machine, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
              good.substr(0, good.size() - 5));
}

TEST_F(ComRegistryTest, RegisteredLibraryPathIsCheckedBeforeLoading)
{
    // A valid registration first; each case then overwrites only the InprocServer32 default value.
    ASSERT_EQ(RegisterComClass(CLSID_QxTestAdder, QX_TEST_PROGID, QX_TEST_VI_PROGID, "Test Adder", "Both",
                               m_lib.c_str()),
              S_OK);
    const bool root = geteuid() == 0;
    const std::string base = m_temp.Path();
    struct Case
    {
        const char* what;
        std::function<std::string()> prepare; // answers the path to register
        HRESULT expected;
    };
    // The relative cases resolve against the working directory, not the store. A symlink whose
    // target is fine is still refused when the link sits in a world-writable directory. A sticky
    // (01777) world-writable directory is allowed.
    const Case cases[] = {
        {"a relative name", [&] { return std::string("testcomponent.so"); }, E_ACCESSDENIED},
        {"a relative path", [&] { return std::string("./lib/testcomponent.so"); }, E_ACCESSDENIED},
        {"an empty path", [&] { return std::string(); }, REGDB_E_INVALIDVALUE},
        {"a world-writable file", [&] { return CopyComponent(base + "/lib/ww.so", fs::perms(0757)); },
         E_ACCESSDENIED},
        {"a group-writable file", [&] { return CopyComponent(base + "/lib/gw.so", fs::perms(0775)); },
         E_ACCESSDENIED},
        {"in a world-writable directory",
         [&] {
             fs::create_directory(base + "/open");
             fs::permissions(base + "/open", fs::perms(0777));
             return CopyComponent(base + "/open/c.so");
         },
         E_ACCESSDENIED},
        {"through a link in a world-writable directory",
         [&] {
             fs::create_directory(base + "/open2");
             fs::permissions(base + "/open2", fs::perms(0777));
             fs::create_symlink(m_lib, base + "/open2/link.so");
             return base + "/open2/link.so";
         },
         E_ACCESSDENIED},
        {"in a sticky world-writable directory (allowed)",
         [&] {
             fs::create_directory(base + "/sticky");
             fs::permissions(base + "/sticky", fs::perms(01777));
             return CopyComponent(base + "/sticky/c.so");
         },
         S_OK},
        {"a missing file", [&] { return base + "/lib/none.so"; }, CO_E_DLLNOTFOUND},
        {"not a library",
         [&] {
             // A file that exists but is not a library fails like a missing one, with
             // CO_E_DLLNOTFOUND rather than access denied.
             std::ofstream(base + "/lib/text.so") << "not a library\n";
             fs::permissions(base + "/lib/text.so", fs::perms(0644));
             return base + "/lib/text.so";
         },
         CO_E_DLLNOTFOUND},
        {"a directory", [&] { return base + "/lib"; }, E_ACCESSDENIED},
    };
    // Refused cases must leave the loaded-library count at this value.
    const size_t loadedBefore = LoadedComLibraryCount();
    for (const Case& c : cases) {
        const std::string path = c.prepare();
        SetValue(ClassKey(CLSID_QxTestAdder) + "\\InprocServer32", path);
        // Preset to a non-null value to check that refusals clear it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  c.expected)
            << c.what;
        if (c.expected == S_OK) {
            static_cast<IUnknown*>(object)->Release();
            // Unloads the accepted library, so the next case starts with the same count as before.
            CoFreeUnusedLibrariesEx(0, 0);
        } else {
            EXPECT_EQ(object, nullptr) << c.what;
            EXPECT_EQ(LoadedComLibraryCount(), loadedBefore) << c.what;
            // Only absolute paths are checked, because dlopen with a bare or relative name would
            // search other directories.
            if (!path.empty() && path[0] == '/') {
                EXPECT_FALSE(IsLoaded(path)) << c.what; // refused before any of its code ran
            }
        }
    }

    // Ownership: only when this test may give a file away.
    if (root) {
        const std::string foreign = CopyComponent(base + "/lib/foreign.so");
        // Only root may give a file to another owner; this uid differs from root's, so the file
        // belongs to someone else.
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        fs::create_directory(base + "/theirs");
        fs::permissions(base + "/theirs", fs::perms(0755));
        const std::string inForeignDir = CopyComponent(base + "/theirs/c.so");
        // The directory is given away after the copy is placed in it, so the library file stays
        // root's while its directory does not.
        ASSERT_EQ(chown((base + "/theirs").c_str(), 65534, 65534), 0);
        for (const std::string& path : {foreign, inForeignDir}) {
            SetValue(ClassKey(CLSID_QxTestAdder) + "\\InprocServer32", path);
            void* object = nullptr;
            EXPECT_EQ(
                CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                E_ACCESSDENIED)
                << path;
            EXPECT_FALSE(IsLoaded(path)) << path;
            // The path check also reports a non-empty reason for each of these paths.
            EXPECT_FALSE(ComLibraryPathProblem(path).empty());
        }
    }
}

TEST_F(ComRegistryTest, LibraryWithoutTheExportIsRefused)
{
    // A real library that is no component: it loads, then is let go.
    const std::string plain = m_libDir + "/plain.so";
    // A library without the component's exports.
    fs::copy_file(QX_TEST_PLAIN, plain);
    fs::permissions(plain, fs::perms(0755));
    // No ProgIDs and no threading model are accepted by RegisterComClass.
    ASSERT_EQ(RegisterComClass(CLSID_QxTestAdder, nullptr, nullptr, "Plain", nullptr, plain.c_str()), S_OK);
    void* object = nullptr;
    // The library loads but has no usable entry point; it must then be unloaded, as the next two
    // lines check.
    EXPECT_EQ(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_ERRORINDLL);
    EXPECT_FALSE(IsLoaded(RealPath(plain)));
    EXPECT_EQ(LoadedComLibraryCount(), 0u);
}

TEST_F(ComRegistryTest, RegistrationArgumentsAreCheckedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* what;
        const char* progId;
        const char* viProgId;
        const char* description;
        const char* model;
        const char* path;
    };
    const std::string lib = m_lib;
    // 39 characters is accepted (checked after the loop); one more is rejected.
    const std::string longest = "Q" + std::string(38, 'x'); // 39 characters
    const std::string tooLong = longest + "x";
    // Each case breaks exactly one argument; every other argument is valid.
    const Case cases[] = {
        {"ProgID with a backslash", "QxTest\\CLSID", "QxTest.Adder", "d", "Both", lib.c_str()},
        {"ProgID beginning with a digit", "1QxTest.Adder", "QxTest.Adder", "d", "Both", lib.c_str()},
        {"ProgID of 40 characters", tooLong.c_str(), "QxTest.Adder", "d", "Both", lib.c_str()},
        {"empty ProgID", "", "QxTest.Adder", "d", "Both", lib.c_str()},
        {"bad version-independent ProgID", "QxTest.Adder.1", "Qx Test", "d", "Both", lib.c_str()},
        {"unknown threading model", "QxTest.Adder.1", "QxTest.Adder", "d", "Single", lib.c_str()},
        {"relative library path", "QxTest.Adder.1", "QxTest.Adder", "d", "Both", "lib/testcomponent.so"},
        {"no library path", "QxTest.Adder.1", "QxTest.Adder", "d", "Both", nullptr},
        {"line break in the path", "QxTest.Adder.1", "QxTest.Adder", "d", "Both", "/tmp/a\nb.so"},
        {"line break in the description", "QxTest.Adder.1", "QxTest.Adder", "a\nb", "Both", lib.c_str()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegisterComClass(CLSID_QxTestAdder, c.progId, c.viProgId, c.description, c.model, c.path),
                  E_INVALIDARG)
            << c.what;
        // Nothing is written for a refused call: neither the class key nor any ProgID key.
        EXPECT_FALSE(KeyExists(ClassKey(CLSID_QxTestAdder))) << c.what;
        EXPECT_FALSE(KeyExists("QxTest.Adder")) << c.what;
    }
    // The longest ProgID with no version-independent ProgID and no threading model still
    // registers.
    EXPECT_EQ(RegisterComClass(CLSID_QxTestAdder, longest.c_str(), nullptr, "d", nullptr, lib.c_str()), S_OK);
    EXPECT_EQ(Value(longest + "\\CLSID"), GuidToString(CLSID_QxTestAdder));
    // Type library entries also require an absolute library path.
    EXPECT_EQ(RegisterTypeLibEntry(LIBID_QxTestLib, 1, 0, "x", "relative.so"), E_INVALIDARG);
}

TEST_F(ComRegistryTest, ReRegistrationReplacesTheClassKeyAndUnregistrationSparesOthersProgIds)
{
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    const std::string adder = ClassKey(CLSID_QxTestAdder);
    // A subkey and a library path that registration does not write, standing in for an older
    // registration.
    SetValue(adder + "\\Stale", "left by an older version");
    SetValue(adder + "\\InprocServer32", "/elsewhere/old.so");
    // Registering again replaces the whole class key rather than merging into it.
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    EXPECT_FALSE(KeyExists(adder + "\\Stale"));
    EXPECT_EQ(Value(adder + "\\InprocServer32"), m_lib);

    // Another class has since taken the version-independent ProgID: it stays that class's.
    const std::string other = GuidToString(CLSID_QxTestHidden);
    SetValue(QX_TEST_VI_PROGID "\\CLSID", other);
    // Unregistration removes a ProgID key only while its CLSID value still names this class.
    ASSERT_EQ(UnregisterComClass(CLSID_QxTestAdder, QX_TEST_PROGID, QX_TEST_VI_PROGID), S_OK);
    EXPECT_EQ(Value(QX_TEST_VI_PROGID "\\CLSID"), other);
    EXPECT_FALSE(KeyExists(QX_TEST_PROGID));
    EXPECT_FALSE(KeyExists(adder));

    // Without ProgIDs given, those the class key names are removed.
    ASSERT_EQ(RegisterComClass(CLSID_QxTestAdder, "QxTest.Solo.1", "QxTest.Solo", "d", "Both", m_lib.c_str()),
              S_OK);
    // With null ProgIDs, the names to remove are read from the class key itself.
    ASSERT_EQ(UnregisterComClass(CLSID_QxTestAdder, nullptr, nullptr), S_OK);
    EXPECT_FALSE(KeyExists("QxTest.Solo.1"));
    EXPECT_FALSE(KeyExists("QxTest.Solo"));
}

TEST_F(ComRegistryTest, CreationAndUnloadingFromManyThreads)
{
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    // A short delay, not none: a thread releasing the last object still runs a few of the
    // library's instructions, and with no delay a sweep could unmap them under it (on a loaded
    // machine it did). The users all pause together now and then, so that the library is
    // unloaded between their bursts and loaded again by the next creation.
    constexpr DWORD kDelayMs = 10;
    // Each user pauses at i = 19, 39, 59, 79 and 99, so all four reach the barrier the same number
    // of times. 4 users of 100 rounds make 400 creations.
    constexpr int kUsers = 4, kRounds = 100, kBurst = 20;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, unloads{0};
    // Counts sweeps that saw the library go from loaded to unloaded.
    std::thread unloader([&] {
        while (!stop.load()) {
            const bool loaded = IsLoaded(m_lib);
            CoFreeUnusedLibrariesEx(kDelayMs, 0);
            if (loaded && !IsLoaded(m_lib))
                ++unloads;
            std::this_thread::yield();
        }
    });
    // Holds the users until all kUsers have arrived, so their sleeps overlap and the library stays
    // idle long enough to unload.
    std::barrier pause(kUsers);
    std::vector<std::thread> users;
    for (int t = 0; t < kUsers; ++t) {
        users.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (i % kBurst == kBurst - 1) {
                    pause.arrive_and_wait();
                    // 50 ms, well beyond the 10 ms delay, so the unloader can remove the library
                    // during the pause.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5 * kDelayMs));
                }
                CComPtr<IDispatch> object;
                if (FAILED(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                            object.ReleaseAndGetVoidAddress()))) {
                    ++failures;
                    continue;
                }
                LONG sum = 0;
                // t + i is unique to each thread and round, so a wrong object or a stale result
                // counts as a failure.
                if (FAILED(Add(object, t, i, sum)) || sum != t + i)
                    ++failures;
            }
        });
    }
    for (std::thread& user : users)
        user.join();
    // The users have finished, so the unloader can stop.
    stop = true;
    unloader.join();
    EXPECT_EQ(failures, 0);
    // Without a single unload, the test would not have exercised reloading under load.
    EXPECT_GT(unloads, 0); // the creations did meet an unloaded library
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(IsLoaded(m_lib));
}

TEST(ComInitialise, CountedPerThread)
{
    // Two successful initialisations here need two CoUninitialize calls; the third call below is
    // the extra one.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE); // another model is not counted
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK); // each thread has its own count
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();                       // one too many does nothing
    EXPECT_EQ(CoInitialize(nullptr), S_OK); // the thread is out: another model is fine now
    CoUninitialize();
}

TEST_F(ComRegistryTest, UnloadingWaitsUntilTheLibraryHasBeenIdleForTheDelay)
{
    ASSERT_EQ(RunExport(m_lib, QX_DLLREGISTERSERVER_NAME), S_OK);
    const auto createAndRelease = [] {
        CComPtr<IUnknown> object;
        return CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                object.ReleaseAndGetVoidAddress());
    };
    // A create-and-release leaves the library idle with no objects.
    ASSERT_EQ(createAndRelease(), S_OK);
    CoFreeUnusedLibraries(); // the default delay: seen idle now, not unloaded yet
    EXPECT_TRUE(IsLoaded(m_lib));

    constexpr DWORD kDelay = 100;
    // The first sweep only notes the library as idle; unloading needs a later sweep at least
    // kDelay after that.
    CoFreeUnusedLibrariesEx(kDelay, 0);
    ASSERT_EQ(createAndRelease(), S_OK); // used again: the idle time starts over
    std::this_thread::sleep_for(std::chrono::milliseconds(kDelay + 20));
    // The use at 605 cleared the idle mark, so this sweep only marks it again, even though more
    // than kDelay has passed since that use.
    CoFreeUnusedLibrariesEx(kDelay, 0);
    EXPECT_TRUE(IsLoaded(m_lib));
    std::this_thread::sleep_for(std::chrono::milliseconds(kDelay + 20));
    // kDelay has passed since the sweep that marked it, so now it goes.
    CoFreeUnusedLibrariesEx(kDelay, 0);
    EXPECT_FALSE(IsLoaded(m_lib));
}

TEST_F(ComRegistryTest, RegistrationCommandRoundTrip)
{
    std::string output;
    // Status 0 and a "registered" line naming the resolved path.
    EXPECT_EQ(comtest::RunProgram(QX_REGSVR, {m_lib}, &output), 0) << output;
    EXPECT_NE(output.find("registered " + m_lib), std::string::npos) << output;
    EXPECT_EQ(Value(ClassKey(CLSID_QxTestAdder) + "\\InprocServer32"), m_lib);
    {
        // Inside a block, so the object is released before the library is unregistered.
        CComPtr<IDispatch> object;
        ASSERT_EQ(CoCreateInstance(CLSID_QxTestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   object.ReleaseAndGetVoidAddress()),
                  S_OK);
        LONG sum = 0;
        EXPECT_EQ(Add(object, 2, 2, sum), S_OK);
        EXPECT_EQ(sum, 4);
    }
    EXPECT_EQ(comtest::RunProgram(QX_REGSVR, {"-u", m_lib}, &output), 0) << output;
    EXPECT_NE(output.find("unregistered " + m_lib), std::string::npos) << output;
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_QxTestAdder)));
    EXPECT_FALSE(KeyExists(QX_TEST_VI_PROGID));

    std::ofstream(m_libDir + "/text.so") << "not a library\n";
    const std::string worldWritable = CopyComponent(m_libDir + "/ww.so", fs::perms(0777));
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Usage errors exit with 2 and failures with 1. The registration program itself serves as a
    // library that loads but is no component; an empty expected text matches any output.
    const Case cases[] = {
        {"no library", {}, 2, "usage"},
        {"unknown option", {"-x", m_lib}, 2, "unknown option"},
        {"missing file", {m_libDir + "/none.so"}, 1, "No such file"},
        {"not a library", {m_libDir + "/text.so"}, 1, "cannot load"},
        {"world-writable library", {worldWritable}, 1, "refused"},
        {"not a component library", {RealPath(QX_REGSVR)}, 1, ""},
    };
    // The cases run in order in one store; none of them may leave a class key behind.
    for (const Case& c : cases) {
        EXPECT_EQ(comtest::RunProgram(QX_REGSVR, c.args, &output), c.status) << c.what << ": " << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.what << ": " << output;
    }
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_QxTestAdder))); // the refused library left nothing

    // One bad library among good ones: the good one is registered, the status says failure.
    EXPECT_EQ(comtest::RunProgram(QX_REGSVR, {m_libDir + "/text.so", m_lib}, &output), 1) << output;
    // The libraries are processed in the given order, and a failure does not stop the ones after
    // it.
    EXPECT_EQ(Value(ClassKey(CLSID_QxTestAdder) + "\\InprocServer32"), m_lib);
}

} // namespace
