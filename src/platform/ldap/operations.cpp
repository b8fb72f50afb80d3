/*
 * Turns dirsvc search, add, modify and delete requests into libldap calls on a session's handle,
 * and libldap's replies back into dirsvc results. Search encodes its controls, sends one
 * asynchronous search, then takes replies one at a time, collecting entries and referrals until
 * the final message, which ReadFinal parses for status, a sort failure and the paging cookie.
 * Writes build their LDAPMod arrays in a ModArrays that libldap reads during the synchronous call.
 * Password attributes are refused on a session that is not confidential, and libldap's own
 * failures go through ClientResult.
 */
#include "platform/ldap/operations.h"

#include "platform/ldap/controls.h"
#include "platform/win/ascii.h"

#include <cctype>
#include <list>
#include <memory>

namespace ldapdir {

namespace {

using dirsvc::Result;

// Owns the berval/LDAPMod arrays libldap wants for one write.
class ModArrays {
public:
    // Nothing is copied: the berval and name pointers point into the caller's strings, which must
    // outlive the write. Values {"a","b"} give the pointer array [&a, &b, null]; an empty list
    // gives a null mod_bvalues, which for a delete removes the whole attribute.
    void add(int op, std::string const& attribute, std::vector<std::string> const& values) {
        auto& vals = m_values.emplace_back();
        for (std::string const& v : values)
            vals.push_back(berval{ber_len_t(v.size()), const_cast<char*>(v.data())});
        auto& ptrs = m_valuePtrs.emplace_back();
        for (berval& b : vals)
            ptrs.push_back(&b);
        ptrs.push_back(nullptr);
        LDAPMod mod{};
        // LDAP_MOD_BVALUES makes libldap read counted bervals, so values may hold binary bytes or
        // embedded NULs.
        mod.mod_op = op | LDAP_MOD_BVALUES;
        mod.mod_type = const_cast<char*>(attribute.c_str());
        mod.mod_bvalues = values.empty() ? nullptr : ptrs.data();
        m_mods.push_back(mod);
    }
    // Rebuilt on each call because an add may have reallocated m_mods; the array stays valid only
    // until the next add or get.
    LDAPMod** get() {
        m_modPtrs.clear();
        for (LDAPMod& m : m_mods)
            m_modPtrs.push_back(&m);
        m_modPtrs.push_back(nullptr);
        return m_modPtrs.data();
    }

private:
    // Lists, not vectors of vectors: pointers into them must stay put while more are added.
    std::list<std::vector<berval>> m_values;
    std::list<std::vector<berval*>> m_valuePtrs;
    std::vector<LDAPMod> m_mods;
    std::vector<LDAPMod*> m_modPtrs;
};

// Compared case-insensitively, as LDAP attribute names are.
bool IsPasswordAttribute(std::string const& name) {
    return AsciiIEquals(name, "unicodePwd") || AsciiIEquals(name, "userPassword");
}

// A sort key is an attribute name, never a matching-rule expression.
bool IsAttributeName(std::string const& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != ';')
            return false;
    return true;
}

Result RefuseClearTextPassword() {
    return Result::error(dirsvc::LdapConfidentialityRequired,
                         "passwords are only sent over an encrypted connection");
}

std::string Text(berval const* b) {
    return b ? std::string(b->bv_val, b->bv_len) : std::string();
}

// Values are copied by length, so binary values survive. An attribute returned without values, as
// with typesOnly, keeps an empty values list.
void ReadEntry(LDAP* ld, LDAPMessage* msg, dirsvc::Entry& entry) {
    if (char* dn = ldap_get_dn(ld, msg)) {
        entry.dn = dn;
        ldap_memfree(dn);
    }
    BerElement* ber = nullptr;
    for (char* name = ldap_first_attribute(ld, msg, &ber); name;
         name = ldap_next_attribute(ld, msg, ber)) {
        dirsvc::Attribute& attribute = entry.attributes.emplace_back();
        attribute.name = name;
        if (berval** values = ldap_get_values_len(ld, msg, name)) {
            for (berval** v = values; *v; ++v)
                attribute.values.push_back(Text(*v));
            ldap_value_free_len(values);
        }
        ldap_memfree(name);
    }
    // The 0 leaves the buffer, which belongs to the message, for ldap_msgfree.
    if (ber) ber_free(ber, 0);
}

// Reads the final result message of an operation, with its paging cookie.
Result ReadFinal(LDAP* ld, LDAPMessage* msg, std::string* cookie, dirsvc::SearchResult* out) {
    int code = LDAP_SUCCESS;
    char* matched = nullptr;
    char* text = nullptr;
    char** referrals = nullptr;
    LDAPControl** controls = nullptr;
    // The final 0 leaves the message to the caller, whose unique_ptr frees it.
    int rc = ldap_parse_result(ld, msg, &code, &matched, &text, &referrals, &controls, 0);
    if (rc != LDAP_SUCCESS) return ClientResult(ld, rc);
    Result result{code, text ? text : "", matched ? matched : ""};
    if (out && referrals)
        for (char** r = referrals; *r; ++r)
            out->referrals.push_back(*r);
    // A server that could not sort says so in its response control and still sends the
    // rows, unsorted: the caller asked for an order, so that is a failure, not a result.
    if (out && controls && code == LDAP_SUCCESS)
        if (LDAPControl* sorted = ldap_control_find(LDAP_CONTROL_SORTRESPONSE, controls, nullptr)) {
            // Only a successful operation is checked, so an earlier failure code is kept; a failed
            // sort replaces success with the sort code and text naming the attribute, if the
            // server named one.
            ber_int_t sortResult = LDAP_SUCCESS;
            char* attribute = nullptr;
            if (ldap_parse_sortresponse_control(ld, sorted, &sortResult, &attribute) ==
                    LDAP_SUCCESS &&
                sortResult != LDAP_SUCCESS)
                result = Result::error(
                    sortResult,
                    "the server did not sort the results" +
                        (attribute ? " on '" + std::string(attribute) + "'" : std::string()));
            ldap_memfree(attribute);
        }
    // Read only when the caller paged; an empty cookie marks the last page.
    if (cookie && controls) {
        if (LDAPControl* paged = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr)) {
            ber_int_t estimate = 0;
            berval value{0, nullptr};
            if (ldap_parse_pageresponse_control(ld, paged, &estimate, &value) == LDAP_SUCCESS) {
                *cookie = Text(&value);
                ber_memfree(value.bv_val);
            }
        }
    }
    ldap_memfree(matched);
    ldap_memfree(text);
    ldap_memvfree(reinterpret_cast<void**>(referrals));
    ldap_controls_free(controls);
    return result;
}

// A success is returned without reading the handle's diagnostic text, which may still hold an
// earlier operation's message.
Result WriteResult(LDAP* ld, int rc) {
    if (rc == LDAP_SUCCESS) return Result::success();
    return ClientResult(ld, rc);
}

} // namespace

// Entries and referrals are appended to `out`, which is not cleared first. Every control is
// encoded before anything is sent, so an encoding failure leaves no request in flight.
Result Search(Session& session, dirsvc::SearchRequest const& request, dirsvc::SearchResult& out) {
    LDAP* ld = session.handle();
    ControlList controls;
    bool encoded = true;
    // A page size of zero or less sends no paging control, and no cookie is read back.
    if (request.pageSize > 0)
        encoded &= controls.add(PagedControl(ld, request.pageSize, request.cookie));
    if (request.sort) {
        if (!IsAttributeName(request.sort->attribute))
            return Result::error(dirsvc::LdapParamError, "bad sort attribute");
        encoded &= controls.add(SortControl(ld, *request.sort));
    }
    if (request.sdFlags) encoded &= controls.add(SdFlagsControl(*request.sdFlags));
    if (request.extendedDn) encoded &= controls.add(ExtendedDnControl());
    if (!encoded) return Result::error(dirsvc::LdapEncodingError, "could not encode a control");

    std::vector<char*> attributes;
    for (std::string const& a : request.attributes)
        attributes.push_back(const_cast<char*>(a.c_str()));
    attributes.push_back(nullptr);
    // `limit` is the server's time limit, sent only when positive; `wait` bounds each wait for one
    // message, not the whole search.
    timeval limit{request.timeLimitSeconds, 0};
    timeval wait{session.operationTimeoutSeconds(), 0};

    int id = 0;
    int rc =
        ldap_search_ext(ld, request.base.c_str(), int(request.scope), request.filter.c_str(),
                        request.attributes.empty() ? nullptr : attributes.data(),
                        request.typesOnly ? 1 : 0, controls.get(), nullptr,
                        request.timeLimitSeconds > 0 ? &limit : nullptr, request.sizeLimit, &id);
    if (rc != LDAP_SUCCESS) return ClientResult(ld, rc);

    // One message at a time, so memory follows the answer rather than doubling it.
    for (;;) {
        LDAPMessage* msg = nullptr;
        rc = ldap_result(ld, id, LDAP_MSG_ONE, &wait, &msg);
        // Zero means the wait ran out: the search is abandoned so that no replies for this id
        // arrive later.
        if (rc == 0) {
            ldap_abandon_ext(ld, id, nullptr, nullptr);
            return Result::error(dirsvc::LdapTimeout, "the server did not answer in time");
        }
        // Any negative result is reported as a lost server, whatever the handle's own error.
        if (rc < 0) return ClientResult(ld, LDAP_SERVER_DOWN);
        // Frees each message on every path, including the return through ReadFinal.
        std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> owned(msg, ldap_msgfree);
        switch (ldap_msgtype(msg)) {
        case LDAP_RES_SEARCH_ENTRY:
            ReadEntry(ld, msg, out.entries.emplace_back());
            break;
        case LDAP_RES_SEARCH_REFERENCE: {
            char** refs = nullptr;
            if (ldap_parse_reference(ld, msg, &refs, nullptr, 0) == LDAP_SUCCESS && refs) {
                for (char** r = refs; *r; ++r)
                    out.referrals.push_back(*r);
                ldap_memvfree(reinterpret_cast<void**>(refs));
            }
            break;
        }
        case LDAP_RES_SEARCH_RESULT:
            return ReadFinal(ld, msg, request.pageSize > 0 ? &out.cookie : nullptr, &out);
        // Other message types, such as intermediate responses, are skipped.
        default:
            break;
        }
    }
}

// One LDAP_MOD_ADD per attribute; a single password attribute on a session that is not
// confidential refuses the whole add before anything is sent.
Result Add(Session& session, dirsvc::AddRequest const& request) {
    ModArrays mods;
    for (dirsvc::Attribute const& a : request.attributes) {
        if (IsPasswordAttribute(a.name) && !session.confidential())
            return RefuseClearTextPassword();
        mods.add(LDAP_MOD_ADD, a.name, a.values);
    }
    LDAP* ld = session.handle();
    return WriteResult(ld, ldap_add_ext_s(ld, request.dn.c_str(), mods.get(), nullptr, nullptr));
}

Result Modify(Session& session, dirsvc::ModifyRequest const& request) {
    ModArrays mods;
    for (dirsvc::Modification const& m : request.mods) {
        if (IsPasswordAttribute(m.attribute) && !session.confidential())
            return RefuseClearTextPassword();
        // Any operation other than Add or Delete becomes a replace.
        int op = m.op == dirsvc::ModOp::Add      ? LDAP_MOD_ADD
                 : m.op == dirsvc::ModOp::Delete ? LDAP_MOD_DELETE
                                                 : LDAP_MOD_REPLACE;
        mods.add(op, m.attribute, m.values);
    }
    LDAP* ld = session.handle();
    ControlList controls;
    bool encoded = true;
    if (request.permissive) encoded &= controls.add(FlagControl(kOidPermissiveModify, false));
    if (request.sdFlags) encoded &= controls.add(SdFlagsControl(*request.sdFlags));
    if (!encoded) return Result::error(dirsvc::LdapEncodingError, "could not encode a control");
    return WriteResult(
        ld, ldap_modify_ext_s(ld, request.dn.c_str(), mods.get(), controls.get(), nullptr));
}

// Only a tree delete carries a control; an encoding failure returns before the request is sent.
Result Remove(Session& session, dirsvc::DeleteRequest const& request) {
    LDAP* ld = session.handle();
    ControlList controls;
    if (request.treeDelete && !controls.add(FlagControl(kOidTreeDelete, true)))
        return Result::error(dirsvc::LdapEncodingError, "could not encode a control");
    return WriteResult(ld, ldap_delete_ext_s(ld, request.dn.c_str(), controls.get(), nullptr));
}

} // namespace ldapdir
