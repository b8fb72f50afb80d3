// The state directory and every store in it are the user's alone: NT hashes and sealed
// secrets log on as well as passwords do.
#include "platform/embedded/embedded.h"
#include "platform/machine/machine_db.h"
#include "platform/machine/state_dir.h"
#include "platform/win/private_file.h"
#include "platform/win/winerror.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Owner given by chown to the files and directories in AnotherUsersFilesAreRefused, so that they
// belong to a different user; only root may do that.
constexpr uid_t kNobody = 65534;

// Uses lstat, so a symbolic link reports its own mode rather than its target's; the mask keeps
// setuid, setgid and sticky bits (01777 stays 01777), and a path that cannot be read gives 0.
mode_t ModeOf(std::filesystem::path const& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file of the state directory, the stores' -wal and -shm included.
void ExpectAllPrivate(std::filesystem::path const& dir) {
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // Any group or other bit fails the check: 0640 & 077 is 040.
        EXPECT_EQ(ModeOf(entry.path()) & 077, 0u) << entry.path();
    }
    // Keeps an empty directory from passing with no files checked.
    EXPECT_GT(files, 0);
}

TEST(PrivateFiles, DirectoriesAreTightenedOrRefused) {
    TempState temp;
    // Each case gives the mode set, the result expected and the mode expected afterwards: extra
    // group or other read and execute bits are tightened to 0700, while any group or other write
    // bit is refused and left as it was.
    struct Case {
        mode_t mode;
        DWORD result;
        mode_t after;
    } const cases[] = {
        {0700, ERROR_SUCCESS, 0700},         {0755, ERROR_SUCCESS, 0700},
        {0750, ERROR_SUCCESS, 0700},         {0777, ERROR_ACCESS_DENIED, 0777},
        {01777, ERROR_ACCESS_DENIED, 01777}, {0720, ERROR_ACCESS_DENIED, 0720},
    };
    for (Case const& c : cases) {
        // The name uses the mode in decimal: 0755 gives "d493".
        auto dir = temp.Root() / ("d" + std::to_string(c.mode));
        std::filesystem::create_directory(dir);
        ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
        std::string why;
        EXPECT_EQ(CheckPrivateDirectory(dir, &why), c.result) << std::oct << c.mode;
        EXPECT_EQ(ModeOf(dir), c.after) << std::oct << c.mode;
        // why is filled exactly when the directory is refused.
        EXPECT_EQ(why.empty(), c.result == ERROR_SUCCESS) << why;
    }
    // The state directory itself: an existing one is checked, not taken as it is.
    auto loose = temp.Root() / "loose";
    std::filesystem::create_directory(loose);
    // With ORVLIB_HOME pointing at a world-writable directory, GetStateDirectory refuses it.
    chmod(loose.c_str(), 0777);
    setenv("ORVLIB_HOME", loose.c_str(), 1);
    std::string path;
    EXPECT_EQ(GetStateDirectory(path), ERROR_ACCESS_DENIED);
    // Once loosened only to 0755, the same directory is accepted and tightened to 0700.
    chmod(loose.c_str(), 0755);
    EXPECT_EQ(GetStateDirectory(path), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(loose), 0700u);
}

TEST(PrivateFiles, FilesAreCreatedPrivateAndLooseOnesTightened) {
    TempState temp;
    auto fresh = temp.Root() / "fresh.db";
    ASSERT_EQ(PreparePrivateFile(fresh), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(fresh), 0600u);

    auto loose = temp.Root() / "loose.db";
    // The store and both companions start out readable by group and other.
    for (char const* name : {"loose.db", "loose.db-wal", "loose.db-shm"}) {
        std::ofstream(temp.Root() / name) << "x";
        chmod((temp.Root() / name).c_str(), 0644);
    }
    // Preparing the store alone also tightens its -wal and -shm companions.
    ASSERT_EQ(PreparePrivateFile(loose), ERROR_SUCCESS);
    for (char const* name : {"loose.db", "loose.db-wal", "loose.db-shm"})
        EXPECT_EQ(ModeOf(temp.Root() / name), 0600u) << name;

    // Never through a link: the target is not touched.
    auto target = temp.Root() / "target";
    std::ofstream(target) << "x";
    chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, temp.Root() / "link.db");
    EXPECT_EQ(PreparePrivateFile(temp.Root() / "link.db"), ERROR_ACCESS_DENIED);
    // Opening for append refuses the link as well, returning -1 rather than a descriptor.
    EXPECT_EQ(OpenPrivateFileForAppend(temp.Root() / "link.db"), -1);
    EXPECT_EQ(ModeOf(target), 0644u);

    // A log file that does not yet exist is created with owner-only permissions.
    int fd = OpenPrivateFileForAppend(temp.Root() / "orvlib.log");
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ModeOf(temp.Root() / "orvlib.log"), 0600u);
}

// Whether another process sees this one's write lock on the first byte of `path`: POSIX locks
// are per process, so only a child can ask.
bool LockedByThisProcess(std::filesystem::path const& path) {
    // Taken before fork, because in the child getpid returns the child's own pid and the lock's
    // owner is the parent.
    pid_t const self = getpid();
    pid_t child = fork();
    if (child == 0) {
        // F_GETLK reports only a lock that would conflict, and a process's own locks never
        // conflict with it, so the probe must run in another process.
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_len = 1;
        bool held = fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK &&
                    probe.l_pid == self;
        // _exit ends the child without running the test framework's exit handlers.
        _exit(held ? 0 : 1);
    }
    int status = 0;
    // A failed fork (child is -1) or a child that did not exit normally counts as not locked.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A store this process already has open (SQLite holds POSIX locks on it and on its -shm) keeps
// those locks through the check, whether or not the check had to tighten the file.
TEST(PrivateFiles, CheckingAnOpenStoreKeepsTheProcesssLocks) {
    TempState temp;
    // Covers a file already at 0600 and one at 0644 that the check must tighten.
    for (mode_t mode : {0600, 0644}) {
        auto store = temp.Root() / ("open" + std::to_string(mode) + ".db");
        std::vector<int> held;
        for (auto const& file : {store, std::filesystem::path(store.string() + "-shm")}) {
            std::ofstream(file) << "x";
            ASSERT_EQ(chmod(file.c_str(), mode), 0);
            int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            // The lock stays held through fd until the loop closes it; closing any other
            // descriptor of the same file would drop it, since POSIX locks belong to the process.
            ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
            held.push_back(fd);
        }
        ASSERT_EQ(PreparePrivateFile(store), ERROR_SUCCESS) << std::oct << mode;
        EXPECT_TRUE(LockedByThisProcess(store)) << std::oct << mode;
        EXPECT_TRUE(LockedByThisProcess(store.string() + "-shm")) << std::oct << mode;
        EXPECT_EQ(ModeOf(store), 0600u);
        EXPECT_EQ(ModeOf(store.string() + "-shm"), 0600u);
        for (int fd : held)
            close(fd);
    }
}

// What is not a private regular file of the user's is refused and left as it is.
TEST(PrivateFiles, WhatIsNotAPlainFileIsRefused) {
    TempState temp;
    auto target = temp.Root() / "target";
    std::ofstream(target) << "x";
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    // A link to a real file, a dangling link, a directory, a FIFO, and a -wal companion that is a
    // link.
    std::filesystem::create_symlink(target, temp.Root() / "link.db");
    std::filesystem::create_symlink(temp.Root() / "absent", temp.Root() / "dangling.db");
    std::filesystem::create_directory(temp.Root() / "dir.db");
    ASSERT_EQ(mkfifo((temp.Root() / "fifo.db").c_str(), 0644), 0);
    std::filesystem::create_symlink(target, temp.Root() / "store.db-wal");
    // store.db itself does not exist; it is refused because its -wal companion is a link.
    for (char const* name : {"link.db", "dangling.db", "dir.db", "fifo.db", "store.db"}) {
        std::string why;
        EXPECT_EQ(PreparePrivateFile(temp.Root() / name, &why), ERROR_ACCESS_DENIED) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    EXPECT_EQ(ModeOf(target), 0644u);
    // The dangling link's target must not be created by the check.
    EXPECT_FALSE(std::filesystem::exists(temp.Root() / "absent"));
    EXPECT_EQ(ModeOf(temp.Root() / "fifo.db"), 0644u);
}

TEST(PrivateFiles, AnotherUsersFilesAreRefused) {
    // Only root can give a file to another user.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    TempState temp;
    auto planted = temp.Root() / "planted.log";
    std::ofstream(planted) << "x";
    ASSERT_EQ(chown(planted.c_str(), kNobody, kNobody), 0);
    // Root, who could write the file anyway, still gets neither a descriptor nor a success.
    EXPECT_EQ(OpenPrivateFileForAppend(planted), -1);
    EXPECT_EQ(PreparePrivateFile(planted), ERROR_ACCESS_DENIED);
    auto theirs = temp.Root() / "theirs";
    std::filesystem::create_directory(theirs);
    // The mode alone would pass; the directory is refused because of its owner.
    chmod(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(CheckPrivateDirectory(theirs), ERROR_ACCESS_DENIED);
}

TEST(PrivateFiles, TheStoresAndTheirCompanionsArePrivate) {
    TempState temp;
    DWORD err = 0;
    auto machine = MachineDb::Current(err);
    ASSERT_TRUE(machine) << err;
    std::string error;
    // Opening both stores creates their files in the state directory, which are then checked.
    auto directory = OpenEmbeddedDirectory((temp.State() / "directory.db").string(), {}, &error);
    ASSERT_TRUE(directory) << error;
    ExpectAllPrivate(temp.State());
    // The -wal file exists, so the check above covered a companion and not only the main stores.
    EXPECT_TRUE(std::filesystem::exists(temp.State() / "directory.db-wal"));
}

} // namespace
