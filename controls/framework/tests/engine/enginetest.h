// Test support of the engine: a pump that waits for a condition, the boxes the modal hook
// answered, a port sharing server whose ports hand out a fake handle, and a driver table whose
// unit is a map of values the test sets.
#ifndef QX_PELLINX_TESTS_ENGINETEST_H
#define QX_PELLINX_TESTS_ENGINETEST_H

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/enginestandin.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "com/bstr.h"
#include "com/unknwn.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

// Pumps the user-interface thread until the condition holds; false after the time-out.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000)
{
    const uint64_t start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > timeoutMs)
            return false;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    return true;
}

// Answers every message box with OK and keeps its text.
class CBoxRecorder
{
public:
    CBoxRecorder()
    {
        m_previous = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox)
                m_boxes.push_back(loop.text);
            return IDOK;
        });
    }
    ~CBoxRecorder() { SetModalLoopHook(m_previous); }
    CBoxRecorder(const CBoxRecorder&) = delete;
    CBoxRecorder& operator=(const CBoxRecorder&) = delete;

    std::vector<std::string> m_boxes;

private:
    ModalLoopHook m_previous;
};

// What the fake ports saw.
struct SPortCalls
{
    std::mutex lock;
    std::vector<std::string> opens;
    std::atomic<int> accesses{0};
    std::atomic<int> releases{0};
    std::atomic<int> closes{0};
    std::atomic<int> alive{0};
    std::atomic<bool> accessFails{false};
};

class CFakePort : public CComObjectRoot<ISerialPort>
{
public:
    explicit CFakePort(SPortCalls& calls) : m_calls(calls) { ++m_calls.alive; }
    ~CFakePort() override { --m_calls.alive; }
    HRESULT GetAccess(void** handle) override
    {
        ++m_calls.accesses;
        if (m_calls.accessFails) {
            *handle = PELLIN_INVALID_HANDLE;
            return E_NOTOPEN;
        }
        *handle = reinterpret_cast<void*>(intptr_t(0x4242));
        return S_OK;
    }
    HRESULT ReleaseAccess() override
    {
        ++m_calls.releases;
        return S_OK;
    }
    HRESULT Close() override
    {
        ++m_calls.closes;
        return S_OK;
    }
    HRESULT ForceClose() override { return S_OK; }
    HRESULT Read(LONG, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT BlockRead(LONG, LONG, LONG, LONG, LONG**) override { return E_NOTIMPL; }
    HRESULT Write(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT BlockWrite(LONG, LONG, LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetSerialConfig(LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT SetSerialTimeout(LONG) override { return E_NOTIMPL; }

private:
    SPortCalls& m_calls;
};

class CFakePorts : public CComObjectRoot<ISerialPorts>
{
public:
    CFakePorts(SPortCalls& calls, HRESULT openResult) : m_calls(calls), m_openResult(openResult) {}
    HRESULT OpenSerial(BSTR device, LONG baudrate, LONG parity, LONG timeout, ISerialPort** port) override
    {
        Note("serial " + Utf8FromBstr(device) + " " + std::to_string(baudrate) + " " +
             std::to_string(parity) + " " + std::to_string(timeout));
        return Answer(port);
    }
    HRESULT OpenSocket(BSTR host, ISerialPort** port) override
    {
        Note("socket " + Utf8FromBstr(host));
        return Answer(port);
    }
    HRESULT Find(BSTR, ISerialPort**) override { return E_FAIL; }
    HRESULT Attach(BSTR, void*, PORT_TYPE, ISerialPort**) override { return E_NOTIMPL; }

private:
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        m_calls.opens.push_back(call);
    }
    HRESULT Answer(ISerialPort** port)
    {
        *port = nullptr;
        if (SUCCEEDED(m_openResult)) {
            *port = new CFakePort(m_calls);
            (*port)->AddRef();
        }
        return m_openResult;
    }
    SPortCalls& m_calls;
    HRESULT m_openResult;
};

// The fake driver's unit and what was asked of it.
struct SFakeUnit
{
    std::mutex lock;
    std::map<std::pair<int, int>, int32_t> values; // (driver type, address) -> value
    std::vector<std::string> calls;
    std::atomic<int> logonFailures{0}; // logons still to refuse
    std::atomic<int> logons{0};
    std::atomic<int> readFailuresError{0};
    WORD deviceType = 0x0101;
    std::vector<int> retries;
    int retriesNow = 3;
    std::function<void()> onRead;
};

SFakeUnit& FakeUnit();
// Puts the fake driver in place; the destructor puts the real one back.
class CFakeDriver
{
public:
    CFakeDriver();
    ~CFakeDriver();
};

// An engine of its own per test, with fake ports unless a test gives the real server.
class EngineTest : public ::testing::Test
{
protected:
    void UseFakePorts(HRESULT openResult = S_OK)
    {
        m_engine.SetSerialPortsFactory([this, openResult](ISerialPorts** ports) {
            *ports = new CFakePorts(m_calls, openResult);
            (*ports)->AddRef();
            return S_OK;
        });
    }
    void TearDown() override { m_engine.StopThread(); }

    SPortCalls m_calls;
    CBoxRecorder m_boxes;
    CCommEngine m_engine;
};

} // namespace enginetest

#endif
