/*
 * Keeps the machine store's domain_join row, with id 1, which says whether and how the machine is
 * joined. WriteJoinRecord validates the timeouts and the DNS server, seals the password with
 * CryptProtectData at machine scope, then replaces the row. ReadJoinRecord reads the row back and
 * unseals the password; ClearJoinRecord deletes it. OpenJoinedDirectory turns the row into a
 * DirectoryLocation, adding the domain CA file when one exists. With no row it opens the state
 * directory's embedded store instead. Plaintext copies of the password are zeroed through volatile
 * pointers before their memory is freed.
 */
#include "platform/wiring/join_record.h"

#include "platform/dirsvc/open.h"
#include "platform/machine/machine_db.h"
#include "platform/machine/protect.h"
#include "platform/machine/state_dir.h"
#include "platform/win/message.h"
#include "platform/wiring/defaults.h"

#include <arpa/inet.h>
#include <sys/stat.h>

namespace wiring {

namespace {

constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorInvalidParameter = 87;
// Upper bound for both timeouts, 24*60*60 = 86400 seconds: 86400 is accepted, 86401 refused.
constexpr int kLongestTimeoutSeconds = 24 * 60 * 60;
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorReadFault = 30;
constexpr WCHAR kDescription[] = u"domain join";

DWORD Seal(std::string const& secret, std::vector<BYTE>& out) {
    DATA_BLOB in{DWORD(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB sealed{0, nullptr};
    // CRYPTPROTECT_LOCAL_MACHINE seals with the machine's key rather than a user's; UI_FORBIDDEN
    // turns any prompt into a failure.
    if (!CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE, &sealed))
        return kErrorWriteFault;
    out.assign(sealed.pbData, sealed.pbData + sealed.cbData);
    // The sealed buffer belongs to CryptProtectData's allocator and is released with LocalFree
    // once copied.
    LocalFree(sealed.pbData);
    return 0;
}

DWORD Unseal(std::vector<BYTE> const& sealed, std::string& out) {
    DATA_BLOB in{DWORD(sealed.size()), const_cast<BYTE*>(sealed.data())};
    DATA_BLOB plain{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &plain))
        return kErrorInvalidData;
    out.assign(reinterpret_cast<char*>(plain.pbData), plain.cbData);
    // Zeroed through a volatile pointer so the stores are not dropped as dead before LocalFree.
    volatile BYTE* p = plain.pbData;
    for (DWORD i = 0; i < plain.cbData; ++i)
        p[i] = 0;
    LocalFree(plain.pbData);
    return 0;
}

} // namespace

JoinRecordData::~JoinRecordData() {
    // Only the password is wiped, in place, before the string's own destructor frees the storage.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        p[i] = 0;
}

DWORD ReadJoinRecord(std::optional<JoinRecordData>& out) {
    // `out` is reset first, so every failure and the no-row case leave it empty.
    out.reset();
    DWORD err = 0;
    auto db = MachineDb::Current(err);
    if (!db) return err;
    MachineDb::Session session(*db, false);
    if (!session.Ok()) return kErrorReadFault;
    Statement st(session.Handle(), "SELECT directory_url, domain, account, protected_password, "
                                   "computer_name, allow_unverified_kdc, "
                                   "ifnull(network_timeout_s, 0), ifnull(operation_timeout_s, 0), "
                                   "dns_server FROM domain_join WHERE id = 1");
    // No row makes Step fail with the statement still fine, which gives 0 with `out` empty; a
    // statement error gives kErrorReadFault.
    if (!st.Step()) return st.Ok() ? 0 : kErrorReadFault;
    out.emplace();
    out->url = st.Text(0);
    out->domain = st.Text(1);
    out->account = st.Text(2);
    out->computerName = st.Text(4);
    out->allowUnverifiedKdc = st.Int(5) != 0;
    out->networkTimeoutSeconds = static_cast<int>(st.Int(6));
    out->operationTimeoutSeconds = static_cast<int>(st.Int(7));
    out->dnsServer = st.Text(8);
    // Unsealed last; on failure the partly filled record is dropped, so callers never get one
    // without its password.
    if (DWORD e = Unseal(st.Blob(3), out->password)) {
        out.reset();
        return e;
    }
    return 0;
}

DWORD WriteJoinRecord(JoinRecordData const& record) {
    // Checked before sealing or opening the store, so refused input never reaches the stored row.
    for (int t : {record.networkTimeoutSeconds, record.operationTimeoutSeconds})
        if (t < 0 || t > kLongestTimeoutSeconds) return kErrorInvalidParameter;
    in_addr address{};
    // inet_pton returns 1 only for a dotted IPv4 address; an empty dnsServer skips the check.
    if (!record.dnsServer.empty() && inet_pton(AF_INET, record.dnsServer.c_str(), &address) != 1)
        return kErrorInvalidParameter; // the resolver takes an IPv4 address only
    std::vector<BYTE> sealed;
    if (DWORD e = Seal(record.password, sealed)) return e;
    DWORD err = 0;
    auto db = MachineDb::Current(err);
    if (!db) return err;
    MachineDb::Session session(*db, true);
    // INSERT OR REPLACE with the fixed id 1 keeps one join row; a new join overwrites the former
    // one.
    Statement st(session.Handle(),
                 "INSERT OR REPLACE INTO domain_join (id, directory_url, domain, account, "
                 "protected_password, computer_name, allow_unverified_kdc, network_timeout_s, "
                 "operation_timeout_s, dns_server) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.Bind(1, record.url).Bind(2, record.domain).Bind(3, record.account);
    st.BindBlob(4, sealed.data(), sealed.size());
    st.Bind(5, record.computerName).Bind(6, std::int64_t(record.allowUnverifiedKdc ? 1 : 0));
    st.Bind(7, std::int64_t(record.networkTimeoutSeconds))
        .Bind(8, std::int64_t(record.operationTimeoutSeconds));
    st.Bind(9, record.dnsServer);
    st.Step();
    // Counts as written only if the session, the statement and the commit all report success.
    if (!session.Ok() || !st.Ok() || !session.Commit()) return kErrorWriteFault;
    return 0;
}

DWORD ClearJoinRecord() {
    DWORD err = 0;
    auto db = MachineDb::Current(err);
    if (!db) return err;
    MachineDb::Session session(*db, true);
    // Deletes every row, not only id 1; with no row there is nothing to delete and the call still
    // returns 0.
    Statement st(session.Handle(), "DELETE FROM domain_join");
    st.Step();
    if (!session.Ok() || !st.Ok() || !session.Commit()) return kErrorWriteFault;
    return 0;
}

std::string DomainCaPath(std::string const& stateDirectory) {
    return stateDirectory + "/domain-ca.pem";
}

std::shared_ptr<dirsvc::Directory> OpenJoinedDirectory(std::string* error) {
    std::string state;
    std::optional<JoinRecordData> record;
    // Both failures give one message and null, rather than falling back to the embedded directory.
    if (GetStateDirectory(state) != 0 || ReadJoinRecord(record) != 0) {
        if (error) *error = "cannot read the machine store";
        return nullptr;
    }
    dirsvc::DirectoryLocation where;
    // Not joined: the embedded store, with OpenStateDirectory's in-use checks.
    if (!record) return OpenStateDirectory(state, error);
    where.url = record->url;
    where.domainDns = record->domain;
    where.machineUser = record->account;
    where.machinePassword = record->password;
    where.networkTimeoutSeconds = record->networkTimeoutSeconds;
    where.operationTimeoutSeconds = record->operationTimeoutSeconds;
    where.dnsServer = record->dnsServer;
    struct stat st {};
    // The CA is used only if the file exists now; LeaveDomain leaves it in place, while a join
    // without a CA removes it.
    if (stat(DomainCaPath(state).c_str(), &st) == 0) where.caCertFile = DomainCaPath(state);
    return dirsvc::OpenDirectory(where, error);
}

} // namespace wiring
