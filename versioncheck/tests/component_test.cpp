// The component through the component layer, as a page's script calls it: registration,
// members by name and id, the product and component checks, the safety options and its own
// version, and the running marker of the driver.
#include "checkerfixture.h"

#include "com/objsafe.h"
#include "kernel/testing/pipedchild.h"

#include <csignal>

using namespace durnoktest;

namespace {

// The build's version with a zero fourth part appended. This is the four-number form the component
// reports for itself, for the stamped test class and for the driver's library.
const std::string kProjectVersion = std::string(DURNOK_PROJECT_VERSION) + ".0";

// Checks that both ProgIDs resolve to CLSID_VersionChecker and that the in-process entry declares
// the Apartment model. It also checks that unregistering and registering the library again keeps
// the values that products wrote under Quillmark.VersionChecker\Versions.
TEST_F(CCheckerTest, RegisteredByProgIdAndUnregisteredWithoutLosingProductVersions)
{
    // The name with ".1" and the name without it must lead to the same class identifier.
    for (const char* progId : {"Quillmark.VersionChecker", "Quillmark.VersionChecker.1"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        EXPECT_TRUE(IsEqualGUID(clsid, CLSID_VersionChecker)) << progId;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                            ("CLSID\\" + GuidToString(CLSID_VersionChecker) + "\\InprocServer32").c_str(), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char model[32] = {};
    DWORD size = sizeof model;
    EXPECT_EQ(
        RegQueryValueExA(key, "ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(model), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(model, "Apartment");
    RegCloseKey(key);

    // The products' installations keep their versions under the component's key; taking the
    // component out and in again must not lose them.
    SetInstalledVersion("Reinstalled", "4.2");
    // The same link path the fixture registered, so "-u" removes exactly those entries.
    const std::string library = InstalledTree().lib + "/libdurnok.so";
    ASSERT_EQ(RunProgram(DURNOK_REGSVR, {"-u", library}), 0);
    CLSID clsid{};
    // CO_E_CLASSSTRING shows the unregistration really took the ProgID away, so the "4.2" read
    // below has survived a full round trip.
    EXPECT_EQ(CLSIDFromProgID(DURNOK_VERSIONCHECKER_PROGID, &clsid), CO_E_CLASSSTRING);
    ASSERT_EQ(RunProgram(DURNOK_REGSVR, {library}), 0);
    CScriptObject checker = Create();
    ASSERT_EQ(checker.Put("ProductName", "Reinstalled"), S_OK);
    ASSERT_EQ(checker.Call("CheckProduct"), S_OK);
    EXPECT_EQ(checker.Text("VersionInstalled"), "4.2");
}

// The dispatch ids are fixed, from 1 for ProductName to 18 for CheckComponentVersion2, because a
// script compiled against them calls by number.
TEST_F(CCheckerTest, MembersByNameAndId)
{
    CScriptObject checker = Create();
    // Scripts may bind by id: the ids are part of the interface.
    struct SMember
    {
        const char* name;
        DISPID id;
    };
    const SMember members[] = {
        {"ProductName", 1},
        {"VersionRequired", 2},
        {"VersionInstalled", 3},
        {"URL", 4},
        {"ErrorMessage", 5},
        {"AutoCheck", 6},
        {"RequiresUpdate", 7},
        {"CheckProduct", 8},
        {"CheckComponentVersion", 9},
        {"SetCheckCookie", 10},
        {"CheckCookie", 11},
        {"CurrentUrl", 12},
        {"UpdateProduct", 13},
        {"HtmlWindow", 14},
        {"Language", 15},
        {"hWnd", 16},
        {"IsModuleRunning", 17},
        {"CheckComponentVersion2", 18},
    };
    for (const SMember& m : members) {
        // GetIDsOfNames takes wide names. The ASCII name is widened one char per char into a
        // string that stays alive for the call.
        std::u16string wide(m.name, m.name + std::char_traits<char>::length(m.name));
        LPOLESTR names[] = {wide.data()};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(checker.Get()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << m.name;
        EXPECT_EQ(id, m.id) << m.name;
    }

    // Texts and numbers come back as put; getters give copies.
    for (const char* name :
         {"ProductName", "VersionRequired", "URL", "ErrorMessage", "Language", "CurrentUrl"}) {
        // Every value ends in a two-byte UTF-8 character, so putting and getting must convert to
        // and from BSTR without losing or splitting it.
        const std::string value = std::string("value of ") + name + " \xc3\xa9";
        EXPECT_EQ(checker.Put(name, value), S_OK) << name;
        EXPECT_EQ(checker.Text(name), value) << name;
    }
    for (const char* name : {"AutoCheck", "hWnd"}) {
        // A negative number checks that AutoCheck and hWnd keep the sign of a long.
        EXPECT_EQ(checker.Put(name, LONG(-7)), S_OK) << name;
        EXPECT_EQ(checker.Long(name), -7) << name;
    }
    // Results are read-only.
    for (const char* name : {"VersionInstalled", "RequiresUpdate", "CheckCookie"})
        EXPECT_EQ(checker.Put(name, LONG(1)), DISP_E_MEMBERNOTFOUND) << name;
    // A fresh object that has checked nothing reads as an empty version and 0. Long gives -999 on
    // failure or a non-VT_I4 value, so the 0 is a real VT_I4 zero.
    EXPECT_EQ(checker.Text("VersionInstalled"), "");
    EXPECT_EQ(checker.Long("RequiresUpdate"), 0);
}

TEST_F(CCheckerTest, CheckProductComparesNumbers)
{
    struct SCase
    {
        const char* installed; // null: the product has no entry
        const char* required;
        HRESULT hr;
        LONG requiresUpdate;
    };
    // Versions are compared part by part as numbers. "1.10" against "1.9" compares 10 with 9, so
    // no update is needed. "2.0.1" against "2.0" also needs none. With no entry, "1.0" asks for an
    // update, while an empty requirement never does.
    const SCase cases[] = {
        {"1.10", "1.9", S_OK, 0}, // text order would have asked for an update
        {"1.9", "1.10", S_OK, 1},   {"2.0", "2.0", S_OK, 0},   {"2.0.1", "2.0", S_OK, 0},
        {"10.0", "9.5.3", S_OK, 0}, {nullptr, "1.0", S_OK, 1}, {nullptr, "", S_OK, 0},
        {"3.0", "", S_OK, 0},
    };
    for (const SCase& c : cases) {
        // Each case writes its entry, or deletes it for null, before a new object is made, so no
        // case sees the previous one's version.
        SetInstalledVersion("Viewer", c.installed);
        CScriptObject checker = Create();
        ASSERT_EQ(checker.Put("ProductName", "Viewer"), S_OK);
        ASSERT_EQ(checker.Put("VersionRequired", c.required), S_OK);
        CVariant result;
        EXPECT_EQ(checker.Call("CheckProduct", {}, &result), c.hr) << c.installed << " vs " << c.required;
        // The method's return value and the RequiresUpdate property must agree.
        EXPECT_EQ(result.lVal, c.requiresUpdate) << c.installed << " vs " << c.required;
        EXPECT_EQ(checker.Long("RequiresUpdate"), c.requiresUpdate);
        EXPECT_EQ(checker.Text("VersionInstalled"), c.installed ? c.installed : "");
    }
}

TEST_F(CCheckerTest, CheckProductRefusesWhatItCannotName)
{
    // The entry is stored under "a%5Cb". The product "a\b" finds "7.0" only if its backslash is
    // escaped into that form rather than read as a key separator.
    SetInstalledVersion("a%5Cb", "7.0");
    struct SCase
    {
        std::string product;
        std::string required;
        HRESULT hr;
        const char* installed;
    };
    // Names and required versions of 100 characters are refused, and 99 are accepted, both with an
    // empty installed version.
    const SCase cases[] = {
        {"", "1.0", E_INVALIDARG, ""},
        {std::string(100, 'p'), "1.0", E_INVALIDARG, ""},
        {"Viewer", std::string(100, '1'), E_INVALIDARG, ""},
        {std::string(99, 'p'), std::string(99, '1'), S_OK, ""},
        // A "\" cannot reach another value: the name is escaped.
        {"a\\b", "1.0", S_OK, "7.0"},
    };
    for (const SCase& c : cases) {
        CScriptObject checker = Create();
        ASSERT_EQ(checker.Put("ProductName", c.product), S_OK);
        ASSERT_EQ(checker.Put("VersionRequired", c.required), S_OK);
        EXPECT_EQ(checker.Call("CheckProduct"), c.hr) << c.product.substr(0, 20);
        EXPECT_EQ(checker.Text("VersionInstalled"), c.installed) << c.product.substr(0, 20);
    }
    // Ninety-nine "é" take 198 bytes but are 99 characters. The limit counts characters, so one
    // more is refused.
    std::string wide;
    for (int k = 0; k < 99; ++k)
        wide += "\xc3\xa9";
    CScriptObject checker = Create();
    ASSERT_EQ(checker.Put("ProductName", wide), S_OK);
    EXPECT_EQ(checker.Call("CheckProduct"), S_OK) << "99 characters of two bytes each";
    ASSERT_EQ(checker.Put("ProductName", wide + "\xc3\xa9"), S_OK);
    EXPECT_EQ(checker.Call("CheckProduct"), E_INVALIDARG);
}

TEST_F(CCheckerTest, CheckComponentVersion)
{
    const std::string lib = InstalledTree().lib;
    const std::string stampedClsid = GuidToString(CLSID_TestStamped);
    // Identifiers must be accepted in any case, so a lowercased copy is tested alongside the
    // registry's form.
    std::string lowerClsid = stampedClsid;
    for (char& c : lowerClsid)
        c = char(tolower(c));
    struct SCase
    {
        LONG type;
        std::string name;
        const char* required;
        HRESULT hr;
        const char* installed; // as the script's variable holds it afterwards
        LONG requiresUpdate;
    };
    const SCase cases[] = {
        // Files of the installed tree; the driver's library has its version in its name.
        {cvtFileName, "%sys32%\\libpellin.so", "1.0.0", S_OK, "1.0.0.0", 0},
        {cvtFileName, "%commonqm%\\libpellin.so", "1.0.0.1", S_OK, "1.0.0.0", 1},
        {cvtFileName, lib + "/libdurnok.so", "0.9.9", S_OK, kProjectVersion.c_str(), 0},
        {cvtFileName, lib + "/missing.so", "0.0.0", S_OK, "0.0.0.0", 0},
        {cvtFileName, "/etc/passwd", "1.0.0", E_ACCESSDENIED, "untouched", 1},
        {cvtFileName, "%sys32%/../../../etc/passwd", "1.0.0", E_ACCESSDENIED, "untouched", 1},
        // Registered classes, by ProgID or identifier (any case), read from their library.
        {cvtProgId, kStampedProgId, "1.0.0", S_OK, kProjectVersion.c_str(), 0},
        {cvtProgId, kStampedProgId, "1.10.0", S_OK, kProjectVersion.c_str(), 1},
        {cvtClsid, lowerClsid, "1.0.0.0", S_OK, kProjectVersion.c_str(), 0},
        // A program's command line keeps the quote before its path: no file, no version.
        {cvtProgId, kLocalOnlyProgId, "0.0.1", S_OK, "0.0.0.0", 1},
        {cvtProgId, "No.Such.Class", "1.0.0", S_OK, "", 1},
        {cvtClsid, "{5E1D7A1F-3C2B-4F5A-9E11-2A6B7C8D9EA3}", "1.0.0", E_FAIL, "untouched", 1},
        // The identifier becomes a key name: nothing else may.
        {cvtClsid, "CLSID\\..\\Quillmark.VersionChecker", "1.0.0", E_INVALIDARG, "untouched", 1},
        {cvtClsid, stampedClsid + "\\InprocServer32", "1.0.0", E_INVALIDARG, "untouched", 1},
        {3, "x", "1.0.0", E_INVALIDARG, "untouched", 1},
        {cvtFileName, "%sys32%\\libpellin.so", "2.1", E_INVALIDARG, "untouched", 1},
    };
    // Every case runs through both methods, which must give the same results.
    for (const bool asVariant : {false, true}) {
        const char* method = asVariant ? "CheckComponentVersion2" : "CheckComponentVersion";
        for (const SCase& c : cases) {
            CScriptObject checker = Create();
            CVariant type(c.type);
            CVariant name(c.name);
            CVariant required(std::string(c.required));
            // The script's variable, passed by reference.
            CVariant installed(std::string("untouched"));
            CVariant out;
            // A by-reference VARIANT pointing at `installed`, as a script passes a variable. The
            // method writes the version through pvarVal.
            out.vt = VT_BYREF | VT_VARIANT;
            out.pvarVal = &installed;
            CVariant result;
            const HRESULT hr = checker.Call(method, {&type, &name, &required, &out}, &result);
            // Drops the reference before `out`'s destructor calls VariantClear. `installed` is
            // freed by its own destructor.
            out.vt = VT_EMPTY;
            EXPECT_EQ(hr, c.hr) << method << " " << c.name;
            // The result is only defined when the call succeeds.
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(result.lVal, c.requiresUpdate) << method << " " << c.name;
            }
            // The variable must hold text after any call, whether written or left as "untouched".
            EXPECT_EQ(installed.vt, VT_BSTR) << method << " " << c.name;
            EXPECT_EQ(installed.Text(), c.installed) << method << " " << c.name;
        }
    }
}

TEST_F(CCheckerTest, CheckComponentVersionThroughTheInterface)
{
    CScriptObject checker = Create();
    CComPtr<IVersionChecker> direct;
    // The vtable interface is called directly here, not by name through IDispatch.
    ASSERT_EQ(ComQuery(checker.Get(), &direct), S_OK);
    BSTR name = BstrFromUtf8("%sys32%\\libpellin.so");
    BSTR required = BstrFromUtf8("2.1");
    BSTR installed = nullptr;
    LONG requiresUpdate = 0;
    // A required version of two numbers fails after the installed one is known.
    EXPECT_EQ(direct->CheckComponentVersion(cvtFileName, name, required, &installed, &requiresUpdate),
              E_INVALIDARG);
    // The installed version is already written when the two-number requirement is refused, and
    // requiresUpdate is set to 1.
    EXPECT_EQ(Utf8FromBstr(installed), "1.0.0.0");
    EXPECT_EQ(requiresUpdate, 1);
    // The caller owns the returned string as well as the two it passed in, so all three are freed.
    SysFreeString(installed);
    SysFreeString(required);
    SysFreeString(name);
}

TEST_F(CCheckerTest, SafetyOptions)
{
    CScriptObject checker = Create();
    CComPtr<IObjectSafety> safety;
    ASSERT_EQ(ComQuery(checker.Get(), &safety), S_OK);
    DWORD supported = 0, enabled = 0;
    const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    struct SCase
    {
        const IID* iid;
        DWORD mask;
        DWORD enable;
        HRESULT hr;
        DWORD enabledAfter;
    };
    // A class identifier used as an interface id that the object does not implement.
    const IID unknownIid = CLSID_TestStamped;
    // Cases run in order on one object, so the enabled bits accumulate. Caller (1), then data
    // added (3), then caller cleared under its mask (2). The unsupported bit 4 and the unknown
    // interface fail and leave 2.
    const SCase cases[] = {
        {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER, S_OK, 1},
        {&IID_IVersionChecker, INTERFACESAFE_FOR_UNTRUSTED_DATA, both, S_OK, 3},
        {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0, S_OK, 2}, // clears only the masked bit
        {&IID_IDispatch, 4, 4, E_FAIL, 2},
        {&unknownIid, INTERFACESAFE_FOR_UNTRUSTED_CALLER, both, E_NOINTERFACE, 2},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, c.mask, c.enable), c.hr);
        // Reading through IID_IUnknown reflects settings made through IDispatch and
        // IVersionChecker, so the object keeps one set of options.
        ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IUnknown, &supported, &enabled), S_OK);
        EXPECT_EQ(supported, both);
        EXPECT_EQ(enabled, c.enabledAfter);
    }
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(unknownIid, &supported, &enabled), E_NOINTERFACE);
}

TEST_F(CCheckerTest, OwnVersion)
{
    CScriptObject checker = Create();
    CComPtr<IVersionInfo> info;
    ASSERT_EQ(ComQuery(checker.Get(), &info), S_OK);
    LONG major = -1, minor = -1, subMinor = -1, build = -1;
    ASSERT_EQ(info->get_Major(&major), S_OK);
    ASSERT_EQ(info->get_Minor(&minor), S_OK);
    ASSERT_EQ(info->get_SubMinor(&subMinor), S_OK);
    ASSERT_EQ(info->get_Build(&build), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(info->get_VersionString(&text), S_OK);
    EXPECT_EQ(Utf8FromBstr(text), kProjectVersion);
    // The four numbers joined with dots must give the same text as get_VersionString.
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(subMinor) + "." +
                  std::to_string(build),
              kProjectVersion);
    SysFreeString(text);
    // A null out pointer is refused with E_POINTER rather than written through.
    EXPECT_EQ(info->get_Major(nullptr), E_POINTER);
    EXPECT_EQ(info->get_VersionString(nullptr), E_POINTER);
}

TEST_F(CCheckerTest, IsModuleRunningFollowsTheDriversProcess)
{
    CScriptObject checker = Create();
    // Returns the method's long result, or -1 when the call fails. It can also hand back the
    // HRESULT.
    auto running = [&](const std::string& module, HRESULT* hr = nullptr) {
        CVariant name(module);
        CVariant result;
        const HRESULT got = checker.Call("IsModuleRunning", {&name}, &result);
        if (hr)
            *hr = got;
        return SUCCEEDED(got) ? result.lVal : -1;
    };
    // No process holds the driver yet, so the marker must be absent.
    EXPECT_EQ(running("Pellin"), 0);

    qxtesting::CPipedChild holder = qxtesting::SpawnPipedChild(DURNOK_DRIVER_HOLDER, {}, {});
    ASSERT_GT(holder.pid, 0);
    std::string pending, line;
    // The holder prints "ready" only after loading the driver, so the marker exists once the line
    // arrives.
    ASSERT_TRUE(qxtesting::ReadPipeLine(holder.output, pending, line, 30000));
    EXPECT_EQ(line, "ready");
    EXPECT_EQ(running("Pellin"), 1);
    // A lowercase name must not match the marker.
    EXPECT_EQ(running("pellin"), 0) << "named objects are case-sensitive";
    // Killed rather than ended: a dead holder lets go of its marker as well.
    kill(holder.pid, SIGKILL);
    int status = 0;
    // Reaping the killed holder ensures it is gone before the marker is checked again.
    waitpid(holder.pid, &status, 0);
    close(holder.input);
    close(holder.output);
    EXPECT_EQ(running("Pellin"), 0);

    struct SCase
    {
        std::string name;
        HRESULT hr;
    };
    // At most 64 characters are accepted. Empty names, separators, ".." paths, spaces and "%" are
    // refused.
    const SCase cases[] = {
        {std::string(64, 'M'), S_OK},
        {std::string(65, 'M'), E_INVALIDARG},
        {"", E_INVALIDARG},
        {"Pellin_Running\\..\\x", E_INVALIDARG},
        {"../../etc/x", E_INVALIDARG},
        {"Pel lin", E_INVALIDARG},
        {"Pellin%s%n", E_INVALIDARG},
    };
    for (const SCase& c : cases) {
        HRESULT hr = S_OK;
        running(c.name, &hr);
        EXPECT_EQ(hr, c.hr) << c.name;
    }
}

} // namespace
