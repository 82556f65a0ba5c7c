// The component as a page meets it: an installed tree of its own (the library copied under a
// temporary prefix with its texts and the driver's library), registered by qxregsvr in the
// test's registry store, created by ProgID and called by name.
#ifndef QX_DURNOK_TESTS_CHECKERFIXTURE_H
#define QX_DURNOK_TESTS_CHECKERFIXTURE_H

#include "durnok.h"
#include "support.h"

#include "com/bstr.h"
#include "com/comserver.h"
#include "com/objbase.h"
#include "kernel/testing/pipedchild.h"
#include "registry/registry.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace durnoktest {

// A registered class whose library is a stamped library of the build, and one that has only a
// program's command line.
DEFINE_GUID(CLSID_TestStamped, 0x5E1D7A10, 0x3C2B, 0x4F5A, 0x9E, 0x11, 0x2A, 0x6B, 0x7C, 0x8D, 0x9E, 0xA1);
DEFINE_GUID(CLSID_TestLocalOnly, 0x5E1D7A11, 0x3C2B, 0x4F5A, 0x9E, 0x11, 0x2A, 0x6B, 0x7C, 0x8D, 0x9E, 0xA2);
constexpr const char* kStampedProgId = "DurnokTest.Stamped";
constexpr const char* kLocalOnlyProgId = "DurnokTest.LocalOnly";

inline int RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    qxtesting::CPipedChild child = qxtesting::SpawnPipedChild(program, args, {});
    if (child.pid < 0)
        return -1;
    close(child.input);
    // Read to the end: a program whose output is closed on it dies of the broken pipe.
    char buffer[256];
    while (read(child.output, buffer, sizeof buffer) > 0) {
    }
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline LONG SetClassText(const std::string& key, const char* name, const std::string& text)
{
    HKEY handle = nullptr;
    LONG result =
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (result == ERROR_SUCCESS) {
        result = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                DWORD(text.size() + 1));
        RegCloseKey(handle);
    }
    return result;
}

// A string value of HKEY_CURRENT_USER; "<none>" when it is not there.
inline std::string UserText(const std::string& key, const char* name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return "<none>";
    char data[512] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS ? std::string(data) : "<none>";
}

// The product's installed version, as its installation writes it; null removes it.
inline void SetInstalledVersion(const char* product, const char* version)
{
    if (version) {
        ASSERT_EQ(SetClassText("Quillmark.VersionChecker\\Versions", product, version), ERROR_SUCCESS);
        return;
    }
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Quillmark.VersionChecker\\Versions", 0, KEY_WRITE, &handle) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(handle, product);
        RegCloseKey(handle);
    }
}

inline std::string CookieKey(const std::string& product)
{
    return "Software\\Quillmark\\VersionChecker\\" + product + "\\Cookies";
}

struct SInstalledTree
{
    CTempDir dir;
    std::string prefix;
    std::string lib;
    std::string durnok;
    bool ready = false;
    std::string problem;
};

// Made once for the test program; `problem` says what could not be made.
inline SInstalledTree& InstalledTree()
{
    static SInstalledTree tree;
    static bool made = false;
    if (made)
        return tree;
    made = true;
    auto fail = [](const std::string& what) -> SInstalledTree& {
        tree.problem = what;
        return tree;
    };
    tree.prefix = tree.dir.Path() + "/quorix";
    tree.lib = tree.prefix + "/lib";
    tree.durnok = tree.lib + "/libdurnok.so.1.0.0";
    if (tree.dir.Path().empty() || mkdir(tree.prefix.c_str(), 0755) != 0 ||
        mkdir(tree.lib.c_str(), 0755) != 0)
        return fail("folders");
    if (!CopyFile(DURNOK_LIBRARY, tree.durnok) ||
        symlink("libdurnok.so.1.0.0", (tree.lib + "/libdurnok.so").c_str()) ||
        !CopyFile(DURNOK_PELLIN_LIBRARY, tree.lib + "/libpellin.so.1.0.0") ||
        symlink("libpellin.so.1.0.0", (tree.lib + "/libpellin.so").c_str()))
        return fail("copies of the libraries");
    for (const char* bundle : {"durnokENU.xml", "durnokFRA.xml"}) {
        if (!CopyFile(std::string(DURNOK_DATA_DIR) + "/" + bundle, tree.lib + "/" + bundle))
            return fail(bundle);
    }
    if (RunProgram(DURNOK_REGSVR, {tree.lib + "/libdurnok.so"}) != 0)
        return fail("qxregsvr");
    // Other registered components: one whose library is stamped, one with a program's
    // command line whose quoted path keeps its quote.
    const HRESULT hr = RegisterComClass(CLSID_TestStamped, kStampedProgId, nullptr, "stamped", "Both",
                                        DURNOK_MULTIPELLIN_LIBRARY);
    if (FAILED(hr))
        return fail("registering the stamped class: " + std::to_string(hr));
    const std::string localKey = "CLSID\\" + GuidToString(CLSID_TestLocalOnly);
    if (SetClassText(localKey + "\\LocalServer32", nullptr, "\"" + tree.lib + "/tool.exe\" /automation") ||
        SetClassText(kLocalOnlyProgId + std::string("\\CLSID"), nullptr, GuidToString(CLSID_TestLocalOnly)))
        return fail("the command-line class");
    tree.ready = true;
    return tree;
}

// A VARIANT that frees what it holds.
struct CVariant : VARIANT
{
    CVariant() { VariantInit(this); }
    explicit CVariant(const std::string& text) : CVariant()
    {
        vt = VT_BSTR;
        bstrVal = BstrFromUtf8(text);
    }
    explicit CVariant(LONG value) : CVariant()
    {
        vt = VT_I4;
        lVal = value;
    }
    explicit CVariant(IDispatch* object) : CVariant()
    {
        vt = VT_DISPATCH;
        pdispVal = object;
        if (object)
            object->AddRef();
    }
    ~CVariant() { VariantClear(this); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    std::string Text() const { return vt == VT_BSTR ? Utf8FromBstr(bstrVal) : "<not text>"; }
};

// The object as a script holds it: every access by name. Failures are the member's own code
// (a script sees it as the error's number).
class CScriptObject
{
public:
    explicit CScriptObject(CComPtr<IDispatch> object) : m_object(std::move(object)) {}

    IDispatch* Get() const { return m_object.Get(); }

    HRESULT Invoke(const char* name, WORD flags, std::vector<VARIANT*> args, VARIANT* result) const
    {
        std::vector<VARIANT> values;
        for (VARIANT* arg : args)
            values.push_back(*arg);
        EXCEPINFO info{};
        HRESULT hr = InvokeByName(m_object.Get(), name, flags, values, result, &info);
        if (hr == DISP_E_EXCEPTION)
            hr = info.scode;
        ClearExcepInfo(&info);
        return hr;
    }
    template <class T> HRESULT Put(const char* name, const T& value) const
    {
        CVariant v(value);
        return Invoke(name, DISPATCH_PROPERTYPUT, {&v}, nullptr);
    }
    HRESULT Put(const char* name, const char* text) const { return Put(name, std::string(text)); }
    std::string Text(const char* name) const
    {
        CVariant v;
        return SUCCEEDED(Invoke(name, DISPATCH_PROPERTYGET, {}, &v)) ? v.Text() : "<failed>";
    }
    LONG Long(const char* name) const
    {
        CVariant v;
        if (FAILED(Invoke(name, DISPATCH_PROPERTYGET, {}, &v)) || v.vt != VT_I4)
            return -999;
        return v.lVal;
    }
    HRESULT Call(const char* name, std::vector<VARIANT*> args = {}, VARIANT* result = nullptr) const
    {
        return Invoke(name, DISPATCH_METHOD, std::move(args), result);
    }

private:
    CComPtr<IDispatch> m_object;
};

class CCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstalledTree().ready) << "the installed tree: " << InstalledTree().problem;
    }

    // A new object, as each page load makes one.
    CScriptObject Create() const
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(DURNOK_VERSIONCHECKER_PROGID, &clsid), S_OK);
        CComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   object.ReleaseAndGetVoidAddress()),
                  S_OK);
        return CScriptObject(object);
    }
};

} // namespace durnoktest

#endif
