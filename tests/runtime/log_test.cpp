/*
 * These tests cover the log. The level comes from the registry value Debug_Orvlib, and an absent
 * value means -1, nothing logged. Each line carries time, level, call-context tag, function and
 * message. Status records are flattened into one line. The file location falls back to the current
 * directory when a link or FIFO sits at the default place. Control characters are escaped, and
 * lines stay whole under concurrent writers and long messages. Tag builds the context tag expected
 * for a call name in this process and thread.
 */
#include "platform/win/lasterror.h"
#include "platform/win/process.h"
#include "platform/win/tls.h"
#include "runtime/call_context.h"
#include "runtime/registry_key.h"
#include "support/runtime_fixture.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// For "getCurrentDomain" in process 12, thread 34 this gives
// "orvlib_runtime_tests.getCurrentDomain.12-34".
std::string Tag(char const* name) {
    return std::string("orvlib_runtime_tests.") + name + "." +
           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId());
}
// One message per level, so each test sees exactly which levels pass the threshold.
void LogEachLevel() {
    LogDebug("Probe", "d");
    LogInfo("Probe", "i %d", 3);
    LogWarning("Probe", "w");
    LogError("Probe", "e");
}
} // namespace

// Level names match case-insensitively. "yes" counts as level 2, and "No" or an unknown word such
// as "verbose" as 0. A level above 0 turns IsLog on. The file is removed before each load, so each
// pass sees only its own lines.
TEST_F(RuntimeTest, LevelComesFromTheRegistryValue) {
    struct Case {
        char const* value;
        int level;
        std::vector<std::string> lines;
    } cases[] = {
        {"DEBUG", 4, {"DEBUG:Probe:d", "INFO:Probe:i 3", "WARNING:Probe:w", "ERROR:Probe:e"}},
        {"info", 3, {"INFO:Probe:i 3", "WARNING:Probe:w", "ERROR:Probe:e"}},
        {"Warning", 2, {"WARNING:Probe:w", "ERROR:Probe:e"}},
        {"yes", 2, {"WARNING:Probe:w", "ERROR:Probe:e"}},
        {"ERROR", 1, {"ERROR:Probe:e"}},
        {"No", 0, {}},
        {"verbose", 0, {}},
    };
    for (auto const& c : cases) {
        std::filesystem::remove(m_temp.State() / "orvlib.log");
        ASSERT_TRUE(Load(c.value));
        EXPECT_EQ(OrvLog::instance().level.load(), c.level) << c.value;
        EXPECT_EQ(IsLog(), c.level > 0);
        LogEachLevel();
        EXPECT_EQ(LinesOf("Probe"), c.lines) << c.value;
        m_app.ExitInstance();
    }
}

// With the value absent, load writes "No" into it, the level is -1, and no log file is ever
// created.
TEST_F(RuntimeTest, AnAbsentValueIsCreatedAsNoAndNothingIsLogged) {
    SetLevelValue(nullptr);
    ASSERT_TRUE(Load(nullptr));
    EXPECT_EQ(OrvLog::instance().level.load(), -1);
    LogEachLevel();
    EXPECT_FALSE(std::filesystem::exists(m_temp.State() / "orvlib.log"));
    RegistryKey key;
    std::string value;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kSettings, KEY_READ));
    EXPECT_TRUE(key.getString("Debug_Orvlib", value));
    EXPECT_EQ(value, "No");
}

// When the settings key itself is missing, load does not create it and the level stays -1.
TEST_F(RuntimeTest, WithoutTheKeyNothingIsCreatedOrLogged) {
    ASSERT_TRUE(Load(nullptr));
    EXPECT_EQ(OrvLog::instance().level.load(), -1);
    RegistryKey key;
    EXPECT_FALSE(key.open(HKEY_LOCAL_MACHINE, kSettings, KEY_READ));
    EXPECT_EQ(key.lastError, 2);
}

// A nested scope keeps the outer context's tag. Once the outer context closes, lines carry
// "OpenContext", and LogInfo given only a format has an empty function field.
TEST_F(RuntimeTest, LineFormatAndContextTags) {
    ASSERT_TRUE(Load("DEBUG"));
    OrvCallContext* outer = OrvCallContext::open("getCurrentDomain");
    ASSERT_NE(outer, nullptr);
    LogDebug("OrvMan::findCurrentDomain", "Entering");
    {
        OrvCallScope nested("findUser"); // nested: keeps the outer tag
        LogDebug("OrvMan::findUser", "Entering");
    }
    LogDebug("OrvMan::findCurrentDomain", "Exiting");
    OrvCallContext::close(outer);
    LogInfo("after close %d", 1); // no function name
    auto lines = LogLines();
    // Only the last four lines are checked, because load writes lines of its own before them.
    ASSERT_GE(lines.size(), 4u);
    std::vector<std::string> tail(lines.end() - 4, lines.end());
    // The virtual clock starts at 08-24-2022 08:08:35:007 and has not moved.
    EXPECT_EQ(tail[0], "08-24-2022 08:08:35:007:DEBUG:" + Tag("getCurrentDomain") +
                           ":OrvMan::findCurrentDomain:Entering");
    EXPECT_EQ(tail[1], "08-24-2022 08:08:35:007:DEBUG:" + Tag("getCurrentDomain") +
                           ":OrvMan::findUser:Entering");
    EXPECT_EQ(tail[2], "08-24-2022 08:08:35:007:DEBUG:" + Tag("getCurrentDomain") +
                           ":OrvMan::findCurrentDomain:Exiting");
    EXPECT_EQ(tail[3], "08-24-2022 08:08:35:007:INFO:OpenContext::after close 1");
    EXPECT_EQ(OrvCallContext::current(), nullptr);
}

TEST_F(RuntimeTest, LoadLogsItsBuildTime) {
    ASSERT_TRUE(Load("INFO"));
    auto lines = LinesOf("COrvlib::InitInstance");
    ASSERT_EQ(lines.size(), 1u);
    std::string prefix = "INFO:COrvlib::InitInstance:orvlib build time: ";
    ASSERT_EQ(lines[0].compare(0, prefix.size(), prefix), 0) << lines[0];
    // Only the length is compared, since the text depends on when the binary was built.
    EXPECT_EQ(lines[0].size() - prefix.size(), std::string(__DATE__ " " __TIME__).size());
}

// An OK status writes nothing. Each record adds Error Key, Location, Details and Error Code in
// hex, so code 115 appears as 0x73. The bare record has an empty key and location, and its message
// goes under Details.
TEST_F(RuntimeTest, LogStatusWritesEveryRecordOnOneLine) {
    ASSERT_TRUE(Load("ERROR"));
    OrvStatus ok;
    LogStatus("Op", ok, u"not written");
    OrvStatus status;
    status.addError(115, "TESK Instance name x is invalid.", "OU=x");
    OrvRecord bare;
    bare.setCode(static_cast<int>(0x80072030));
    bare.setMsg("There is no such object on the server.");
    status.addError(bare);
    LogStatus("OrvTesk::addTeskOU", status, u"Adding failed");
    EXPECT_EQ(LinesOf("OrvTesk::addTeskOU"),
              std::vector<std::string>{
                  "ERROR:OrvTesk::addTeskOU:Adding failed:Error Key:TESK Instance name x is "
                  "invalid.:Location:OU=x:Details:Error Code:0x73:Error Key:Location:Details:There "
                  "is no such object on the server.:Error Code:0x80072030"});
    EXPECT_TRUE(LinesOf("Op").empty());
}

// At INFO, LogTime writes and moves the mark to the current tick. At level 2 it neither writes nor
// moves the mark, so 10 ticks still separate the mark from now.
TEST_F(RuntimeTest, LogTimeMarksOnlyWhenInfoIsOn) {
    ASSERT_TRUE(Load("INFO"));
    unsigned long mark = InitLogTime();
    m_clock->Advance(1234);
    LogTime(mark, "Op", "took %lu ms", GetTickCount() - mark);
    EXPECT_EQ(mark, GetTickCount());
    EXPECT_EQ(LinesOf("Op"), std::vector<std::string>{"INFO:Op:took 1234 ms"});
    OrvLog::instance().level = 2;
    m_clock->Advance(10);
    LogTime(mark, "Op", "not written");
    EXPECT_EQ(GetTickCount() - mark, 10u);
}

// By default the file sits in the state directory, and initialize with a name uses that name
// instead. With an empty name and a planted entry at the default place, the name becomes
// "orvlib.log" relative to the current directory.
TEST_F(RuntimeTest, LogFileCandidatesInOrder) {
    ASSERT_TRUE(Load("DEBUG"));
    OrvLog& log = OrvLog::instance();
    std::string given = (m_temp.Root() / "given.log").string();
    // The private state directory, not the temporary folder other users share.
    EXPECT_EQ(std::string(static_cast<char const*>(log.fileName)),
              (m_temp.State() / "orvlib.log").string());

    log.initialize(OrvString(given.c_str()));
    EXPECT_EQ(std::string(static_cast<char const*>(log.fileName)), given);

    // What is planted at the log's place is never written through: a link is not followed, and
    // a FIFO (which would block every writer until a reader came) is passed over without
    // waiting. The current directory is next.
    auto const planted = m_temp.State() / "orvlib.log";
    auto const victim = m_temp.Root() / "victim";
    std::vector<std::function<void()>> plants = {
        [&] { std::filesystem::create_symlink(victim, planted); },
        [&] { ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0); },
    };
    auto cwd = std::filesystem::current_path();
    for (std::size_t i = 0; i < plants.size(); ++i) {
        std::filesystem::remove(planted);
        plants[i]();
        // The current directory is moved into the test's root, so the fallback file lands there,
        // where it is checked at the end.
        std::filesystem::current_path(m_temp.Root());
        log.initialize(OrvString());
        EXPECT_EQ(std::string(static_cast<char const*>(log.fileName)), "orvlib.log") << i;
        LogError("Probe", "into the current directory");
        std::filesystem::current_path(cwd);
        // Writing through the planted name is refused the same way, without blocking.
        log.fileName = planted.c_str();
        LogError("Probe", "refused");
        EXPECT_FALSE(std::filesystem::exists(victim)) << i;
    }
    log.fileName = given.c_str(); // unload logs too: keep it inside the test's directory
    EXPECT_TRUE(std::filesystem::exists(m_temp.Root() / "orvlib.log"));
}

// Control bytes, C1 controls written as two-byte UTF-8 sequences, and DEL are each written as one
// uppercase \xHH escape of the character's code, so logged text cannot start a forged line.
// Printable UTF-8 and backslashes pass through unchanged.
TEST_F(RuntimeTest, ControlCharactersInLoggedTextAreEscaped) {
    ASSERT_TRUE(Load("DEBUG"));
    struct Case {
        char const* text;
        char const* written;
    } cases[] = {
        {"OU=a\n08-24-2022 08:08:35:007:ERROR:forged",
         "OU=a\\x0A08-24-2022 08:08:35:007:ERROR:forged"},
        {"cr\rtab\tbell\a", "cr\\x0Dtab\\x09bell\\x07"},
        {"esc\x1b]0;title\x07", "esc\\x1B]0;title\\x07"},
        {"csi\xc2\x9b"
         "2J del\x7f",
         "csi\\x9B2J del\\x7F"},
        {"caf\xc3\xa9 DOMAIN\\user", "caf\xc3\xa9 DOMAIN\\user"}, // printable text stays
    };
    for (auto const& c : cases)
        LogError("Probe", "%s", c.text);
    // The function name is escaped the same way as the message.
    LogError("Probe\nERROR", "function names too");
    std::vector<std::string> expected;
    for (auto const& c : cases)
        expected.push_back(std::string("ERROR:Probe:") + c.written);
    EXPECT_EQ(LinesOf("Probe"), expected);
    EXPECT_EQ(LinesOf("Probe\\x0AERROR"),
              std::vector<std::string>{"ERROR:Probe\\x0AERROR:function names too"});
}

// Four threads write 50 lines each, 200 in all. Every line must start with the full prefix, so no
// two writes interleaved within a line.
TEST_F(RuntimeTest, ConcurrentWritersLeaveWholeLines) {
    ASSERT_TRUE(Load("DEBUG"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            OrvCallScope scope("worker");
            for (int i = 0; i < 50; ++i)
                LogDebug("Writer", "thread %d line %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    auto lines = LinesOf("Writer");
    ASSERT_EQ(lines.size(), 200u);
    for (auto const& line : lines)
        EXPECT_EQ(line.rfind("DEBUG:Writer:thread ", 0), 0u) << line;
}

// A 3000-character message must appear untruncated; the trailing "|" marks its end. The last error
// set before logging must survive the call.
TEST_F(RuntimeTest, LongMessagesAreWrittenWhole) {
    ASSERT_TRUE(Load("ERROR"));
    std::string big(3000, 'x');
    SetLastError(1326);
    LogError("Probe", "%s|", big.c_str());
    EXPECT_EQ(GetLastError(), 1326u); // logging keeps the caller's last error
    EXPECT_EQ(LinesOf("Probe"), std::vector<std::string>{"ERROR:Probe:" + big + "|"});
}
