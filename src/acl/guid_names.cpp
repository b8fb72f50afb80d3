/*
 * Resolves GUID texts to what they name in the directory, and names back to braced GUIDs. lookUp
 * tries three sources in turn: OrvMan's object lookup, then the schema naming context by
 * schemaIDGUID, then the extended-rights container by rightsGuid. GuidObjectDn and GuidName read
 * the DN or the name from the first hit. GuidOfName searches the schema by lDAPDisplayName, then
 * the extended rights by common name, then falls back to OrvMan's schema GUID query. Naming
 * contexts are read from RootDSE on every call, and a failed read gives an empty base that
 * firstRow answers with no match.
 */
#include "acl/guid_names.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/orvUserAuthentication.h>

#include "acl/descriptor_bind.h"
#include "directory/attribute_text.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "platform/security/guid.h"
#include "runtime/log.h"

#include <optional>
#include <string>

namespace acl {
namespace {

char const kTag[] = "OrvSecAcl::reportAce";

// A naming context named by RootDSE ("schemaNamingContext", ...); empty when unreadable.
std::string namingContext(char16_t const* attribute) {
    OrvString path = OrvSysInfo::getLdapBind() + OrvString("RootDSE");
    OrvString dn;
    OrvStatus status =
        ReadPathText(path, BindCredentials{}, attribute, "no RootDSE", "no naming context", dn);
    // An error status gives an empty string, which callers pass on as an empty search base.
    return status.isError() ? std::string() : std::string(N(dn));
}

std::string rightsContainer() {
    std::string config = namingContext(u"configurationNamingContext");
    // An unreadable configuration context stays empty rather than becoming a DN with nothing after
    // the comma.
    return config.empty() ? config : "CN=Extended-Rights," + config;
}

// The first row below `base` matching `filter`, with `attribute` read (text attributes only).
struct Row {
    std::string dn, value;
};
std::optional<Row> firstRow(std::string const& base, std::string const& filter,
                            std::string const& attribute) {
    // An empty base means a naming context could not be read, so no search is made.
    if (base.empty()) return std::nullopt;
    AttributeTable rows;
    try {
        orvUserAuthentication auth("NTLM");
        if (!auth.searchAD(base, {"distinguishedName", attribute}, filter, rows, false))
            return std::nullopt;
    } catch (OrvAuthFailure const& failure) {
        LogInfo(kTag, "search below %s failed: %s", base.c_str(), failure.what());
        return std::nullopt;
    }
    // Rows are visited in the table's key order. The first row with a DN wins, so a row lacking
    // distinguishedName is skipped.
    for (auto const& [key, row] : rows) {
        Row out;
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", out.dn, 0);
        orvUserAuthentication::getAttributeFromRow(row, attribute, out.value, 0);
        if (!out.dn.empty()) return out;
    }
    return std::nullopt;
}

// The filter value of a binary GUID attribute: its sixteen bytes, each escaped.
std::string octetFilterValue(sec::Guid const& guid) {
    std::string octets = guid.toOctetString(), out;
    // Each pair of hex digits becomes a backslash escape, the form an LDAP filter takes for binary
    // values.
    for (std::size_t i = 0; i + 1 < octets.size(); i += 2)
        out += "\\" + octets.substr(i, 2);
    return out;
}

// Only the canonical texts count: 32 bare digits would be read in byte order (another GUID).
std::optional<sec::Guid> canonical(OrvString const& text) {
    if (text.length() != 36 && text.length() != 38) return std::nullopt;
    return sec::Guid::fromString(text.view());
}

struct Named {
    std::string dn, name;
};

std::optional<Named> lookUp(OrvString const& guid) {
    auto parsed = canonical(guid);
    if (!parsed) return std::nullopt;
    std::string text = parsed->toString();
    OrvString dn;
    // A hit on an object GUID answers with the DN as both DN and name.
    if (OrvMan::getDN(OrvString(text.c_str()), dn).isOK() && dn.length())
        return Named{N(dn), N(dn)};
    if (auto row = firstRow(namingContext(u"schemaNamingContext"),
                            "(schemaIDGUID=" + octetFilterValue(*parsed) + ")", "lDAPDisplayName"))
        return Named{row->dn, row->value};
    if (auto row =
            firstRow(rightsContainer(), "(rightsGuid=" + ads::EscapeFilterValue(text) + ")", "cn"))
        return Named{row->dn, row->value};
    return std::nullopt;
}

} // namespace

OrvString GuidObjectDn(OrvString const& guid) {
    auto found = lookUp(guid);
    return found ? OrvString(found->dn.c_str()) : OrvString();
}

OrvString GuidName(OrvString const& guid) {
    auto found = lookUp(guid);
    return found ? OrvString(found->name.c_str()) : OrvString();
}

OrvString GuidOfName(OrvString const& name) {
    // Text that already parses as a canonical GUID is only reformatted with braces; no directory
    // search is made.
    if (auto g = canonical(name)) return OrvString(g->toBracedString().c_str());
    if (!name.length()) return OrvString();
    std::string value = ads::EscapeFilterValue(N(name));
    if (auto row = firstRow(namingContext(u"schemaNamingContext"),
                            "(lDAPDisplayName=" + value + ")", "lDAPDisplayName")) {
        ComPtr<IADs> schemaObject;
        VARIANT bytes;
        // The schemaIDGUID is read by binding the schema object, because the search reads text
        // attributes only. A value other than 16 bytes is ignored, and the rights search follows.
        if (BindObject(OrvString(row->dn.c_str()), schemaObject) >= 0 && schemaObject &&
            schemaObject->Get(u"schemaIDGUID", bytes) >= 0 && bytes.bytes() &&
            bytes.bytes()->size() == 16) {
            auto g = sec::Guid::fromBytes(std::span<BYTE const>(*bytes.bytes()));
            if (g) return OrvString(g->toBracedString().c_str());
        }
    }
    if (auto row = firstRow(rightsContainer(), "(cn=" + value + ")", "rightsGuid"))
        if (auto g = sec::Guid::fromString(std::string_view(row->value)))
            return OrvString(g->toBracedString().c_str());
    // Last resort. The query's status is not checked, and the result is whatever querySchemaGuid
    // leaves in known.
    OrvString known;
    OrvMan::querySchemaGuid(name, known);
    return known;
}

} // namespace acl
