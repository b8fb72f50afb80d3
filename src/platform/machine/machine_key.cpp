/*
 * Loads the state directory's 32-byte machine key, creating it when it is absent. LoadMachineKey
 * calls ReadKey, and only on file-not-found does it call CreateKey and then read again. So on
 * success the bytes returned are those in the file, whichever process wrote them.
 */
#include "platform/machine/machine_key.h"

#include "platform/win/winerror.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops over short reads and retries after a signal; reaching end of file before n bytes counts as
// a failure.
bool ReadAll(int fd, BYTE* p, std::size_t n) {
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, BYTE const* p, std::size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

DWORD ReadKey(std::string const& path, MachineKey& key) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing file leads to creation; any other open failure, including a link refused by
    // O_NOFOLLOW, is access denied.
    if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    struct stat st {};
    // A key file is accepted only as a regular file of exactly 32 bytes.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_size == static_cast<off_t>(key.size()) && ReadAll(fd, key.data(), key.size());
    close(fd);
    // A damaged key is never replaced: that would lose every secret sealed with it.
    return ok ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// Writes a new key under a temporary name and links it into place, so no reader ever sees a
// partial key and only one of several racing processes wins.
DWORD CreateKey(std::string const& dir, std::string const& path) {
    MachineKey fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return ERROR_INVALID_DATA;
    std::string temp = dir + "/.machine.key.XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        OPENSSL_cleanse(fresh.data(), fresh.size());
        return ERROR_ACCESS_DENIED;
    }
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, fresh.data(), fresh.size()) && fsync(fd) == 0;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    close(fd);
    DWORD err = ERROR_SUCCESS;
    // EEXIST from link means another process linked its key first. That counts as success, and the
    // caller then reads the winner's key.
    if (!ok)
        err = ERROR_ACCESS_DENIED;
    else if (link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        err = ERROR_ACCESS_DENIED;
    // The temporary name is removed on every path; once linked, the key stays under machine.key.
    unlink(temp.c_str());
    return err;
}

} // namespace

DWORD LoadMachineKey(std::string const& stateDirectory, MachineKey& key) {
    std::string path = stateDirectory + "/machine.key";
    DWORD err = ReadKey(path, key);
    if (err != ERROR_FILE_NOT_FOUND) return err;
    err = CreateKey(stateDirectory, path);
    return err ? err : ReadKey(path, key);
}
