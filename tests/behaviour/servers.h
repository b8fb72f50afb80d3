#pragma once
// The servers the behavioural suite runs on: the embedded directory (always) and a real
// domain controller named by the ORV_TEST_* environment (scripts/test-dc prints it).
#include "platform/ads/environment.h"

#include <memory>
#include <optional>
#include <string>

namespace behaviour {

// A forest the server's domain trusts, with an account of its own there.
struct TrustedForest {
    std::string dns;          // partner.example.test
    std::string netBios;      // PARTNER
    std::u16string admin;     // PARTNER\name
    std::u16string password;  // its password
    std::string user;         // a user of that forest (the demo world's paula)
    std::string userPassword; // her password
};

struct Server {
    std::shared_ptr<dirsvc::Directory> directory;
    ads::JoinRecord join;
    std::string baseDn;      // of the joined domain
    std::u16string admin;    // an account allowed to write anywhere (CORP\name)
    std::u16string password; // its password
    // The trusted forest; the real controller has one only when started with a partner.
    std::optional<TrustedForest> partner;
};

std::optional<Server> EmbeddedServer();
// Null when the environment names no controller. `url` reaches it another way (a relay).
std::optional<Server> SambaServer(std::string const& url = {});

} // namespace behaviour
