#include "platform/embedded/dsa.h"

#include "platform/embedded/world_builder.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace embedded {

using dirsvc::Result;

int64_t Dsa::now() const {
    if (options_.now) return options_.now();
    auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return since1970 * 10 + 116444736000000000LL;
}

Result Dsa::open(std::string const& path) {
    if (!path.empty()) {
        std::string error;
        if (!store_.open(path, error))
            return Result::error(dirsvc::LdapOther, "cannot open the directory store: " + error);
    }
    if (!store_.world.domains.empty() || options_.emptyWhenFresh) return Result::success();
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
            text = std::regex_replace(text, pw, "$1" + options_.demoPassword);
        }
    }
    auto db = store_.detach();
    Result r = loadWorldText(text);
    if (!r.ok() || !db) return r;
    std::string error;
    if (!store_.attachAndWriteAll(std::move(db), error))
        return Result::error(dirsvc::LdapOther, "cannot write the directory store: " + error);
    return Result::success();
}

Result Dsa::loadWorldText(std::string const& text) {
    return loadWorld(*this, text);
}

std::vector<Controller> Dsa::controllers() const {
    std::shared_lock lock(mutex_);
    return store_.world.controllers;
}

int Dsa::domainIndex(std::string const& dns) const {
    std::shared_lock lock(mutex_);
    return store_.world.domainByDns(dns);
}

std::string Dsa::forestOfDomain(std::string const& dns) const {
    std::shared_lock lock(mutex_);
    int d = store_.world.domainByDns(dns);
    return d < 0 ? std::string()
                 : store_.world.forests[size_t(store_.world.domains[size_t(d)].forest)].rootDns;
}

std::string Dsa::processIdentity() const {
    std::shared_lock lock(mutex_);
    return store_.world.processIdentity;
}

std::string Dsa::joinedDomain() const {
    std::shared_lock lock(mutex_);
    return store_.world.joinedDomain;
}

} // namespace embedded
