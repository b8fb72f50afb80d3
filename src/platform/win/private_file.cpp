#include "platform/win/private_file.h"

#include "platform/win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kErrorWriteFault = 29;

DWORD Refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return ERROR_ACCESS_DENIED;
}

// fchmod refuses an O_PATH descriptor; its /proc link reaches the same file.
int ChmodDescriptor(int fd, mode_t mode) {
    if (fchmod(fd, mode) == 0) return 0;
    if (errno != EBADF) return -1;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return chmod(link, mode);
}

// Checks an open file: the user's own, 0600 at most (tightened when looser).
DWORD CheckOpenFile(int fd, std::string const& path, std::string* why) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return Refuse(why, "cannot inspect " + path);
    if (S_ISLNK(st.st_mode)) return Refuse(why, path + " is a symbolic link");
    if (!S_ISREG(st.st_mode)) return Refuse(why, path + " is not a regular file");
    if (st.st_uid != geteuid()) return Refuse(why, path + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ChmodDescriptor(fd, st.st_mode & 0700) != 0)
        return Refuse(why, "cannot make " + path + " private");
    return ERROR_SUCCESS;
}

// Inspects through an O_PATH descriptor: closing any other descriptor of a file drops every
// POSIX lock the process holds on it, SQLite's on a store it already has open included.
// With O_NOFOLLOW a link is opened as itself and refused as one.
DWORD CheckPath(std::string const& path, bool mustExist, std::string* why) {
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT && !mustExist) return ERROR_SUCCESS;
        return Refuse(why, "cannot open " + path);
    }
    DWORD e = CheckOpenFile(fd, path, why);
    close(fd);
    return e;
}

} // namespace

DWORD CheckPrivateDirectory(std::string const& path, std::string* why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Refuse(why, path + " is not a directory");
    if (st.st_uid != geteuid()) return Refuse(why, path + " belongs to another user");
    // Writable by others: anyone could have replaced what it holds, so tightening is too late.
    if ((st.st_mode & 022) != 0) return Refuse(why, path + " is writable by other users");
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), st.st_mode & 0700) != 0)
        return Refuse(why, "cannot make " + path + " private");
    return ERROR_SUCCESS;
}

DWORD PreparePrivateFile(std::string const& path, std::string* why) {
    // Created without opening it (see CheckPath); a link in its place is not followed.
    if (mknod(path.c_str(), S_IFREG | 0600, 0) != 0 && errno != EEXIST)
        return Refuse(why, "cannot create " + path);
    if (DWORD e = CheckPath(path, true, why); e != ERROR_SUCCESS) return e;
    for (char const* companion : {"-wal", "-shm", "-journal"})
        if (DWORD c = CheckPath(path + companion, false, why); c != ERROR_SUCCESS) return c;
    return ERROR_SUCCESS;
}

int OpenPrivateFileForAppend(std::string const& path) {
    // Without O_NONBLOCK a FIFO planted in its place would hang the open until a reader came.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                  0600);
    if (fd < 0) return -1;
    if (CheckOpenFile(fd, path, nullptr) != ERROR_SUCCESS ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

DWORD SyncPath(std::string const& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return ERROR_FILE_NOT_FOUND;
    int rc = fsync(fd);
    close(fd);
    return rc == 0 ? ERROR_SUCCESS : kErrorWriteFault;
}
