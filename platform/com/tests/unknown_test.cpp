/*
 * Tests the in-process object base: CComObjectRoot answers QueryInterface for its listed
 * interfaces and their bases, keeps the reference count, and destroys the object on the last
 * Release. CTwoFaced implements IFirst and IDerived, which extends ISecond, and counts its
 * destructions in g_destroyed. The fixture zeroes that counter and records g_comModule's lock
 * count, so each test can measure what it adds against that baseline. Further tests cover the
 * class factory, the module's lock count, CComPtr's reference balance and which VARIANTs own the
 * interface they hold.
 */
#include "com/dispatch.h"
#include "com/unknwn.h"
#include "com/variant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// IID_IOther and IID_IDispatch are not implemented by CTwoFaced, so they give E_NOINTERFACE.
DEFINE_GUID(IID_IFirst, 0x1D2C3B4A, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(IID_ISecond, 0x1D2C3B4A, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(IID_IDerived, 0x1D2C3B4A, 0x0003, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(IID_IOther, 0x1D2C3B4A, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);

struct IFirst : public IUnknown
{
    QX_INTERFACE(IFirst, IUnknown, IID_IFirst)
    virtual int First() = 0;
};
struct ISecond : public IUnknown
{
    QX_INTERFACE(ISecond, IUnknown, IID_ISecond)
    virtual int Second() = 0;
};
struct IDerived : public ISecond
{
    QX_INTERFACE(IDerived, ISecond, IID_IDerived)
    virtual int Derived() = 0;
};

std::atomic<int> g_destroyed{0};

// FinalConstruct returns the HRESULT given to the constructor, so a test can make construction
// fail; the destructor counts every destruction.
class CTwoFaced : public CComObjectRoot<IFirst, IDerived>
{
public:
    explicit CTwoFaced(HRESULT construct = S_OK) : m_construct(construct) {}
    ~CTwoFaced() override { ++g_destroyed; }
    HRESULT FinalConstruct() { return m_construct; }
    int First() override { return 1; }
    int Second() override { return 2; }
    int Derived() override { return 3; }

private:
    HRESULT m_construct;
};

class ObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_destroyed = 0;
        // The baseline that module lock counts are compared with, since other objects may already
        // hold locks.
        m_locksBefore = g_comModule.LockCount();
    }
    LONG m_locksBefore = 0;
};

TEST_F(ObjectTest, QueryInterfaceAnswersEachInterfaceAndItsBases)
{
    IUnknown* unknown = nullptr;
    ASSERT_EQ(CreateComObject<CTwoFaced>(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    struct Case
    {
        const IID* iid;
        HRESULT expected;
        int answer; // what the interface's own method says, to see the right pointer came back
    };
    const Case cases[] = {
        {&IID_IFirst, S_OK, 1},   {&IID_ISecond, S_OK, 2}, // answered through IDerived, its derived interface
        {&IID_IDerived, S_OK, 3}, {&IID_IOther, E_NOINTERFACE, 0}, {&IID_IDispatch, E_NOINTERFACE, 0},
    };
    for (const Case& c : cases) {
        // Preset to a non-null value so that failures are seen to clear it.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(unknown->QueryInterface(*c.iid, &p), c.expected) << GuidToString(*c.iid);
        if (c.expected != S_OK) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        if (c.answer == 1) {
            EXPECT_EQ(static_cast<IFirst*>(p)->First(), 1);
        } else if (c.answer == 2) {
            EXPECT_EQ(static_cast<ISecond*>(p)->Second(), 2);
        } else {
            EXPECT_EQ(static_cast<IDerived*>(p)->Derived(), 3);
        }
        static_cast<IUnknown*>(p)->Release();
    }
    // A null out pointer gives E_POINTER.
    EXPECT_EQ(unknown->QueryInterface(IID_IFirst, nullptr), E_POINTER);

    // Identity: IUnknown from any interface is the same pointer.
    CComPtr<IDerived> derived;
    ASSERT_EQ(ComQuery(unknown, &derived), S_OK);
    IUnknown* again = nullptr;
    ASSERT_EQ(derived->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, unknown);
    again->Release();
    derived.Release();
    // The last Release returns 0 and destroys the object exactly once.
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectTest, CountsFromManyThreadsDestroyOnceAtTheEnd)
{
    IFirst* object = nullptr;
    ASSERT_EQ(CreateComObject<CTwoFaced>(IID_IFirst, reinterpret_cast<void**>(&object)), S_OK);
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Odd threads AddRef then Release; even threads take a reference through QueryInterface.
        // Over 8 threads × 20000 rounds, a lost update would show as an early destruction or an
        // unbalanced count.
        threads.emplace_back([object, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2) {
                    object->AddRef();
                    object->Release();
                } else {
                    ISecond* second = nullptr;
                    if (SUCCEEDED(object->QueryInterface(IID_ISecond, reinterpret_cast<void**>(&second))))
                        second->Release();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(g_destroyed, 0); // a lost increment would have destroyed it early
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectTest, LastReleaseRacesWithManyHolders)
{
    // Each thread holds its own reference and drops it at once: exactly one of them destroys.
    for (int round = 0; round < 200; ++round) {
        g_destroyed = 0;
        IFirst* object = nullptr;
        ASSERT_EQ(CreateComObject<CTwoFaced>(IID_IFirst, reinterpret_cast<void**>(&object)), S_OK);
        constexpr int kThreads = 4;
        // The count starts at 1, and three more AddRefs make one reference per thread.
        for (int t = 1; t < kThreads; ++t)
            object->AddRef();
        // All threads spin until this flag is set, so their Releases overlap; 200 rounds give the
        // race many chances.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                object->Release();
            });
        }
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(g_destroyed, 1) << "round " << round;
    }
}

TEST_F(ObjectTest, AddRefIfAliveDoesNotRaiseTheDead)
{
    // Built directly, so its count is 0 and the module holds no reference for it.
    auto* object = new CTwoFaced;
    EXPECT_FALSE(object->AddRefIfAlive()); // count 0: not yet (or no longer) alive
    object->AddRef();
    EXPECT_TRUE(object->AddRefIfAlive());
    EXPECT_EQ(object->RefCount(), 2u);
    object->Release();
    object->Release();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectTest, ModuleCountsLiveObjectsAndServerLocks)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CComClassFactory<CTwoFaced>::Create(IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(g_comModule.LockCount(), m_locksBefore + 1); // a held factory keeps the library
    IFirst* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFirst, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(g_comModule.LockCount(), m_locksBefore + 2);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(g_comModule.LockCount(), m_locksBefore + 2);
    EXPECT_EQ(g_comModule.CanUnloadNow(), S_FALSE);
    object->Release();
    EXPECT_EQ(g_comModule.LockCount(), m_locksBefore + 1);
    g_comModule.Unlock(); // LockServer(FALSE) without a factory at hand
    EXPECT_EQ(g_comModule.LockCount(), m_locksBefore);
    g_comModule.Unlock(); // one too many is ignored, not a count below zero
    EXPECT_EQ(g_comModule.LockCount(), m_locksBefore);
}

TEST_F(ObjectTest, FactoryRefusesAggregationAndFailedConstructionLeavesNothing)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CComClassFactory<CTwoFaced>::Create(IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    void* object = reinterpret_cast<void*>(1);
    // A stack object offered as the outer unknown. It lives until the end of the test, so it is
    // not in the counts below.
    CTwoFaced outer;
    EXPECT_EQ(factory->CreateInstance(static_cast<IFirst*>(&outer), IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IOther, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_destroyed, 1); // the object made for the unknown interface was destroyed
    factory->Release();

    // The third argument reaches CTwoFaced's constructor, so FinalConstruct fails with
    // E_ACCESSDENIED and the half-made object is destroyed.
    EXPECT_EQ(CreateComObject<CTwoFaced>(IID_IFirst, &object, E_ACCESSDENIED), E_ACCESSDENIED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(ObjectTest, SmartPointerBalancesReferences)
{
    IFirst* raw = nullptr;
    ASSERT_EQ(CreateComObject<CTwoFaced>(IID_IFirst, reinterpret_cast<void**>(&raw)), S_OK);
    {
        CComPtr<IFirst> owner;
        // Attach takes over the reference without an AddRef; the copy adds one and the move
        // transfers one.
        owner.Attach(raw); // takes the reference CreateComObject gave
        CComPtr<IFirst> copy = owner;
        CComPtr<IFirst> moved = std::move(copy);
        EXPECT_FALSE(copy);
        copy = moved;
        copy = copy; // self-assignment keeps the reference
        EXPECT_EQ(copy->First(), 1);
        CComPtr<IDerived> derived;
        // The query adds a reference that derived holds; every reference is released when the
        // block ends.
        EXPECT_EQ(owner.QueryInterface(&derived), S_OK);
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectTest, VariantReleasesAndCopiesInterfaces)
{
    IFirst* raw = nullptr;
    ASSERT_EQ(CreateComObject<CTwoFaced>(IID_IFirst, reinterpret_cast<void**>(&raw)), S_OK);
    auto* object = static_cast<CTwoFaced*>(raw);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    // Stored directly, without AddRef.
    v.punkVal = raw; // the VARIANT owns the reference now
    VARIANT copy;
    VariantInit(&copy);
    // The copy takes a reference of its own: count 2.
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(object->RefCount(), 2u);
    VARIANT same;
    VariantInit(&same);
    // Changing to the same type also copies with a reference: count 3.
    ASSERT_EQ(VariantChangeType(&same, &copy, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(object->RefCount(), 3u);
    EXPECT_EQ(VariantClear(&same), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(g_destroyed, 1);

    // By reference, a VARIANT owns nothing.
    IFirst* held = nullptr;
    ASSERT_EQ(CreateComObject<CTwoFaced>(IID_IFirst, reinterpret_cast<void**>(&held)), S_OK);
    IUnknown* unknown = held;
    // v was emptied by VariantClear and is reused here as a by-reference VARIANT.
    v.vt = VT_BYREF | VT_UNKNOWN;
    v.byref = &unknown;
    EXPECT_EQ(VariantClear(&v), S_OK);
    // The by-reference clear released nothing; the count is still the one that CreateComObject
    // gave.
    EXPECT_EQ(static_cast<CTwoFaced*>(held)->RefCount(), 1u);
    held->Release();
}

} // namespace
