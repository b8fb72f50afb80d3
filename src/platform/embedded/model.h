#pragma once
// The world the embedded directory holds: forests, domains, naming contexts, controllers,
// and the objects with their attributes.
#include "platform/embedded/attributes.h"
#include "platform/embedded/interned.h"
#include "platform/embedded/schema.h"
#include "platform/win/ascii.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace embedded {

using ObjId = int64_t;

inline constexpr std::string_view kDescriptorAttr = "nTSecurityDescriptor";

struct Object {
    ObjId id = 0;
    ObjId parent = 0; // 0 for a naming context head with no parent in the world
    std::string dn;   // as created
    std::string key;  // case-folded DN
    int nc = -1;      // index into World::ncs
    ClassDef const* cls = nullptr;
    // stored attributes; never member, never constructed ones, never the descriptor
    AttrMap attrs;
    // nTSecurityDescriptor: one value shared by every object with the same bytes
    std::shared_ptr<std::string const> descriptor;
    std::vector<ObjId> members; // the forward links of `member`, in the order added
    // uSNChanged: the number of the commit that last wrote the object. A file keeps it as the
    // row's revision, so every build that writes the row keeps it true.
    int64_t usnChanged = 0;

    std::string const* first(std::string_view name) const {
        return AsciiIEquals(name, kDescriptorAttr) ? descriptor.get() : attrs.first(name);
    }
    void setDescriptor(std::string_view bytes) { descriptor = shareDescriptor(bytes); }
    int64_t integer(std::string_view name, int64_t fallback = 0) const;
    bool isA(std::string_view className) const;
};

struct NamingContext {
    enum class Kind { Domain, Configuration };
    Kind kind = Kind::Domain;
    std::string dn, key;
    int domain = -1; // for Domain
    int forest = -1;
};

struct Domain {
    std::string dns, netbios;
    std::string sid; // binary
    int forest = -1;
    int nc = -1;
    uint32_t nextRid = 1100;
    int functionalLevel = 7;
};

struct Forest {
    std::string rootDns;
    int configNc = -1;
};

struct Controller {
    std::string hostName;
    std::string domainDns;
    bool reachable = true;
    bool globalCatalog = false;
};

struct World {
    std::vector<Forest> forests;
    std::vector<Domain> domains;
    std::vector<NamingContext> ncs;
    std::vector<Controller> controllers;
    std::string processIdentity; // the account "process identity" binds act as
    std::string joinedDomain;    // DNS name of the domain this machine is joined to

    int domainByDns(std::string_view dns) const;
    int domainByNetbios(std::string_view netbios) const;
    int domainBySid(std::string_view sid) const;
    std::string forestDn(int forest) const;
};

} // namespace embedded
