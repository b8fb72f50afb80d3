/*
 * These tests cover the runtime's load and unload. Unload runs the registered cache-clearing
 * callbacks in a fixed order, raises the worker pool's stop, waits up to two seconds for running
 * expansions, tears the pool down and sets every thread slot index back to TLS_OUT_OF_INDEXES.
 * Load fails and records why when thread slots run out. COM is set up per thread and tracked in
 * OrvThread state, unless a top-level initialisation switches that off for the whole process. Call
 * contexts open once per thread. Callbacks record into shared globals, and each test unregisters
 * its callbacks by registering nullptr before it ends.
 */
#include "platform/win/com.h"
#include "platform/win/lasterror.h"
#include "platform/win/process.h"
#include "platform/win/tls.h"
#include "runtime/ad_object_caches.h"
#include "runtime/call_context.h"
#include "runtime/expansions.h"
#include "runtime/lifecycle.h"
#include "runtime/orv_thread.h"
#include "runtime/thread_slots.h"
#include "support/runtime_fixture.h"

#include <optional>
#include <thread>

namespace {
// Names of the registered callbacks in the order they ran; cleared before each step that is
// checked.
std::vector<std::string> g_calls;
// GetTickCount readings at stop and at tear-down; their difference is the pause unload made
// between the two.
DWORD g_stopTick = 0, g_tearDownTick = 0;
void Record(char const* what) {
    g_calls.push_back(what);
}
} // namespace

// Whatever the registration order, clearing runs instances, expansion, trusts, then dc map. Unload
// runs that same sequence, then stop, then tear down.
TEST_F(RuntimeTest, ShutdownClearsCachesInOrderAndStopsThePool) {
    ASSERT_TRUE(Load("DEBUG"));
    g_calls.clear();
    // Registered in another order than they run.
    RegisterAdObjectCache(AdObjectCache::DomainControllerMap, [] { Record("dc map"); });
    RegisterAdObjectCache(AdObjectCache::TrustedDomainMap, [] { Record("trusts"); });
    RegisterAdObjectCache(AdObjectCache::TeskInstances, [] { Record("instances"); });
    RegisterAdObjectCache(AdObjectCache::GroupExpansion, [] { Record("expansion"); });
    RegisterWorkerPool(
        [] {
            Record("stop");
            g_stopTick = GetTickCount();
        },
        [] {
            Record("tear down");
            g_tearDownTick = GetTickCount();
        });

    ClearAdObjectCache();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"instances", "expansion", "trusts", "dc map"}));
    EXPECT_EQ(LinesOf("OrvTeskGroup::ClearAdObjectCache"),
              (std::vector<std::string>{"DEBUG:OrvTeskGroup::ClearAdObjectCache:Entering",
                                        "DEBUG:OrvTeskGroup::ClearAdObjectCache:Exiting"}));

    // Gives this thread COM state and a COM slot, so the unload has a slot to free; the assertion
    // confirms the slot exists first.
    ASSERT_EQ(OrvThread::InitComEx("test"), S_OK);
    ASSERT_NE(s_ComTlsIndex.load(), TLS_OUT_OF_INDEXES);
    g_calls.clear();
    m_app.ExitInstance(); // unload
    EXPECT_EQ(g_calls, (std::vector<std::string>{"instances", "expansion", "trusts", "dc map",
                                                 "stop", "tear down"}));
    EXPECT_EQ(s_ComTlsIndex.load(), TLS_OUT_OF_INDEXES);
    // Freed indices are forgotten: a later allocation reusing one is not read as credentials.
    for (auto* slot : {&s_AuthTlsIndex, &s_GroupChangesTlsIndex, &s_ContextTlsIndex})
        EXPECT_EQ(slot->load(), TLS_OUT_OF_INDEXES);
    EXPECT_EQ(LinesOf("ShutdownOrvLib"),
              (std::vector<std::string>{"DEBUG:ShutdownOrvLib:Entering",
                                        "DEBUG:ShutdownOrvLib:Exiting"}));
    // The unload's own lines: its context slot is gone by the time it says "Exiting".
    auto lines = LogLines();
    // "OpenContext" is the tag written when no call context is open, as the log tests also show.
    EXPECT_NE(lines.back().find(":DEBUG:OpenContext:COrvlib::ExitInstance:Exiting"),
              std::string::npos)
        << lines.back();
    // Unregisters the pool and every cache callback, so later loads and unloads do not run these
    // lambdas.
    RegisterWorkerPool(nullptr, nullptr);
    for (auto c : {AdObjectCache::TeskInstances, AdObjectCache::GroupExpansion,
                   AdObjectCache::TrustedDomainMap, AdObjectCache::DomainControllerMap})
        RegisterAdObjectCache(c, nullptr);
    CoUninitialize();
}

// Between raising the stop flag and tearing the pool down, unloading waits for running
// expansions, at most two seconds.
TEST_F(RuntimeTest, ShutdownWaitsForRunningExpansionsAtMostTwoSeconds) {
    // Traced cases. Idle: there is no wait, so the pause is 0. Ending at 500: the other thread
    // advances 500 and ends the expansion, so the wait returns with a pause of 500. Never ending:
    // the advance reaches the 2000 limit and the pause is 2000.
    struct Case {
        char const* name;
        bool running;  // an expansion runs when the library unloads
        DWORD advance; // virtual time another thread lets pass once the unload waits
        bool ends;     // the expansion ends then
        DWORD pause;   // expected time from the stop flag to the tear-down
    };
    Case const cases[] = {
        {"idle", false, 0, false, 0},
        {"one that ends after 500 ms", true, 500, true, 500},
        {"one that never ends", true, 2000, false, 2000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(nullptr));
        RegisterWorkerPool([] { g_stopTick = GetTickCount(); },
                           [] { g_tearDownTick = GetTickCount(); });
        // Idle, a wait would hang: let it pass at once instead, so that it shows in the pause.
        m_clock->SetAdvanceOnTimedWait(!c.running);
        // emplace counts an expansion as running and reset ends it; the other thread resets it
        // while unload is waiting.
        std::optional<ExpansionInProgress> expansion;
        if (c.running) expansion.emplace();
        std::thread other;
        if (c.running)
            other = std::thread([&] {
                // Blocks until unload sits in its timed wait, so the advance lands during the wait
                // rather than before it.
                m_clock->WaitForTimedWaiters(1);
                m_clock->Advance(c.advance);
                if (c.ends) expansion.reset();
            });
        m_app.ExitInstance();
        // Joined before the ticks are read, so the advance and the reset have both happened.
        if (other.joinable()) other.join();
        EXPECT_EQ(g_tearDownTick - g_stopTick, c.pause);
        RegisterWorkerPool(nullptr, nullptr);
        m_clock->SetAdvanceOnTimedWait(false);
    }
    // With a zero wait this is true only when no expansion is counted. The never-ending case's
    // expansion ends when its optional is destroyed at the end of its loop pass.
    EXPECT_TRUE(WaitForExpansionsToEnd(0)); // every expansion counted has ended
}

// Load needs three slots; i = 0 leaves none free and i = 1 leaves one, so both passes fail. The
// ERROR level makes each failure write the same single line, and load succeeds again once every
// held slot is freed.
TEST_F(RuntimeTest, LoadFailsWhenThreadSlotsRunOut) {
    SetLevelValue("ERROR");
    std::vector<DWORD> taken;
    for (int i = 0; i < 2; ++i) {
        // Leave room for only `i` of the three slots.
        taken.clear();
        for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
            taken.push_back(index);
        for (int k = 0; k < i; ++k) {
            TlsFree(taken.back());
            taken.pop_back();
        }
        EXPECT_FALSE(Load(nullptr));
        EXPECT_FALSE(COrvlib::loaded());
        OrvStatus why = COrvlib::loadStatus();
        // Exactly one record: the initialization failure keyed to its location, TlsAlloc.
        ASSERT_EQ(why.entries(), 1u);
        EXPECT_EQ(why.index(0).getKeyString(), OrvString("OrvLib Initialization failed"));
        EXPECT_EQ(why.index(0).getValueString(), OrvString("TlsAlloc"));
        // Slots taken before the failure are given back.
        EXPECT_EQ(s_AuthTlsIndex.load(), TLS_OUT_OF_INDEXES);
        for (DWORD index : taken)
            TlsFree(index);
    }
    EXPECT_EQ(LinesOf("COrvlib::InitInstance"),
              std::vector<std::string>(
                  2, "ERROR:COrvlib::InitInstance:Failure creating a Thread-Local-Storage entry : "
                     "Got TLS_OUT_OF_INDEXES error:Error Key:OrvLib Initialization failed:"
                     "Location:TlsAlloc:Details:Error Code:0x103"));
    // All held slots are freed by now, so the same load succeeds.
    EXPECT_TRUE(Load(nullptr));
    EXPECT_TRUE(COrvlib::loadStatus().isOK());
}

// The first call initialises COM, and a second on the same thread does nothing and returns 0. The
// thread's state records the initialisation and its thread id. UninitCom releases once, and a
// second UninitCom has nothing to do.
TEST_F(RuntimeTest, ComIsInitialisedOncePerThread) {
    ASSERT_TRUE(Load("INFO"));
    std::thread([] {
        EXPECT_EQ(OrvThread::InitComEx("getCurrentDomain"), S_OK);
        EXPECT_EQ(OrvThread::InitComEx("getCurrentDomain"), 0); // nothing done
        OrvThread* state = OrvThread::current(false);
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->comInitialised);
        EXPECT_EQ(state->threadId, GetCurrentThreadId());
        UninitCom();
        EXPECT_EQ(CoCheckInitialized(), CO_E_NOTINITIALIZED); // one initialisation, one release
        EXPECT_FALSE(state->comInitialised);
        UninitCom(); // not initialised: nothing to release
    }).join();
    // Only non-S_OK results of InitComEx are logged, so nothing appears even at INFO.
    EXPECT_TRUE(LinesOf("OrvThread::InitComEx").empty()); // S_OK is not logged
}

// In a thread the caller already put in another apartment, InitComEx fails with
// RPC_E_CHANGED_MODE, is logged once, and is not retried. UninitCom then leaves the caller's own
// initialisation in place.
TEST_F(RuntimeTest, AThreadInAnotherApartmentKeepsItsOwnInitialisation) {
    ASSERT_TRUE(Load("INFO"));
    std::thread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK); // the caller's own apartment
        EXPECT_EQ(OrvThread::InitComEx("findUser"), RPC_E_CHANGED_MODE);
        EXPECT_EQ(OrvThread::InitComEx("findUser"), 0); // not retried
        UninitCom();
        EXPECT_EQ(CoCheckInitialized(), S_OK); // the caller's initialisation survives
        CoUninitialize();
    }).join();
    auto lines = LinesOf("OrvThread::InitComEx");
    ASSERT_EQ(lines.size(), 1u);
    // Compared only up to " processId", since the rest of the line varies by process.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" processId")),
              "INFO:OrvThread::InitComEx:FAILED hr: 0x80010106 findUser");
    EXPECT_NE(lines[0].find("CoInitializeEx(NULL, COINIT_MULTITHREADED)"), std::string::npos);
}

// After InitComTopLevel on one thread, a new thread's InitComEx must return 0, leave COM
// uninitialised there and create no OrvThread state. Exit code 0 stands for all three holding, 10
// for any failing.
TEST_F(RuntimeTest, TopLevelComSwitchesPerThreadComOffEverywhere) {
    // The switch is process-wide and permanent: run it in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Load("INFO");
            std::thread([] {
                HRESULT first = InitComTopLevel("getFacilityList");
                HRESULT second = InitComTopLevel("getFacilityList");
                std::thread([] {
                    HRESULT hr = OrvThread::InitComEx("worker");
                    UninitCom();
                    std::exit(hr == 0 && CoCheckInitialized() == CO_E_NOTINITIALIZED &&
                                      OrvThread::current(false) == nullptr
                                  ? 0
                                  : 10);
                }).join();
                (void)first;
                (void)second;
            }).join();
        },
        ::testing::ExitedWithCode(0), "");
}

// The first call returns S_OK and the repeat returns S_FALSE. Only that non-zero result is logged,
// as hr 0x1.
TEST_F(RuntimeTest, TopLevelComLogsAnyNonZeroResult) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Load("INFO");
            bool ok =
                InitComTopLevel("getFacilityList") == S_OK &&
                InitComTopLevel("getFacilityList") == S_FALSE &&
                LinesOf("InitComTopLevel") ==
                    std::vector<std::string>{
                        "INFO:InitComTopLevel:getFacilityList ::CoInitialize(NULL) FAILED hr: 0x1"};
            std::exit(ok ? 0 : 11);
        },
        ::testing::ExitedWithCode(0), "");
}

// Uses a slot of its own and restores the saved index afterwards. open returns a context only when
// none is open on the thread; close(nullptr) and closing another thread's context change nothing;
// a scope on another thread gets a context of its own.
TEST(CallContext, OpenNestedAndClose) {
    DWORD saved = s_ContextTlsIndex;
    s_ContextTlsIndex = TlsAlloc();
    OrvCallContext* outer = OrvCallContext::open("getCurrentDomain");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->name, "getCurrentDomain");
    EXPECT_EQ(outer->image, "orvlib_runtime_tests");
    EXPECT_EQ(OrvCallContext::open("inner"), nullptr);
    OrvCallContext::close(nullptr);
    EXPECT_EQ(OrvCallContext::current(), outer);
    std::thread([&] {
        OrvCallContext::close(outer); // not this thread's: nothing happens
        OrvCallScope own("other");
        EXPECT_NE(OrvCallContext::current(), outer);
    }).join();
    EXPECT_EQ(OrvCallContext::current(), outer);
    OrvCallContext::close(outer);
    EXPECT_EQ(OrvCallContext::current(), nullptr);
    TlsFree(s_ContextTlsIndex);
    s_ContextTlsIndex = saved;
}
