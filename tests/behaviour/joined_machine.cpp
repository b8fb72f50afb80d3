#include "joined_machine.h"

#include <orvlib/join.h>

#include <krb5/krb5.h>

#include <cstdlib>

namespace behaviour {

std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

int JoinedMachine::Join(unsigned flags, std::string* message) const {
    char text[512] = {};
    int rc = orvlib_join_domain_ex(
        Env("ORV_TEST_LDAP_URI").c_str(), Env("ORV_TEST_DNS_DOMAIN").c_str(),
        Env("ORV_TEST_ADMIN_UPN").c_str(), Env("ORV_TEST_ADMIN_PASSWORD").c_str(),
        Env("ORV_TEST_LDAP_CACERT").c_str(), m_name.c_str(), flags, text, sizeof text);
    if (message) *message = text;
    return rc;
}

std::vector<KeytabEntry> KeytabEntries(std::string const& path) {
    std::vector<KeytabEntry> out;
    krb5_context ctx = nullptr;
    if (krb5_init_context(&ctx) != 0) return out;
    krb5_keytab kt = nullptr;
    krb5_kt_cursor cursor;
    if (krb5_kt_resolve(ctx, ("FILE:" + path).c_str(), &kt) == 0 &&
        krb5_kt_start_seq_get(ctx, kt, &cursor) == 0) {
        krb5_keytab_entry e;
        while (krb5_kt_next_entry(ctx, kt, &e, &cursor) == 0) {
            char* name = nullptr;
            if (krb5_unparse_name(ctx, e.principal, &name) == 0) {
                out.push_back({name, e.vno, e.key.enctype});
                krb5_free_unparsed_name(ctx, name);
            }
            krb5_free_keytab_entry_contents(ctx, &e);
        }
        krb5_kt_end_seq_get(ctx, kt, &cursor);
    }
    if (kt) krb5_kt_close(ctx, kt);
    krb5_free_context(ctx);
    return out;
}

} // namespace behaviour
