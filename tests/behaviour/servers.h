#pragma once
// The servers the behavioural suite runs on: the embedded directory (always) and a real
// domain controller named by the ORV_TEST_* environment (scripts/test-dc prints it).
#include "platform/ads/environment.h"

#include <memory>
#include <optional>
#include <string>

namespace behaviour {

struct Server {
    std::shared_ptr<dirsvc::Directory> directory;
    ads::JoinRecord join;
    std::string baseDn;      // of the joined domain
    std::u16string admin;    // an account allowed to write anywhere (CORP\name)
    std::u16string password; // its password
};

std::optional<Server> EmbeddedServer();
// Null when the environment names no controller. `url` reaches it another way (a relay).
std::optional<Server> SambaServer(std::string const& url = {});

} // namespace behaviour
