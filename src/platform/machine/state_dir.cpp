/*
 * Finds, creates and checks the private directory that holds the machine store, and keeps the
 * in-use marks for stores there. GetStateDirectory takes ORVLIB_HOME, then an absolute
 * XDG_STATE_HOME plus "/orvlib", then the home directory's ".local/state/orvlib". It strips
 * trailing slashes, creates missing components with mode 0700 and requires CheckPrivateDirectory
 * to accept the result.
 */
#include "platform/machine/state_dir.h"

#include "platform/win/private_file.h"
#include "platform/win/winerror.h"

#include <cstdio>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// HOME wins when set and non-empty; otherwise the passwd entry of the real user id; empty when
// neither gives one.
std::string HomeDirectory() {
    if (char const* home = std::getenv("HOME"); home && *home) return home;
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string ChooseStateDirectory() {
    if (char const* home = std::getenv("ORVLIB_HOME"); home && *home) return home;
    // A relative XDG path is invalid and ignored, as the base directory rules require.
    if (char const* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/orvlib";
    std::string home = HomeDirectory();
    if (home.empty()) return {};
    return home + "/.local/state/orvlib";
}

// Makes each prefix ending before a '/' and then the full path, starting past the first character
// so a leading '/' makes nothing: "/s/orvlib" makes "/s" then "/s/orvlib", and an existing
// component is accepted.
DWORD MakeDirectories(std::string const& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    // An existing directory is used only when it is the user's and private.
    std::string why;
    if (DWORD e = CheckPrivateDirectory(path, &why); e != ERROR_SUCCESS) {
        std::fprintf(stderr, "orvlib: state directory refused: %s\n", why.c_str());
        return e;
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD GetStateDirectory(std::string& path) {
    path = ChooseStateDirectory();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    // "/s/orvlib//" becomes "/s/orvlib", while "/" stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return MakeDirectories(path);
}

namespace {
std::string MarkPath(std::string const& dir, std::string const& store) {
    return dir + "/" + store + ".in-use";
}
bool Exists(std::string const& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}
} // namespace

// Either a mark file or the machine keytab file counts, and lstat makes a dangling symlink count
// too.
bool StoreWasInUse(std::string const& dir, std::string const& store) {
    return Exists(MarkPath(dir, store)) || Exists(dir + "/" + kMachineKeytabFile);
}

DWORD MarkStoreInUse(std::string const& dir, std::string const& store) {
    std::string const mark = MarkPath(dir, store);
    if (Exists(mark)) return ERROR_SUCCESS;
    return PreparePrivateFile(mark);
}

// A missing file counts as empty; any other stat failure counts as not empty.
bool IsEmptyFile(std::string const& path) {
    struct stat st {};
    return stat(path.c_str(), &st) != 0 ? errno == ENOENT : st.st_size == 0;
}
