#pragma once
// The LDAP-shaped interface between the ADSI stand-in and a directory server. Two servers
// implement it: the embedded Active Directory (the default) and the libldap client to a real
// domain controller. Everything ADSI does on the client side (paths, property cache, result
// code mapping, ranged retrieval, paging loops) is written once above it.
//
// Text travels as UTF-8; binary attributes (objectGUID, objectSid, nTSecurityDescriptor,
// unicodePwd, ...) as raw bytes. Attribute names compare case-insensitively. DNs are returned
// as the server stores them.
//
// Connections are safe to use from several threads at once.
#include "platform/dirsvc/ldap_result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ntlm {
class AccountSource;
}

namespace dirsvc {

// The outcome of one operation: an LdapCode plus the server's diagnostic text, which AD
// fills with its extended error ("00002030: ... problem 1001 (NO_OBJECT), data 0, best
// match of: ...").
struct Result {
    int code = LdapSuccess;
    std::string diagnostic;
    std::string matchedDn;

    bool ok() const { return code == LdapSuccess; }
    static Result success() { return {}; }
    static Result error(int code, std::string diagnostic, std::string matchedDn = {}) {
        return Result{code, std::move(diagnostic), std::move(matchedDn)};
    }
};

struct Attribute {
    std::string name; // as requested or returned, options included ("member;range=0-1499")
    std::vector<std::string> values;
};

struct Entry {
    std::string dn;
    std::vector<Attribute> attributes;

    Attribute const* find(std::string const& name) const; // case-insensitive, exact options
};

enum class Scope { Base = 0, OneLevel = 1, Subtree = 2 };

// Security descriptor parts (SD flags control, 1.2.840.113556.1.4.801).
constexpr uint32_t kSdOwner = 0x1, kSdGroup = 0x2, kSdDacl = 0x4, kSdSacl = 0x8;

struct SortKey {
    std::string attribute;
    bool reverse = false;
};

struct SearchRequest {
    // A DN, "<GUID=...>" / "<SID=...>" (extended DN forms), or "" for the rootDSE.
    std::string base;
    Scope scope = Scope::Subtree;
    std::string filter = "(objectClass=*)"; // RFC 4515
    std::vector<std::string> attributes;    // empty: all user attributes
    bool typesOnly = false;
    int sizeLimit = 0;        // entries; 0 = server default
    int timeLimitSeconds = 0; // 0 = none
    // Paged results control (1.2.840.113556.1.4.319): pageSize 0 = not paged.
    int pageSize = 0;
    std::string cookie;
    std::optional<SortKey> sort;     // server-side sort (1.2.840.113556.1.4.473)
    std::optional<uint32_t> sdFlags; // which parts of nTSecurityDescriptor to return
    bool extendedDn = false;         // 1.2.840.113556.1.4.529: DNs with <GUID=..>;<SID=..>;
};

struct SearchResult {
    std::vector<Entry> entries;
    std::vector<std::string> referrals;
    std::string cookie; // paged search: empty when the last page has been returned
};

enum class ModOp { Add = 0, Delete = 1, Replace = 2 };

struct Modification {
    ModOp op = ModOp::Replace;
    std::string attribute;
    std::vector<std::string> values; // Delete with no values removes the attribute
};

struct AddRequest {
    std::string dn;
    std::vector<Attribute> attributes;
};

struct ModifyRequest {
    std::string dn; // also "<GUID=...>" / "<SID=...>"
    std::vector<Modification> mods;
    bool permissive = false;         // 1.2.840.113556.1.4.1413
    std::optional<uint32_t> sdFlags; // which parts of a written nTSecurityDescriptor count
};

struct DeleteRequest {
    std::string dn;
    bool treeDelete = false; // 1.2.840.113556.1.4.805
};

// One bound connection to one server (a domain controller, or its global catalog port).
class Connection {
public:
    virtual ~Connection() = default;
    virtual Result search(SearchRequest const& request, SearchResult& out) = 0;
    virtual Result add(AddRequest const& request) = 0;
    virtual Result modify(ModifyRequest const& request) = 0;
    virtual Result remove(DeleteRequest const& request) = 0;
    // The host name of the controller that answers on this connection.
    virtual std::string serverHost() const = 0;
};

// Who a bind is made as. The process identity is the machine's joined account (its
// credentials are kept by the machine store and never pass through here).
struct Credentials {
    enum class Kind { ProcessIdentity, Simple };
    Kind kind = Kind::ProcessIdentity;
    std::string user; // DN, user@domain, DOMAIN\account, or a bare account of the domain
    std::string password;

    ~Credentials(); // wipes the password
};

// Where to connect: a controller's host name, a domain's DNS name (any reachable controller
// of it), or empty (a controller of the domain the machine is joined to).
struct Endpoint {
    std::string host;
    bool globalCatalog = false; // the forest-wide view on the GC port
    bool serverBind = false;    // `host` names a controller; do not treat it as a domain
};

struct DomainControllerInfo {
    std::string hostName; // dc1.corp.example.test
    std::string domainDns;
    std::string forestDns;
    bool reachable = true;
    bool globalCatalog = false;
    std::string site; // empty: not known
};

// Every directory server this machine can reach.
class Directory {
public:
    virtual ~Directory() = default;
    // Opens (or reuses) a connection bound as `who`. Binds are authenticated: a wrong
    // password answers LdapInvalidCredentials with AD's "data 52e" diagnostic.
    virtual Result connect(Endpoint const& where, Credentials const& who,
                           std::shared_ptr<Connection>& out) = 0;
    // The controllers of a domain (DNS name, case-insensitive), reachable or not.
    virtual Result domainControllers(std::string const& domainDns,
                                     std::vector<DomainControllerInfo>& out) = 0;

    // Capabilities beyond LDAP, asked for by name; a wrapper forwards each to what it wraps.
    // Checks NTLM responses against the hashes it holds (a server that keeps them); null when
    // it cannot. Lives as long as the directory.
    virtual ntlm::AccountSource* ntlmAccountSource() { return nullptr; }
};

} // namespace dirsvc
