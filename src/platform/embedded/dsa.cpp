/*
 * Opens the Dsa's store, supplies its clock and implements the holds that order access to the
 * Store. A writer takes writers_, waits for the store file's lock without blocking readers, then
 * takes mutex_ exclusively and catches up with what others committed. A reader takes a file
 * snapshot and mutex_ shared, switching to exclusive when memory must be refreshed to that
 * snapshot. The world accessors each take a ReadHold and return copies, so nothing they return
 * points into the store.
 */
#include "platform/embedded/dsa.h"

#include "platform/embedded/world_builder.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace embedded {

using dirsvc::Result;

// A configured clock wins; otherwise microseconds since 1970 times 10 are 100-ns ticks, and the
// constant shifts them to the FILETIME epoch.
int64_t Dsa::now() const {
    if (options_.now) return options_.now();
    auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return since1970 * 10 + 116444736000000000LL;
}

// `writer_` is built first from `writers_`, so one writer at a time waits on the file lock while
// `mutex_` stays free for readers.
Dsa::WriteHold::WriteHold(Dsa& dsa) : writer_(dsa.writers_), store_(dsa.store_) {
    std::string error;
    if (store_.lockFile(error)) {
        lock_ = std::unique_lock(dsa.mutex_);
        if (store_.catchUpToWrite(error)) {
            reading_.emplace(store_, true);
            return;
        }
    }
    // Reached when the file lock or the catch-up fails; ok() is then false.
    failure_ = Result::error(dirsvc::LdapBusy, "cannot write the directory store: " + error);
}

Dsa::WriteHold::~WriteHold() {
    // The write's reads end before the store's write does, and `lock_` and `writer_` are released
    // only after both, as members destroyed after the body.
    reading_.reset();
    store_.endWrite();
}

Result Dsa::WriteHold::checked(Result r) const {
    // Without reads, or when they all succeeded, the operation's own answer stands.
    if (!reading_ || reading_->ok()) return r;
    return Result::error(dirsvc::LdapBusy, reading_->error());
}

Dsa::ReadHold::ReadHold(Dsa& dsa) : reading_(dsa.store_) {
    Store& store = dsa.store_;
    int64_t rev = 0;
    // the snapshot is taken before the lock: it may wait on the disk
    while (store.persistent() && reading_.begin(rev)) {
        shared_ = std::shared_lock(dsa.mutex_);
        // Memory already holds this revision: readers share it.
        if (store.current(rev)) return;
        // Memory is behind the snapshot: it is reloaded under the exclusive lock, and the hold
        // stays exclusive so no other reader sees it mid-refresh.
        if (!store.newerThan(rev)) {
            shared_.unlock();
            exclusive_ = std::unique_lock(dsa.mutex_);
            std::string error;
            // The failure is kept in the reading, so ok() turns false and failure() reports it.
            if (!store.refresh(reading_, error))
                reading_.fail("cannot read the directory store: " + error);
            return;
        }
        // a write of this process committed after the snapshot began: take a newer one
        shared_.unlock();
        reading_.end();
    }
    shared_ = std::shared_lock(dsa.mutex_);
}

Result Dsa::ReadHold::failure() const {
    return Result::error(dirsvc::LdapBusy, reading_.error());
}

Result Dsa::open(std::string const& path) {
    if (!path.empty()) {
        std::string error;
        if (!store_.open(path, error))
            return Result::error(dirsvc::LdapOther, "cannot open the directory store: " + error);
        store_.setCacheLimit(options_.cachedObjects);
    }
    // An existing world, or a store asked to stay empty, needs nothing more.
    if (!store_.world.domains.empty() || options_.emptyWhenFresh) return Result::success();
    // A store that should already hold a world but has none is reported, not rebuilt.
    if (options_.freshIsDamage)
        return Result::error(dirsvc::LdapOther, "the directory store " + path +
                                                    " holds no world, but was in use: damaged");
    std::string text;
    if (!options_.worldFile.empty()) {
        std::ifstream in(options_.worldFile);
        if (!in) return Result::error(dirsvc::LdapOther, "cannot read " + options_.worldFile);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    } else {
        text = demoWorld();
        if (!options_.demoPassword.empty()) {
            // the demo's own passwords are a default, replaced by the setting
            static std::regex const pw(R"(((?:^|\n)password: |admin-password=)[^\s]+)");
            // "$1" keeps the matched prefix and replaces only the value, e.g. "admin-password=abc"
            // becomes "admin-password=" followed by the setting.
            text = std::regex_replace(text, pw, "$1" + options_.demoPassword);
        }
    }
    // another process opening the fresh file at once builds the world, or finds it built
    std::string error;
    // Checked again under the file's write lock: another process may have built the world since
    // the first look.
    if (!store_.lockFile(error) || !store_.catchUpToWrite(error))
        return Result::error(dirsvc::LdapOther, "cannot open the directory store: " + error);
    if (!store_.world.domains.empty()) {
        store_.endWrite();
        return Result::success();
    }
    // The world is built in memory with the database detached, then written out whole. For a
    // memory store `db` is empty and the loader's result is the answer.
    auto db = store_.detach();
    Result r = loadWorldText(text);
    if (!r.ok() || !db) return r;
    if (!store_.attachAndWriteAll(std::move(db), error))
        return Result::error(dirsvc::LdapOther, "cannot write the directory store: " + error);
    return Result::success();
}

Result Dsa::loadWorldText(std::string const& text) {
    return loadWorld(*this, text);
}

std::vector<Controller> Dsa::controllers() {
    auto lock = readHold();
    return store_.world.controllers;
}

int Dsa::domainIndex(std::string const& dns) {
    auto lock = readHold();
    return store_.world.domainByDns(dns);
}

std::string Dsa::forestOfDomain(std::string const& dns) {
    auto lock = readHold();
    int d = store_.world.domainByDns(dns);
    // An unknown domain yields an empty forest name.
    return d < 0 ? std::string()
                 : store_.world.forests[size_t(store_.world.domains[size_t(d)].forest)].rootDns;
}

std::string Dsa::processIdentity() {
    auto lock = readHold();
    return store_.world.processIdentity;
}

std::string Dsa::joinedDomain() {
    auto lock = readHold();
    return store_.world.joinedDomain;
}

} // namespace embedded
