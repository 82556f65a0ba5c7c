// The worker thread and its queue with instrumented messages: the order in which messages run,
// urgent ones first (the last posted first), completions on the UI thread, messages without a
// window, destruction while one executes and three wait, a call no stop ends holding the
// destruction no longer than the stop bound, an exception ending the worker, and the
// boxes of a completion charged to the script that asked for the message.
#include "workertest.h"

#include "base/modalobserver.h"
#include "exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace workertest;

namespace {

// What the messages of a test did, from whichever thread.
class CJournal
{
public:
    void Add(const std::string& entry)
    {
        // Told under the lock: a test that saw its last entry may end the journal at once, while a
        // thread it left running would still be telling.
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries;
    }
    bool WaitFor(const std::string& entry)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] {
            return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
        });
    }
    std::vector<std::string> Matching(char prefix)
    {
        std::vector<std::string> result;
        for (const std::string& e : Entries())
            if (e[0] == prefix)
                result.push_back(e.substr(2));
        return result;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A gate a message waits at until the test (or a stop) opens it.
class CGate
{
public:
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

enum class EAction { Run, Block, BlockStoppable, Throw };

// Journal entries: "x NAME" executed, "c NAME" completed (with "+" when on a view), "d NAME"
// deleted, "s NAME" started executing, "h NAME" waiting with its stop named, "r NAME" refused
// to wait (stopped already).
class CInstrumentedMsg : public CComMsg
{
public:
    CInstrumentedMsg(CJournal& journal, std::string name, HWND window = nullptr, int priority = 0,
                     EAction action = EAction::Run, CGate* gate = nullptr)
        : CComMsg(window, priority), m_journal(journal), m_name(std::move(name)), m_action(action),
          m_gate(gate)
    {
    }
    ~CInstrumentedMsg() override { m_journal.Add("d " + m_name); }

    void Execute() override
    {
        m_journal.Add("s " + m_name);
        if (m_action == EAction::Throw)
            ThrowStringException("the message failed");
        if (m_action == EAction::BlockStoppable) {
            CGate* gate = m_gate;
            // A request that would start after the stop does not start.
            if (!m_thread->SetStopHandler([gate] { gate->Open(); })) {
                m_journal.Add("r " + m_name);
                return;
            }
            m_journal.Add("h " + m_name);
        }
        if (m_gate)
            m_gate->Wait();
        if (m_action == EAction::BlockStoppable)
            m_thread->ClearStopHandler();
        m_journal.Add("x " + m_name);
    }
    void OnComplete() override { m_journal.Add("c " + m_name + (m_view ? "+" : "")); }

private:
    CJournal& m_journal;
    std::string m_name;
    EAction m_action;
    CGate* m_gate;
};

TEST(ComThread, QueueOrderNormalThenUrgentLastPostedFirst)
{
    struct CCase
    {
        const char* title;
        std::vector<std::pair<const char*, int>> waiting; // posted while A executes
        std::vector<std::string> order;
    };
    const CCase cases[] = {
        {"normal", {{"B", 0}, {"C", 0}}, {"A", "B", "C"}},
        {"urgent first", {{"B", 0}, {"C", 0}, {"U", 1}}, {"A", "U", "B", "C"}},
        {"U2 before U1", {{"B", 0}, {"U1", 1}, {"C", 0}, {"U2", 1}}, {"A", "U2", "U1", "B", "C"}},
        // Only 1 is urgent: any other priority is a normal message.
        {"priority 2 is normal", {{"B", 2}, {"C", 0}}, {"A", "B", "C"}},
    };
    for (const CCase& c : cases) {
        CJournal journal;
        CGate gate;
        {
            CComThread thread;
            thread.PostMsg(new CInstrumentedMsg(journal, "A", nullptr, 0, EAction::Block, &gate));
            ASSERT_TRUE(journal.WaitFor("s A")) << c.title;
            for (const auto& [name, priority] : c.waiting)
                thread.PostMsg(new CInstrumentedMsg(journal, name, nullptr, priority));
            gate.Open();
            ASSERT_TRUE(journal.WaitFor("d " + c.order.back())) << c.title;
        }
        EXPECT_EQ(journal.Matching('x'), c.order) << c.title;
    }
}

TEST(ComThread, CompletionsRunOnTheWindowInOrderAndWindowZeroIsDeletedByTheWorker)
{
    CJournal journal;
    CCompletionWindow window;
    {
        CComThread thread;
        thread.PostMsg(new CInstrumentedMsg(journal, "A", window.Handle()));
        thread.PostMsg(new CInstrumentedMsg(journal, "N")); // window 0
        thread.PostMsg(new CInstrumentedMsg(journal, "B", window.Handle()));
        ASSERT_TRUE(PumpUntil([&] { return window.m_completions == 2; }));
        ASSERT_TRUE(journal.WaitFor("d N"));
    }
    EXPECT_EQ(journal.Matching('x'), (std::vector<std::string>{"A", "N", "B"}));
    // N never came back: the worker deleted it; A and B ran on the view, then were deleted.
    EXPECT_EQ(journal.Matching('c'), (std::vector<std::string>{"A+", "B+"}));
    const std::vector<std::string> entries = journal.Entries();
    auto at = [&](const std::string& e) {
        return std::find(entries.begin(), entries.end(), e) - entries.begin();
    };
    EXPECT_LT(at("c A+"), at("d A"));
    EXPECT_LT(at("c B+"), at("d B"));
}

TEST(ComThread, PostToADestroyedWindowDeletesTheMessage)
{
    CJournal journal;
    HWND gone = nullptr;
    {
        CCompletionWindow window;
        gone = window.Handle();
    }
    CComThread thread;
    thread.PostMsg(new CInstrumentedMsg(journal, "A", gone));
    ASSERT_TRUE(journal.WaitFor("d A"));
    EXPECT_TRUE(journal.Matching('c').empty());
}

TEST(ComThread, DestructionStopsTheExecutingMessageAndDeletesThreeWaiting)
{
    CJournal journal;
    CGate gate;
    auto thread = std::make_unique<CComThread>();
    thread->PostMsg(new CInstrumentedMsg(journal, "A", nullptr, 0, EAction::BlockStoppable, &gate));
    ASSERT_TRUE(journal.WaitFor("h A"));
    for (const char* name : {"B", "C", "D"})
        thread->PostMsg(new CInstrumentedMsg(journal, name));
    // A waits for its gate until stopped: only the destructor's stop lets it end.
    thread.reset();
    EXPECT_EQ(journal.Matching('x'), std::vector<std::string>{"A"});
    EXPECT_EQ(journal.Matching('s'), std::vector<std::string>{"A"});
    std::vector<std::string> deleted = journal.Matching('d');
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"A", "B", "C", "D"}));
}

// A call that no stop ends (the driver's, on a unit silent for it): closing the document waits the
// stop bound for it and no longer. The worker ends when the call does, after the document's
// window went: it deletes the message and what waited, brings nothing back and frees itself.
TEST(ComThread, ACallNoStopEndsHoldsTheEndNoLongerThanTheStopBound)
{
    CJournal journal;
    CGate gate;
    std::promise<void> ended;
    std::atomic<bool> forced{false};
    // Opens the call only long after the bound, unless the end returned first.
    std::thread late([&gate, &forced, returned = ended.get_future()] {
        if (returned.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
            forced = true;
            gate.Open();
        }
    });
    int completions = 0;
    {
        CCompletionWindow window;
        auto* thread = new CComThread;
        thread->PostMsg(new CInstrumentedMsg(journal, "A", window.Handle(), 0, EAction::Block, &gate));
        ASSERT_TRUE(journal.WaitFor("s A"));
        thread->PostMsg(new CInstrumentedMsg(journal, "B", window.Handle()));
        CComThread::End(thread);
        ended.set_value();
        EXPECT_FALSE(forced) << "the end waited for the call";
        completions = window.m_completions;
    }
    late.join();
    gate.Open();
    ASSERT_TRUE(journal.WaitFor("d A"));
    ASSERT_TRUE(journal.WaitFor("d B"));
    EXPECT_EQ(journal.Matching('x'), std::vector<std::string>{"A"});
    EXPECT_TRUE(journal.Matching('c').empty());
    EXPECT_EQ(completions, 0);
}

TEST(ComThread, AStopHandlerSetAfterTheStopIsRefused)
{
    CGate gate;
    bool accepted = true;
    struct CLateMsg : CComMsg
    {
        CLateMsg(bool& accepted, CGate& started, CGate& gate)
            : CComMsg(nullptr, 0), m_accepted(accepted), m_started(started), m_gate(gate)
        {
        }
        void Execute() override
        {
            m_started.Open();
            m_gate.Wait();
            m_accepted = m_thread->SetStopHandler([] {});
            m_thread->ClearStopHandler();
        }
        bool& m_accepted;
        CGate& m_started;
        CGate& m_gate;
    };
    CGate started;
    auto thread = std::make_unique<CComThread>();
    thread->PostMsg(new CLateMsg(accepted, started, gate));
    started.Wait();
    CComThread* stopping = thread.get();
    std::thread opener([&gate, stopping] {
        // The stop comes first; the message then asks to block and is told not to.
        while (!stopping->IsStopping())
            std::this_thread::yield();
        gate.Open();
    });
    thread.reset();
    opener.join();
    EXPECT_FALSE(accepted);
}

TEST(ComThread, AnExceptionEndsTheWorkerAndLaterMessagesAreDeletedUnexecuted)
{
    CJournal journal;
    CCompletionWindow window;
    {
        CComThread thread;
        thread.PostMsg(new CInstrumentedMsg(journal, "T", window.Handle(), 0, EAction::Throw));
        ASSERT_TRUE(journal.WaitFor("d T"));
        thread.PostMsg(new CInstrumentedMsg(journal, "B", window.Handle()));
        thread.PostMsg(new CInstrumentedMsg(journal, "U", window.Handle(), 1));
    }
    EXPECT_EQ(journal.Matching('s'), std::vector<std::string>{"T"});
    EXPECT_TRUE(journal.Matching('x').empty());
    std::vector<std::string> deleted = journal.Matching('d');
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"B", "T", "U"}));
    PumpUntil([] { return false; }, 50); // nothing comes back to the window
    EXPECT_EQ(window.m_completions, 0);
}

TEST(ComThread, OpenDocumentsAreFoundByWindowUntilTheyClose)
{
    CCompletionWindow window;
    auto thread = std::make_unique<CComThread>();
    EXPECT_EQ(FindDocumentThread(window.Handle()), nullptr);
    RegisterOpenDocument(window.Handle(), thread.get());
    EXPECT_EQ(FindDocumentThread(window.Handle()), thread.get());
    thread.reset();
    EXPECT_EQ(FindDocumentThread(window.Handle()), nullptr);
}

} // namespace

namespace {

// A script's entry as the thread's modal observer: a message made while it runs takes its token,
// which counts the boxes charged to it and refuses them when told to.
class CAskingEntry final : public IModalLoopObserver
{
public:
    class CToken final : public IModalLoopToken
    {
    public:
        explicit CToken(CAskingEntry& entry) : m_entry(entry) {}
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override
        {
            const ULONG left = --m_refs;
            if (left == 0)
                delete this;
            return left;
        }
        bool LoopBegins() override
        {
            ++m_entry.charged;
            return !m_entry.refuse;
        }
        void LoopEnded() override {}

    private:
        ~CToken() = default;
        CAskingEntry& m_entry;
        std::atomic<ULONG> m_refs{1};
    };

    bool ModalLoopBegins() override { return true; }
    void ModalLoopEnded() override {}
    IModalLoopToken* TakeLoopToken() override { return new CToken(*this); }

    int charged = 0;
    bool refuse = false;
};

// A message whose completion shows a box, as a station call's failure does.
class CFailingMsg final : public CComMsg
{
public:
    explicit CFailingMsg(HWND window) : CComMsg(window, 0) {}
    void OnComplete() override { answer = MessageBoxA(m_window, "failed", "Unit", MB_OK | MB_ICONERROR); }
    static inline int answer = 0;
};

} // namespace

// A message asked by a script's entry (made while it runs) shows its completion's boxes on that
// entry's charge, however long after the entry ended: counted there, and refused (nothing shown)
// once the script is past its boxes. The operator's own request shows its box as it comes.
TEST(ComThread, ACompletionsBoxIsChargedToTheScriptThatAskedForTheMessage)
{
    const struct
    {
        const char* what;
        bool script;
        bool refuse;
        int charged;
        size_t shown;
    } cases[] = {
        {"a script's, within its budget", true, false, 1, 1},
        {"a script's, past its budget", true, true, 1, 0},
        {"the operator's", false, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBoxRecorder boxes;
        CCompletionWindow window;
        CAskingEntry entry;
        entry.refuse = c.refuse;
        CComThread thread;
        CFailingMsg* message = nullptr;
        if (c.script) {
            CModalLoopObserverScope asking(&entry);
            message = new CFailingMsg(window.Handle());
        } else {
            message = new CFailingMsg(window.Handle());
        }
        thread.PostMsg(message);
        ASSERT_TRUE(PumpUntil([&] { return window.m_completions == 1; }));
        EXPECT_EQ(entry.charged, c.charged);
        EXPECT_EQ(boxes.m_boxes.size(), c.shown);
        // A box refused ends as its Escape: OK for a box of OK alone.
        EXPECT_EQ(CFailingMsg::answer, IDOK);
    }
}
