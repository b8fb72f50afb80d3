#include "platform/machine/profiles.h"

#include "platform/machine/state_dir.h"
#include "platform/security/sid.h"
#include "platform/win/winerror.h"

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The profiles folder, made when `create`; empty with an error code otherwise. A folder
// that is a link is refused: what it points at is not the machine's.
DWORD ProfilesFolder(bool create, std::string& folder) {
    folder.clear();
    std::string state;
    if (DWORD err = GetStateDirectory(state)) return err;
    std::string path = state + "/profiles";
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return ERROR_ACCESS_DENIED;
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_ACCESS_DENIED;
        if (lstat(path.c_str(), &st) != 0) return ERROR_ACCESS_DENIED;
    }
    if (!S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    folder = path;
    return ERROR_SUCCESS;
}

// The canonical text of the SID, the only form that names a profile.
std::string CanonicalSid(std::u16string const& text) {
    auto sid = sec::Sid::fromString(std::u16string_view(text));
    return sid ? sid->toString() : std::string();
}

} // namespace

std::string LocalProfilePath(std::u16string const& sid) {
    std::string name = CanonicalSid(sid);
    std::string state;
    if (name.empty() || GetStateDirectory(state)) return {};
    return state + "/profiles/" + name;
}

DWORD CreateLocalProfile(std::u16string const& sid, std::string& path) {
    path.clear();
    std::string name = CanonicalSid(sid);
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    std::string folder;
    if (DWORD err = ProfilesFolder(true, folder)) return err;
    path = folder + "/" + name;
    if (mkdir(path.c_str(), 0700) == 0) return ERROR_SUCCESS;
    return errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED;
}

DWORD DeleteLocalProfile(std::u16string const& sid) {
    std::string name = CanonicalSid(sid);
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    std::string folder;
    if (DWORD err = ProfilesFolder(false, folder)) return err;
    fs::path profile = fs::path(folder) / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(profile, ec))) return ERROR_FILE_NOT_FOUND;
    // remove_all removes links themselves and does not descend through them.
    fs::remove_all(profile, ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}
