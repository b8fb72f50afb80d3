/*
 * Derives the machine account's keys from its password with krb5 and writes them to a keytab for
 * three principal names in three enctypes each. WriteMachineKeytab builds the keytab under a
 * temporary name, makes it private, flushes it and renames it over the target, so the target only
 * ever changes by that rename. Session owns the krb5 context, the keytab handle and the parsed
 * principals, and releases them on every return path. Its fail method turns a krb5 error code into
 * the text returned through `error`.
 */
#include "platform/sspi/machine_keytab.h"

#include "platform/machine/state_dir.h"
#include "platform/win/ascii.h"
#include "platform/win/private_file.h"

#include <krb5/krb5.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace krb {

namespace {

// What AD's KDCs encrypt tickets with for a member's account.
constexpr krb5_enctype kEnctypes[] = {ENCTYPE_AES256_CTS_HMAC_SHA1_96,
                                      ENCTYPE_AES128_CTS_HMAC_SHA1_96, ENCTYPE_ARCFOUR_HMAC};

struct Session {
    krb5_context ctx = nullptr;
    krb5_keytab keytab = nullptr;
    std::vector<krb5_principal> principals;
    ~Session() {
        if (!ctx) return;
        for (krb5_principal p : principals)
            krb5_free_principal(ctx, p);
        if (keytab) krb5_kt_close(ctx, keytab);
        krb5_free_context(ctx);
    }
    // This always returns false, so callers can return its result directly.
    bool fail(krb5_error_code code, char const* what, std::string& error) {
        char const* text = krb5_get_error_message(ctx, code);
        error = std::string(what) + ": " + (text ? text : "unknown error");
        krb5_free_error_message(ctx, text);
        return false;
    }
};

// Both parts are lower-cased: computer "PC1" in "Corp.Test" gives "pc1.corp.test".
std::string Fqdn(std::string const& computerName, std::string const& domainDns) {
    return AsciiLowerCopy(computerName) + "." + AsciiLowerCopy(domainDns);
}

// AD salts a computer account's keys with REALM + "host" + fqdn, not with its own name.
std::string ComputerSalt(MachineKeys const& keys) {
    // For computer "PC1" in "corp.test" the salt is "CORP.TESThostpc1.corp.test".
    return AsciiUpperCopy(keys.domainDns) + "host" + Fqdn(keys.computerName, keys.domainDns);
}

} // namespace

MachineKeys::~MachineKeys() {
    // The zeroing stores go through a volatile pointer so they are not dropped as dead stores
    // before the string is freed.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        p[i] = 0;
}

std::string MachineKeytabPath(std::string const& stateDirectory) {
    return stateDirectory + "/" + kMachineKeytabFile;
}

std::string HostPrincipal(std::string const& computerName, std::string const& domainDns) {
    return "host/" + Fqdn(computerName, domainDns) + "@" + AsciiUpperCopy(domainDns);
}

bool WriteMachineKeytab(std::string const& path, MachineKeys const& keys, std::string& error) {
    std::string const realm = AsciiUpperCopy(keys.domainDns);
    // The names are the fully qualified host principal, the short host principal, and the account
    // name with its trailing $. Each of them gets every key derived below.
    std::string const names[] = {HostPrincipal(keys.computerName, keys.domainDns),
                                 "host/" + AsciiUpperCopy(keys.computerName) + "@" + realm,
                                 AsciiUpperCopy(keys.computerName) + "$@" + realm};
    std::string const temp = path + ".new";
    // The keytab library creates a missing file 0600 itself; a leftover is never appended to.
    if (std::remove(temp.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + temp + ": " + std::strerror(errno);
        return false;
    }
    Session s;
    if (krb5_init_context(&s.ctx) != 0) {
        // The handle is cleared so Session's destructor returns early instead of freeing a context
        // that was never created.
        s.ctx = nullptr;
        error = "cannot start Kerberos";
        return false;
    }
    for (std::string const& name : names) {
        krb5_principal p = nullptr;
        if (krb5_error_code c = krb5_parse_name(s.ctx, name.c_str(), &p))
            return s.fail(c, name.c_str(), error);
        s.principals.push_back(p);
    }
    if (krb5_error_code c = krb5_kt_resolve(s.ctx, ("FILE:" + temp).c_str(), &s.keytab))
        return s.fail(c, temp.c_str(), error);
    std::string salt = ComputerSalt(keys);
    // These krb5_data views point into the salt and password strings without copying, so both
    // strings must outlive the derivation loop.
    krb5_data saltData{0, static_cast<unsigned>(salt.size()), salt.data()};
    krb5_data passwordData{0, static_cast<unsigned>(keys.password.size()),
                           const_cast<char*>(keys.password.data())};
    bool ok = true;
    for (krb5_enctype type : kEnctypes) {
        krb5_keyblock key{};
        if (krb5_error_code c = krb5_c_string_to_key(s.ctx, type, &passwordData, &saltData, &key)) {
            ok = s.fail(c, "cannot derive a key", error);
            break;
        }
        for (krb5_principal p : s.principals) {
            krb5_keytab_entry entry{};
            entry.principal = p;
            entry.vno = keys.kvno;
            // Every entry carries keys.kvno and the current time.
            entry.timestamp = static_cast<krb5_timestamp>(std::time(nullptr));
            entry.key = key;
            if (krb5_error_code c = krb5_kt_add_entry(s.ctx, s.keytab, &entry)) {
                ok = s.fail(c, "cannot write the keytab", error);
                break;
            }
        }
        // The keyblock is freed after each enctype on both the success and failure paths of the
        // inner loop, before any break out of the outer one.
        krb5_free_keyblock_contents(s.ctx, &key);
        if (!ok) break;
    }
    if (ok) {
        // The keytab is closed, and cleared so the destructor does not close it again, before the
        // file is made private, flushed and renamed.
        krb5_kt_close(s.ctx, s.keytab);
        s.keytab = nullptr;
        std::string why;
        if (PreparePrivateFile(temp, &why) != 0) {
            error = "the keytab is not private: " + why;
            ok = false;
        } else if (SyncPath(temp) != 0) { // on the disk before its name is
            error = "cannot flush " + temp;
            ok = false;
        } else if (std::rename(temp.c_str(), path.c_str()) != 0) {
            error = "cannot replace " + path + ": " + std::strerror(errno);
            ok = false;
        }
    }
    // On any failure the temporary file is removed. Because the rename is the last step, `path` is
    // left untouched.
    if (!ok) std::remove(temp.c_str());
    return ok;
}

} // namespace krb
