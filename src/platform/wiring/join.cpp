/*
 * Joins the machine to a domain whose controller answers over LDAP, and leaves it again.
 * JoinDomain first checks its arguments and the computer name. It binds with the given account and
 * confirms that the controller serves the requested domain. Then it creates or takes over the
 * computer account with a fresh password. The keytab and any CA copy are written under staged
 * names and handed with the join record to CommitJoin, which puts them in place together; a
 * failure after the account set-up calls RemoveCreatedAccount. LeaveDomain clears the record
 * before removing the keytab.
 */
#include "platform/wiring/join.h"

#include "platform/ads/dnutil.h"
#include "platform/dirsvc/open.h"
#include "platform/machine/state_dir.h"
#include "platform/sspi/machine_keytab.h"
#include "platform/win/ascii.h"
#include "platform/win/private_file.h"
#include "platform/wiring/computer_account.h"
#include "platform/wiring/join_commit.h"
#include "platform/wiring/join_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Win32 codes returned to callers; directory and file failures below are mapped onto these.
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorLogonFailure = 1326;
constexpr int kErrorNoSuchDomain = 1355;
constexpr int kErrorUserExists = 1316;
constexpr int kErrorWriteFault = 29;

// Stores the text and returns the code, so every exit, success (0) included, leaves a description
// in `message`.
int Fail(int code, std::string const& text, std::string& message) {
    message = text;
    return code;
}

// Reads the whole file in 4096-byte chunks; a file that cannot be opened gives an empty string,
// which the PEM checks then refuse.
std::string ReadFile(std::string const& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The copy is flushed, to be renamed into place.
bool CopyCa(std::string const& from, std::string const& to) {
    // The marker is looked for again in the bytes actually copied, not trusted from JoinDomain's
    // earlier check.
    std::string pem = ReadFile(from);
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return false;
    FILE* f = std::fopen(to.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(pem.data(), 1, pem.size(), f) == pem.size();
    // Success needs the full write, the close and the flush of `to` all to succeed; fclose runs
    // even after a short write, so the handle is never leaked.
    return std::fclose(f) == 0 && ok && SyncPath(to) == 0;
}

// The name of a file written for the join, until the join commits it.
std::string Staged(std::string const& target) {
    // A target /s/x is staged as /s/x.joining, beside it on the same file system so the commit can
    // rename it into place.
    return target + ".joining";
}

// The naming context of the domain the controller serves, which must be `domain`'s.
dirsvc::Result DomainDn(dirsvc::Connection& c, std::string const& domain, std::string& dn) {
    // A base-scope search reads the root entry's defaultNamingContext; no entry or no value leaves
    // `dn` empty, which still goes through the comparison below.
    dirsvc::SearchRequest root;
    root.scope = dirsvc::Scope::Base;
    root.attributes = {"defaultNamingContext"};
    dirsvc::SearchResult out;
    dirsvc::Result r = c.search(root, out);
    if (!r.ok()) return r;
    dirsvc::Attribute const* a =
        out.entries.empty() ? nullptr : out.entries[0].find("defaultNamingContext");
    dn = a && !a->values.empty() ? a->values.front() : std::string();
    // Compared ignoring ASCII case; a mismatch comes back as LdapNoSuchObject, which JoinDomain
    // reports as kErrorNoSuchDomain.
    if (!AsciiIEquals(ads::DnsNameOfDn(dn), domain))
        return dirsvc::Result::error(dirsvc::LdapNoSuchObject, "the controller serves " +
                                                                   ads::DnsNameOfDn(dn) + ", not " +
                                                                   domain);
    return r;
}

} // namespace

namespace wiring {

int JoinDomain(char const* url, char const* domain, char const* account, char const* password,
               char const* caCertFile, JoinOptions const& options, std::string& message) {
    // The password may be empty but not null; domain and account must be non-empty.
    if (!url || !domain || !account || !password || !*domain || !*account)
        return Fail(kErrorInvalidParameter, "url, domain, account and password are required",
                    message);
    std::string u = url;
    if (u.rfind("ldap://", 0) != 0 && u.rfind("ldaps://", 0) != 0)
        return Fail(kErrorInvalidParameter, "the URL must be ldap://host or ldaps://host", message);
    std::string computer =
        options.computerName.empty() ? DefaultComputerName() : options.computerName;
    if (!IsComputerName(computer))
        return Fail(kErrorInvalidParameter,
                    "not a computer name (1 to 15 letters, digits and hyphens): " + computer,
                    message);
    // Upper-cased after validation, so the keys, the account and the record all carry one
    // spelling.
    computer = AsciiUpperCopy(computer);
    std::string state;
    if (GetStateDirectory(state) != 0)
        return Fail(kErrorWriteFault, "cannot open the state directory", message);

    dirsvc::DirectoryLocation where;
    where.url = u;
    where.domainDns = domain;
    where.caCertFile = caCertFile ? caCertFile : "";
    where.machineUser = account;
    where.machinePassword = password;
    std::string error;
    auto directory = dirsvc::OpenDirectory(where, &error);
    if (!directory) return Fail(kErrorInvalidParameter, error, message);
    // Prove the account can bind before anything is written.
    std::shared_ptr<dirsvc::Connection> connection;
    dirsvc::Result bound = directory->connect({}, dirsvc::Credentials{}, connection);
    // Wrong credentials map to kErrorLogonFailure; any other bind failure reads as
    // kErrorNoSuchDomain.
    if (!bound.ok())
        return Fail(bound.code == dirsvc::LdapInvalidCredentials ? kErrorLogonFailure
                                                                 : kErrorNoSuchDomain,
                    "cannot bind at " + u + ": " + bound.diagnostic, message);
    std::string domainDn;
    if (dirsvc::Result r = DomainDn(*connection, domain, domainDn); !r.ok())
        return Fail(kErrorNoSuchDomain, r.diagnostic, message);
    // The CA file is checked after the controller answered but before the computer account is
    // touched, so a bad file leaves nothing to undo.
    if (caCertFile && *caCertFile &&
        ReadFile(caCertFile).find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return Fail(kErrorInvalidParameter, "not a PEM certificate file: " + where.caCertFile,
                    message);

    krb::MachineKeys keys;
    keys.computerName = computer;
    keys.domainDns = domain;
    // The same fresh password goes to the account set-up and into the keytab keys, so the two
    // agree.
    keys.password = NewMachinePassword(computer);
    ComputerAccount machine;
    // Insufficient rights map to kErrorAccessDenied and an existing entry to kErrorUserExists; any
    // other failure maps to kErrorInvalidParameter.
    if (dirsvc::Result r = SetUpComputerAccount(*connection, domainDn, domain, computer,
                                                keys.password, options.reuseAccount, machine);
        !r.ok())
        return Fail(r.code == dirsvc::LdapInsufficientAccessRights ? kErrorAccessDenied
                    : r.code == dirsvc::LdapEntryAlreadyExists     ? kErrorUserExists
                                                                   : kErrorInvalidParameter,
                    "cannot set up the computer account " + computer + "$: " + r.diagnostic,
                    message);
    // The key version comes from the account as set up, not assumed.
    keys.kvno = machine.kvno;

    // The keytab and the CA are written beside their places first; they take them together
    // with the record, or not at all.
    std::vector<JoinFile> files = {
        {Staged(krb::MachineKeytabPath(state)), krb::MachineKeytabPath(state)},
        {"", DomainCaPath(state)}}; // a former domain's CA goes
    // files[0] is always staged; files[1] keeps an empty staged name unless a CA is copied below,
    // and CommitJoin reads that as removing the target, so a former domain's CA goes.
    if (!krb::WriteMachineKeytab(files[0].staged, keys, error)) {
        RemoveCreatedAccount(*connection, machine);
        return Fail(kErrorWriteFault, "cannot write the machine keytab: " + error, message);
    }
    if (caCertFile && *caCertFile) {
        files[1].staged = Staged(DomainCaPath(state));
        if (!CopyCa(caCertFile, files[1].staged)) {
            // Both staged names are removed; removing a name that was never created just fails
            // without effect.
            std::remove(files[0].staged.c_str());
            std::remove(files[1].staged.c_str());
            RemoveCreatedAccount(*connection, machine);
            return Fail(kErrorWriteFault, "cannot copy the CA certificate " + where.caCertFile,
                        message);
        }
    }
    JoinRecordData record;
    record.url = u;
    record.domain = domain;
    record.account = account;
    // The bind password goes into the record in plain text; WriteJoinRecord seals it before it
    // reaches the store.
    record.password = password;
    record.computerName = computer;
    record.allowUnverifiedKdc = options.allowUnverifiedKdc;
    // On failure CommitJoin itself puts back replaced files and removes the staged ones; only the
    // account needs undoing here.
    if (int e = int(CommitJoin(files, record, error))) {
        RemoveCreatedAccount(*connection, machine);
        return Fail(e, error, message);
    }
    // Success also goes through Fail, with 0, so `message` names the domain, the server actually
    // bound and the account's DN.
    return Fail(0,
                "joined " + std::string(domain) + " at " + connection->serverHost() + " as " +
                    machine.dn,
                message);
}

int LeaveDomain(std::string& message) {
    std::string state;
    if (GetStateDirectory(state) != 0)
        return Fail(kErrorWriteFault, "cannot open the state directory", message);
    // The record is cleared first: once it is gone, MachineDirectory and OpenJoinedDirectory fall
    // back to the state directory even if the keytab removal below fails.
    if (int e = int(ClearJoinRecord())) return Fail(e, "cannot clear the join record", message);
    std::string keytab = krb::MachineKeytabPath(state);
    // A keytab already gone (ENOENT) counts as removed, so leaving twice succeeds.
    if (std::remove(keytab.c_str()) != 0 && errno != ENOENT)
        return Fail(kErrorWriteFault, "cannot remove " + keytab + ": " + std::strerror(errno),
                    message);
    return Fail(0, "using the embedded directory", message);
}

} // namespace wiring
