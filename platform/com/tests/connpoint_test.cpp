/*
 * Tests the connection point an object uses to call its event sinks. CSource hands out its single
 * embedded CConnectionPoint for one event interface. Each CSink writes every call it receives into
 * a log vector shared with the fixture. Each test advises sinks through the IConnectionPoint
 * interface, fires events directly on the source's point, and compares the log and the reference
 * counts. The fixture holds one reference each to the source, the point and every sink it makes,
 * and releases them all at tear-down.
 */
#include "com/ocidl.h"
#include "com/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

DEFINE_GUID(IID_ITestEvents, 0x5A1E0C01, 0x77AA, 0x4C10, 0x9B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(IID_IOtherEvents, 0x5A1E0C01, 0x77AA, 0x4C10, 0x9B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

// An object that fires the test events through one connection point.
class CSource : public CComObjectRoot<IConnectionPointContainer>
{
public:
    // The point is given its container and the one event interface it accepts from sinks.
    CSource() : m_point(this, IID_ITestEvents) {}
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (!IsEqualIID(iid, IID_ITestEvents))
            return CONNECT_E_NOCONNECTION;
        *point = &m_point;
        // The point is part of the source, so this AddRef is expected to count on the source
        // itself, as TheConnectionPointCountsInItsObject checks. The caller owns the reference.
        m_point.AddRef();
        return S_OK;
    }
    CConnectionPoint m_point;
};

// A sink that notes "<name>:<dispid>:<argument count>" and may act while it is called.
class CSink : public CComObjectRoot<IDispatch>
{
public:
    CSink(std::string name, std::vector<std::string>& log, REFIID answers = IID_ITestEvents)
        : m_name(std::move(name)), m_log(log), m_answers(answers)
    {
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override
    {
        EXPECT_EQ(flags, DISPATCH_METHOD);
        // Logs before m_onCall runs, so the log keeps the call order even when the callback
        // disconnects sinks. FireEvent with null params still arrives here with a cArgs of 0, as
        // the expected "b:4:0" shows.
        m_log.push_back(m_name + ":" + std::to_string(id) + ":" + std::to_string(params->cArgs));
        if (m_onCall)
            m_onCall();
        return m_result;
    }
    std::function<void()> m_onCall;
    HRESULT m_result = S_OK;

protected:
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        // Only m_answers is answered here, so a sink made with IID_IOtherEvents lacks the event
        // interface and Advise has to refuse it.
        if (!IsEqualIID(iid, m_answers))
            return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::string m_name;
    // A reference to the fixture's log, so the log must outlive every sink.
    std::vector<std::string>& m_log;
    IID m_answers;
};

class ConnectionPointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_source = new CSource;
        m_source->AddRef();
        ASSERT_EQ(m_source->FindConnectionPoint(IID_ITestEvents, &m_point), S_OK);
    }
    void TearDown() override
    {
        // Gives back exactly the references taken: the point's from FindConnectionPoint, the
        // source's from SetUp, and one per sink from Sink.
        m_point->Release();
        m_source->Release();
        for (CSink* sink : m_sinks)
            sink->Release();
    }
    CSink* Sink(const char* name, REFIID answers = IID_ITestEvents)
    {
        auto* sink = new CSink(name, m_log, answers);
        // The fixture's reference is the baseline that tests measure RefCount against.
        sink->AddRef();
        m_sinks.push_back(sink);
        return sink;
    }
    DWORD Advise(CSink* sink)
    {
        DWORD cookie = 0;
        // A successful Advise is expected to add one reference to the sink and write a non-zero
        // cookie.
        EXPECT_EQ(m_point->Advise(sink->GetUnknown(), &cookie), S_OK);
        return cookie;
    }
    CSource* m_source = nullptr;
    IConnectionPoint* m_point = nullptr;
    std::vector<CSink*> m_sinks;
    std::vector<std::string> m_log;
};

TEST_F(ConnectionPointTest, TheContainerFindsOnlyItsOwnEventInterface)
{
    // Starts as a non-null value so the test can see that the failure path writes null into the
    // out pointer.
    IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(m_source->FindConnectionPoint(IID_IOtherEvents, &other), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other, nullptr);
    IID iid{};
    EXPECT_EQ(m_point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, IID_ITestEvents));
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(m_point->GetConnectionPointContainer(&container), S_OK);
    EXPECT_EQ(container, static_cast<IConnectionPointContainer*>(m_source));
    container->Release();
}

TEST_F(ConnectionPointTest, TheConnectionPointCountsInItsObject)
{
    // The point itself holds no count; its AddRef and Release move the source's count by exactly
    // one.
    const ULONG before = m_source->RefCount();
    m_point->AddRef();
    EXPECT_EQ(m_source->RefCount(), before + 1);
    m_point->Release();
    EXPECT_EQ(m_source->RefCount(), before);
}

TEST_F(ConnectionPointTest, SinksAreCalledInOrderAndKeptUntilTheyDisconnect)
{
    CSink* a = Sink("a");
    CSink* b = Sink("b");
    const ULONG before = a->RefCount();
    const DWORD first = Advise(a);
    const DWORD second = Advise(b);
    // Zero is never a valid cookie, which is why Unadvise(0) fails below, and two advises never
    // share a cookie.
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(a->RefCount(), before + 1);

    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 7;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(m_source->m_point.FireEvent(3, &params), S_OK);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a:3:1", "b:3:1"}));

    EXPECT_EQ(m_point->Unadvise(first), S_OK);
    EXPECT_EQ(a->RefCount(), before);
    // Unadvising the same cookie a second time fails and does not release the sink again.
    EXPECT_EQ(m_point->Unadvise(first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(m_point->Unadvise(0), CONNECT_E_NOCONNECTION);
    m_log.clear();
    m_source->m_point.FireEvent(4, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"b:4:0"}));
    // A cookie is not given out again.
    EXPECT_NE(Advise(a), first);
}

TEST_F(ConnectionPointTest, ASinkWithoutTheEventInterfaceIsRefused)
{
    DWORD cookie = 5;
    // The cookie starts at 5 to show that a refused Advise resets it to 0. The refused sink and
    // the null one leave no connection behind.
    EXPECT_EQ(m_point->Advise(Sink("x", IID_IOtherEvents)->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(m_point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(m_source->m_point.GetConnectionCount(), 0u);
}

TEST_F(ConnectionPointTest, ASinkMayDisconnectItselfAndOthersWhileEventsAreFired)
{
    CSink* a = Sink("a");
    CSink* b = Sink("b");
    CSink* c = Sink("c");
    const DWORD ca = Advise(a);
    const DWORD cb = Advise(b);
    Advise(c);
    // a drops itself and b; this round still reaches everyone it began with.
    a->m_onCall = [&] {
        m_point->Unadvise(ca);
        m_point->Unadvise(cb);
    };
    // Both Unadvise calls run inside a's callback while the round is in progress. b is still
    // called and c follows, so the round must use the sinks connected when it began; the next
    // round sees only c.
    m_source->m_point.FireEvent(1, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a:1:0", "b:1:0", "c:1:0"}));
    m_log.clear();
    m_source->m_point.FireEvent(2, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"c:2:0"}));
}

TEST_F(ConnectionPointTest, AFailingSinkDoesNotStopTheOthers)
{
    CSink* a = Sink("a");
    CSink* b = Sink("b");
    a->m_result = E_FAIL;
    b->m_result = E_INVALIDARG;
    Advise(a);
    Advise(b);
    // Every sink is called despite failures, and the first failure, a's E_FAIL, is returned rather
    // than b's E_INVALIDARG.
    EXPECT_EQ(m_source->m_point.FireEvent(1, nullptr), E_FAIL);
    EXPECT_EQ(m_log.size(), 2u);
}

TEST_F(ConnectionPointTest, TheObjectGoingAwayReleasesItsSinks)
{
    CSink* a = Sink("a");
    const ULONG before = a->RefCount();
    Advise(a);
    // UnadviseAll drops the point's reference to each sink and empties its list, so the sink's
    // count returns to the fixture's baseline.
    m_source->m_point.UnadviseAll();
    EXPECT_EQ(a->RefCount(), before);
    EXPECT_EQ(m_source->m_point.GetConnectionCount(), 0u);
}

} // namespace
