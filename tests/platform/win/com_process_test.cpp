/*
 * Checks per-thread COM initialisation counts and how a multithreaded apartment is seen from other
 * threads while it lives. It also checks the process and thread id calls, including across fork,
 * and how GetModuleFileNameA truncates. Each COM test makes its calls on new threads, so its
 * counts never touch the test runner's own thread.
 */
#include "platform/win/com.h"
#include "platform/win/lasterror.h"
#include "platform/win/process.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The first initialisation returns S_OK, a repeat returns S_FALSE, a different mode returns
// RPC_E_CHANGED_MODE and an unknown flag returns E_INVALIDARG. Refused calls add no count, so two
// CoUninitialize calls undo the two accepted ones.
TEST(Com, InitialisationCountsPerThreadWithTheOriginalResults) {
    std::thread([] {
        EXPECT_EQ(CoCheckInitialized(), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
        EXPECT_EQ(CoCheckInitialized(), S_OK);
        CoUninitialize();
        EXPECT_EQ(CoCheckInitialized(), S_OK); // one initialisation left
        CoUninitialize();
        EXPECT_EQ(CoCheckInitialized(), CO_E_NOTINITIALIZED);
        CoUninitialize(); // one too many: no effect
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}

// While one thread holds the multithreaded apartment, other threads report COM as initialised; a
// single-threaded apartment is not shared.
TEST(Com, OtherThreadsUseTheMultithreadedApartmentWhileItLives) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        std::thread([] { EXPECT_EQ(CoCheckInitialized(), S_OK); }).join();
        CoUninitialize();
        std::thread([] { EXPECT_EQ(CoCheckInitialized(), CO_E_NOTINITIALIZED); }).join();
        // A single-threaded apartment is the thread's own.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        std::thread([] { EXPECT_EQ(CoCheckInitialized(), CO_E_NOTINITIALIZED); }).join();
        CoUninitialize();
    }).join();
    // A thread that ends without uninitialising takes the apartment with it.
    std::thread([] { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }).join();
    // Runs after the initialising thread has exited, so the apartment is gone.
    std::thread([] { EXPECT_EQ(CoCheckInitialized(), CO_E_NOTINITIALIZED); }).join();
}

TEST(Process, IdsAndImagePath) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    DWORD main = GetCurrentThreadId();
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    // Each thread gets its own id.
    EXPECT_NE(main, other);

    // A child forked from a thread that already knows its id runs as a new thread.
    int childSaw = -1;
    // The child exits with status 0 if its thread id equals its own pid, because an EXPECT in the
    // forked child would not reach the parent's test report.
    std::thread([&] {
        GetCurrentThreadId();
        pid_t child = fork();
        if (child == 0) _exit(GetCurrentThreadId() == static_cast<DWORD>(getpid()) ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        childSaw = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }).join();
    EXPECT_EQ(childSaw, 0);

    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    // The image path must name the test binary.
    EXPECT_NE(std::string(path).find("orvlib_platform_win_tests"), std::string::npos);
    char tiny[4];
    // With a 4-char buffer, the call writes 3 characters and a terminator, returns 4 and sets
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(tiny), std::string(path, 3));
}
