/*
 * Lists a keytab file's entries through the krb5 library, walking "FILE:" plus the path with a
 * cursor. It keeps each entry's unparsed principal, key version and enctype. A failure to start
 * gives an empty list, and an entry whose name cannot be unparsed is skipped.
 */
#include "support/keytab_entries.h"

#include <krb5/krb5.h>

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
            // Each entry's contents are freed whether or not its name was kept.
            krb5_free_keytab_entry_contents(ctx, &e);
        }
        krb5_kt_end_seq_get(ctx, kt, &cursor);
    }
    if (kt) krb5_kt_close(ctx, kt);
    krb5_free_context(ctx);
    return out;
}
