#include "platform/wiring/join_commit.h"

#include "platform/machine/machine_db.h"
#include "platform/win/private_file.h"
#include "platform/win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace wiring {

namespace {

constexpr DWORD kErrorWriteFault = 29;

std::string DirectoryOf(std::string const& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool RemoveFile(std::string const& path) {
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

// Files put in place, each one's former content kept aside under a second name until the
// step is done, so that it can be put back.
class Swaps {
public:
    bool put(JoinFile const& file, std::string& why) {
        std::string const aside = Aside(file.target);
        RemoveFile(aside); // a leftover of an interrupted join
        bool had = link(file.target.c_str(), aside.c_str()) == 0;
        if (!had && errno != ENOENT) {
            why = "cannot keep " + file.target + ": " + std::strerror(errno);
            return false;
        }
        bool moved = file.staged.empty()
                         ? RemoveFile(file.target)
                         : std::rename(file.staged.c_str(), file.target.c_str()) == 0;
        if (!moved) {
            why = "cannot replace " + file.target + ": " + std::strerror(errno);
            if (had) RemoveFile(aside);
            return false;
        }
        m_done.push_back({file.target, had});
        return true;
    }
    void undo() {
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
            if (it->had)
                std::rename(Aside(it->target).c_str(), it->target.c_str());
            else
                RemoveFile(it->target);
        }
        m_done.clear();
    }
    void finish() {
        for (Done const& d : m_done) {
            if (d.had) RemoveFile(Aside(d.target));
            SyncPath(DirectoryOf(d.target)); // the new names last
        }
        m_done.clear();
    }

private:
    static std::string Aside(std::string const& target) { return target + ".former"; }
    struct Done {
        std::string target;
        bool had;
    };
    std::vector<Done> m_done;
};

} // namespace

DWORD CommitJoin(std::vector<JoinFile> const& files, JoinRecordData const& record,
                 std::string& message) {
    // The store is opened before the keytab is put in place: a state with a keytab but no
    // store reads as damage.
    DWORD error = ERROR_SUCCESS;
    if (!MachineDb::Current(error)) {
        message = "cannot open the machine store";
        return error;
    }
    Swaps swaps;
    for (JoinFile const& file : files) {
        if (!swaps.put(file, message)) {
            error = kErrorWriteFault;
            break;
        }
    }
    if (error == ERROR_SUCCESS && (error = WriteJoinRecord(record)) != ERROR_SUCCESS)
        message = "cannot write the join record";
    if (error != ERROR_SUCCESS) {
        swaps.undo();
        for (JoinFile const& file : files)
            if (!file.staged.empty()) RemoveFile(file.staged);
        return error;
    }
    swaps.finish();
    return ERROR_SUCCESS;
}

} // namespace wiring
