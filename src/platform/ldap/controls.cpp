/*
 * Builds libldap request controls and owns them for one request. The builder functions return a
 * new LDAPControl, or null when encoding fails. ControlList::add takes ownership of each non-null
 * one, get hands libldap the NULL-terminated array, and the destructor frees every control it
 * holds. The AD controls that carry one integer share a single BER encoder.
 */
#include "platform/ldap/controls.h"

#include <lber.h>

namespace ldapdir {

ControlList::~ControlList() {
    for (LDAPControl* c : m_controls)
        ldap_control_free(c);
}

bool ControlList::add(LDAPControl* control) {
    if (!control) return false;
    m_controls.push_back(control);
    return true;
}

LDAPControl** ControlList::get() {
    if (m_controls.empty()) return nullptr;
    // The terminator is appended only once, so calling get again does not add a second null.
    if (m_controls.back() != nullptr) m_controls.push_back(nullptr);
    return m_controls.data();
}

namespace {

LDAPControl* IntegerSequenceControl(char const* oid, ber_int_t value, bool critical) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    if (!ber) return nullptr;
    berval encoded{0, nullptr};
    LDAPControl* control = nullptr;
    // ber_flatten2 with alloc 0 leaves `encoded` pointing into the BerElement's buffer. dupval 1
    // makes the control keep its own copy, which is why ber_free below is allowed. On any failure
    // `control` stays null, and ControlList::add then rejects it.
    if (ber_printf(ber, "{i}", value) != -1 && ber_flatten2(ber, &encoded, 0) == 0)
        ldap_control_create(oid, critical ? 1 : 0, &encoded, 1, &control);
    ber_free(ber, 1);
    return control;
}

} // namespace

LDAPControl* SdFlagsControl(uint32_t flags) {
    // Marked critical, so a server that does not understand the flags must refuse the request
    // rather than ignore them.
    return IntegerSequenceControl(kOidSdFlags, ber_int_t(flags), true);
}

LDAPControl* ExtendedDnControl() {
    // Not critical: a server without the control still answers, only without the extended DN form.
    return IntegerSequenceControl(kOidExtendedDn, 1, false);
}

LDAPControl* FlagControl(char const* oid, bool critical) {
    LDAPControl* control = nullptr;
    ldap_control_create(oid, critical ? 1 : 0, nullptr, 0, &control);
    return control;
}

LDAPControl* PagedControl(LDAP* ld, int pageSize, std::string const& cookie) {
    // libldap takes a non-const berval. An empty cookie asks for the first page.
    berval value{ber_len_t(cookie.size()), const_cast<char*>(cookie.data())};
    LDAPControl* control = nullptr;
    if (ldap_create_page_control(ld, ber_int_t(pageSize), &value, 1, &control) != LDAP_SUCCESS)
        return nullptr;
    return control;
}

LDAPControl* SortControl(LDAP* ld, dirsvc::SortKey const& key) {
    LDAPSortKey** keys = nullptr;
    // In libldap's key-list syntax a leading "-" asks for reverse order, so "-cn" sorts cn
    // descending.
    std::string keyText = (key.reverse ? "-" : "") + key.attribute;
    if (ldap_create_sort_keylist(&keys, keyText.data()) != LDAP_SUCCESS) return nullptr;
    LDAPControl* control = nullptr;
    if (ldap_create_sort_control(ld, keys, 0, &control) != LDAP_SUCCESS) control = nullptr;
    // The key list is freed whether or not the control was created.
    ldap_free_sort_keylist(keys);
    return control;
}

} // namespace ldapdir
