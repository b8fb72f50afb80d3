#pragma once
// Builds a world: forests, domains with their standard containers, accounts and groups,
// controllers, trusts, and entries given as LDIF. Used by the fixture loader and the demo.
#include "platform/embedded/dsa.h"

namespace embedded {

class WorldBuilder {
public:
    explicit WorldBuilder(Dsa& dsa) : dsa_(dsa) {}

    dirsvc::Result forest(std::string const& rootDns);
    // A domain of the last forest: the forest root first, children after their parents.
    dirsvc::Result domain(std::string const& dns, std::string const& netbios,
                          std::string const& sidText, bool mixed, int level,
                          std::string const& administratorPassword);
    dirsvc::Result controller(std::string const& host, std::string const& domainDns, bool reachable,
                              bool gc);
    // direction 1 inbound, 2 outbound, 3 both; type 1 downlevel, 2 uplevel.
    dirsvc::Result trust(std::string const& fromDns, std::string const& toDns, int direction,
                         int type, int attributes);
    dirsvc::Result upnSuffix(std::string const& forestDns, std::string const& suffix);
    dirsvc::Result machine(std::string const& name, std::string const& domainDns);
    dirsvc::Result processIdentity(std::string const& account);
    // One entry; `password` (clear text from the fixture) is hashed, never stored.
    dirsvc::Result entry(std::string const& dn, std::vector<dirsvc::Attribute> attrs,
                         std::string const& password);
    dirsvc::Result addMember(std::string const& group, std::string const& member);

private:
    dirsvc::Result head(std::string const& dn, std::string const& cls, int nc,
                        std::vector<dirsvc::Attribute> attrs);
    Session systemSession(int domain) const;
    int domainOfDn(std::string const& dn) const;
    Dsa& dsa_;
    int forest_ = -1;
};

// The fixture format: header lines, then "---", then LDIF. See tests/worlds/README.
dirsvc::Result loadWorld(Dsa& dsa, std::string const& text);
std::string const& demoWorld();

} // namespace embedded
