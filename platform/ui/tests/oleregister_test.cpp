// Registration of control libraries: the key table helper, control, page and type library
// entries as a container reads them, and a library's factory list.
#include "ui/oleregister.h"

#include "registry/testing/privatestore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// {6B1C7F40-2D3A-4E51-9A6B-0C1D2E3F4A50} and neighbours: classes of these tests only.
const CLSID kControl = {0x6B1C7F40, 0x2D3A, 0x4E51, {0x9A, 0x6B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x50}};
// kPage shares every field with kControl but the first, so the three ids stay distinct yet easy to
// tell apart in the store.
const CLSID kPage = {0x6B1C7F41, 0x2D3A, 0x4E51, {0x9A, 0x6B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x50}};
// kTypeLib serves as a LIBID in the registration test and as the CLSID of a third factory in the
// factory test.
const GUID kTypeLib = {0x6B1C7F42, 0x2D3A, 0x4E51, {0x9A, 0x6B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x50}};

// A private registry store for each test; the one before is put back.
class OleRegister : public ::testing::Test
{
protected:
    // When the private store was not made the test stops here, before any call writes under
    // HKEY_CLASSES_ROOT.
    void SetUp() override { ASSERT_TRUE(m_store.Made()); }

    // A null valueName reads the key's default value; std::nullopt is what the tests expect for a
    // key or value that is absent.
    static std::optional<std::string> Read(const std::string& keyName, LPCSTR valueName = nullptr)
    {
        return qxtesting::CPrivateRegistryStore::Read(HKEY_CLASSES_ROOT, keyName, valueName);
    }

    qxtesting::CPrivateRegistryStore m_store;
};

TEST_F(OleRegister, HelperWritesTheTableWithItsSymbols)
{
    // A symbol holding "%1" (a shell command) goes in as it stands.
    const LPCSTR symbols[] = {"Test.Thing", "\"/opt/browser\" %1"};
    // Each entry is a key, a NUL, then its default value, with %1 and %2 replaced by the first and
    // second symbol; the nullptr ends the table.
    const LPCSTR entries[] = {"%1\\shell\\View\0&View", "%1\\shell\\View\\Command\0%2", "%1\\Empty\0",
                              nullptr};
    // 2 is the number of symbols given, and TRUE lets values already in the store be replaced.
    ASSERT_TRUE(AfxOleRegisterHelper(entries, symbols, 2, TRUE));
    EXPECT_EQ(Read("Test.Thing\\shell\\View"), "&View");
    EXPECT_EQ(Read("Test.Thing\\shell\\View\\Command"), "\"/opt/browser\" %1");
    EXPECT_EQ(Read("Test.Thing\\Empty"), "<none>");

    // Without replace a value already there stays; with it, it is replaced.
    const LPCSTR other[] = {"Test.Thing", "other"};
    const LPCSTR again[] = {"%1\\shell\\View\\Command\0%2", nullptr};
    ASSERT_TRUE(AfxOleRegisterHelper(again, other, 2, FALSE));
    EXPECT_EQ(Read("Test.Thing\\shell\\View\\Command"), "\"/opt/browser\" %1");
    ASSERT_TRUE(AfxOleRegisterHelper(again, other, 2, TRUE));
    EXPECT_EQ(Read("Test.Thing\\shell\\View\\Command"), "other");

    // A %n without its symbol writes nothing of that entry.
    const LPCSTR missing[] = {"Test.Missing\\%3\0x", nullptr};
    // Only two symbols are given, so %3 has none: the helper returns FALSE and not even the key's
    // first part, Test.Missing, is created.
    EXPECT_FALSE(AfxOleRegisterHelper(missing, symbols, 2, TRUE));
    EXPECT_EQ(Read("Test.Missing"), std::nullopt);
}

TEST_F(OleRegister, ControlPageAndTypeLibraryEntries)
{
    const HINSTANCE module = AfxGetModuleInstance();
    const std::string path = AfxGetModulePath(module);
    // InprocServer32 and ToolboxBitmap32 must name this path, so it has to be known before
    // anything is registered.
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(AfxOleRegisterTypeLib(module, kTypeLib, 1, 0, "Test 1.0 Type Library"));
    // 7 is the toolbox bitmap id, read back as "path, 7"; 0x20191 goes under MiscStatus\1 in
    // decimal, 2 * 65536 + 0x191 = 131073 - 1 + 401 = 131473; the last three arguments tie the
    // control to type library 1.0.
    ASSERT_TRUE(AfxOleRegisterControlClass(module, kControl, "Test.OleRegCtl.1", "Test Control", 7,
                                           afxRegApartmentThreading, 0x20191, kTypeLib, 1, 0));
    // A property page gets its name and InprocServer32 but no ProgID.
    ASSERT_TRUE(AfxOleRegisterPropertyPageClass(module, kPage, "Test Page"));

    const std::string control = "CLSID\\" + GuidToString(kControl);
    const std::string libid = GuidToString(kTypeLib);
    struct Row
    {
        std::string key;
        LPCSTR value;
        std::optional<std::string> expected;
    };
    // Each row is a key, a value name (null for the default value) and the text expected;
    // std::nullopt means the key must be absent, as for Insertable and the page's ProgID.
    const Row rows[] = {
        {control, nullptr, "Test Control"},
        {control + "\\ProgID", nullptr, "Test.OleRegCtl.1"},
        {control + "\\InprocServer32", nullptr, path},
        {control + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {control + "\\Control", nullptr, "<none>"},
        {control + "\\MiscStatus", nullptr, "0"},
        {control + "\\MiscStatus\\1", nullptr, "131473"},
        {control + "\\ToolboxBitmap32", nullptr, path + ", 7"},
        {control + "\\TypeLib", nullptr, libid},
        {control + "\\Version", nullptr, "1.0"},
        {control + "\\Insertable", nullptr, std::nullopt},
        {"Test.OleRegCtl.1\\CLSID", nullptr, GuidToString(kControl)},
        {"CLSID\\" + GuidToString(kPage), nullptr, "Test Page"},
        {"CLSID\\" + GuidToString(kPage) + "\\InprocServer32", nullptr, path},
        {"CLSID\\" + GuidToString(kPage) + "\\ProgID", nullptr, std::nullopt},
        {"TypeLib\\" + libid + "\\1.0", nullptr, "Test 1.0 Type Library"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Read(row.key, row.value), row.expected) << row.key;

    // Unregistering: the classes and ProgID go, and every version of the type library.
    ASSERT_TRUE(AfxOleRegisterTypeLib(module, kTypeLib, 2, 0, "Test 2.0 Type Library"));
    EXPECT_TRUE(AfxOleUnregisterClass(kControl, "Test.OleRegCtl.1"));
    // A null ProgID removes the CLSID key alone.
    EXPECT_TRUE(AfxOleUnregisterClass(kPage, nullptr));
    EXPECT_TRUE(AfxOleUnregisterTypeLib(kTypeLib));
    for (const std::string& key :
         {control, std::string("Test.OleRegCtl.1"), "CLSID\\" + GuidToString(kPage), "TypeLib\\" + libid})
        EXPECT_EQ(Read(key), std::nullopt) << key;
    // Nothing left to remove is no failure.
    EXPECT_TRUE(AfxOleUnregisterClass(kControl, "Test.OleRegCtl.1"));
    // The versioned form also returns TRUE when that version is already gone.
    EXPECT_TRUE(AfxOleUnregisterTypeLib(kTypeLib, 1, 0));
}

// Factories on a list of the test's own, as a library's static factories stand on its list.
class CTestFactory : public COleObjectFactory
{
public:
    // The base constructor puts the factory on the given list, not a library-wide one, so each
    // test sees only its own factories; trail records every UpdateRegistry call in order.
    CTestFactory(REFCLSID clsid, PFN_CREATEFACTORY create, LPCSTR progId, SOleFactoryList& list,
                 std::vector<std::string>& trail, bool fails = false)
        : COleObjectFactory(clsid, create, progId, AfxGetModuleInstance(), list), m_trail(trail),
          m_fails(fails)
    {
    }
    BOOL UpdateRegistry(BOOL bRegister) override
    {
        // m_progId comes from the base class; the entry is recorded before anything is written, so
        // a failing factory still shows in the trail.
        m_trail.push_back(std::string(bRegister ? "+" : "-") + m_progId);
        // With fails set, FALSE is returned without touching the store, and that ends
        // UpdateRegistryList's walk.
        return m_fails ? FALSE : COleObjectFactory::UpdateRegistry(bRegister);
    }

private:
    std::vector<std::string>& m_trail;
    bool m_fails;
};

// Returns the address of one static int with S_OK whatever interface is asked for, so the test can
// see a non-null object come out.
HRESULT MakeMarker(REFIID, void** object)
{
    static int marker;
    *object = &marker;
    return S_OK;
}

TEST_F(OleRegister, FactoryListRegistersInOrderAndServesItsClasses)
{
    // The list starts empty and must be empty again, first and last both null, once every factory
    // on it is destroyed.
    SOleFactoryList list;
    std::vector<std::string> trail;
    {
        CTestFactory first(kControl, &MakeMarker, "Test.First", list, trail);
        // Held by unique_ptr so it can be destroyed from the middle of the list while its
        // neighbours live on.
        auto second = std::make_unique<CTestFactory>(kPage, nullptr, "Test.Second", list, trail);
        // The third factory has no creation function and fails its update.
        CTestFactory third(kTypeLib, nullptr, "Test.Third", list, trail, true);

        // Construction order; the first failure ends the walk.
        EXPECT_FALSE(COleObjectFactory::UpdateRegistryList(list, TRUE));
        // All three run because the failing factory is the last; the first's entries are written
        // by the base UpdateRegistry, apartment threading included.
        EXPECT_EQ(trail, (std::vector<std::string>{"+Test.First", "+Test.Second", "+Test.Third"}));
        EXPECT_EQ(Read("Test.First\\CLSID"), GuidToString(kControl));
        EXPECT_EQ(Read("CLSID\\" + GuidToString(kControl) + "\\InprocServer32", "ThreadingModel"),
                  "Apartment");

        void* object = nullptr;
        // Only the factory with a creation function serves; kPage's factory is on the list but has
        // none, so it answers CLASS_E_CLASSNOTAVAILABLE and nulls the out pointer.
        EXPECT_EQ(COleObjectFactory::GetClassObjectFromList(list, kControl, IID_IClassFactory, &object),
                  S_OK);
        EXPECT_NE(object, nullptr);
        EXPECT_EQ(COleObjectFactory::GetClassObjectFromList(list, kPage, IID_IClassFactory, &object),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
        // A CLSID that no factory on the list holds gets the same answer.
        const CLSID unknown = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
        EXPECT_EQ(COleObjectFactory::GetClassObjectFromList(list, unknown, IID_IClassFactory, &object),
                  CLASS_E_CLASSNOTAVAILABLE);

        // A factory that goes leaves the list whole.
        second.reset();
        trail.clear();
        // Unregistering walks the list as it now stands: Test.Second is no longer on it,
        // Test.First's keys are removed, and Test.Third's failure again makes the result FALSE.
        EXPECT_FALSE(COleObjectFactory::UpdateRegistryList(list, FALSE));
        EXPECT_EQ(trail, (std::vector<std::string>{"-Test.First", "-Test.Third"}));
        EXPECT_EQ(Read("Test.First"), std::nullopt);
    }
    // Leaving the block destroyed first and third; both ends being null shows each destructor
    // unlinked its factory.
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
}

} // namespace
