// Where a DN stands in the product tree, and the names of units and groups.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "product/root_name.h"
#include "runtime/log.h"

namespace {

OrvString const kRootName(kTeskRootName);

// Read as kSgSuffix[kind], with the kind's own value as the index, and only for kinds from
// SG_CONFIG through SG_SERVICE.
char16_t const* const kSgSuffix[] = {u"Config", u"Setup", u"Service"};

// The components from `from` to the end, as parseDN returned them; empty when there are
// not more than `from` components.
OrvString tail(OrvString const& dn, unsigned from) {
    OrvRecordA parts;
    parts.parseDN(dn);
    OrvString out;
    // formatDN joins components from `from` through the last one. For OU=I,OU=F,OU=Root,DC=x,DC=y,
    // a `from` of 2 gives OU=Root,DC=x,DC=y.
    if (parts.entries() > from) parts.formatDN(from, parts.entries() - 1, out);
    return out;
}

} // namespace

// Walks the components from the domain end inward and compares only their values, never their
// keys. Components before the root name leave the level at 0, the root name sets 1, and each later
// component adds one. So OU=I,OU=F,OU=Root,DC=x gives 3. A fourth component, such as a CN under an
// instance, or a second root name, gives -1.
int OrvTesk::evalTeskTarget(OrvString const& dn) {
    OrvRecordA parts;
    parts.parseDN(dn);
    int level = 0;
    for (unsigned i = parts.entries(); i-- > 0;) {
        if (parts.index(i).getValueString().icompare(kRootName)) {
            if (level != 0) return -1;
            level = 1;
        } else if (level == 1) {
            level = 2;
        } else if (level == 2) {
            level = 3;
        } else if (level == 3) {
            level = -1;
        }
    }
    return level;
}

OrvStatus OrvTesk::validTeskFacilityName(OrvString const& name) {
    OrvStatus st;
    // Names longer than 32 characters are refused before any other test.
    if (name.length() > 32) {
        st.addError(ORV_ERR_FACILITY_NAME_TOO_LONG, status_text::kFacilityNameTooLong, name);
        return st;
    }
    // Below a unit of that name nothing could tell the root from the facility.
    if (name.icompare(kRootName)) {
        st.addError(ORV_ERR_FACILITY_NAME_CHARACTERS, status_text::kFacilityNameIsRoot, name);
        return st;
    }
    // A name that escaping lengthens holds a character LDAP treats specially, so it is refused, as
    // is one that fails isNetBios.
    OrvString escaped(name);
    escaped.formatLdapEscape();
    if (!name.isNetBios() || escaped.length() != name.length())
        st.addError(ORV_ERR_FACILITY_NAME_CHARACTERS, status_text::kFacilityNameCharacters, name);
    return st;
}

OrvStatus OrvTesk::validTeskInstanceName(OrvString const& name) {
    OrvStatus st;
    OrvString upper(name);
    upper.toUpper();
    // At most five characters, starting with a letter, with only letters and digits, and neither
    // LOCAL nor SDDSN in any case.
    bool valid = name.length() < 6 && upper != u"LOCAL" && upper != u"SDDSN" &&
                 name.isLeadingAlpha() && name.isAlphaNum();
    if (!valid)
        st.addError(ORV_ERR_INSTANCE_NAME_INVALID,
                    OrvString(status_text::kInstanceNameInvalidBefore) + name +
                        OrvString(status_text::kInstanceNameInvalidAfter),
                    u"");
    return st;
}

OrvStatus OrvTesk::validTeskOuName(OrvString const& name, int level) {
    // Only the facility (2) and instance (3) levels carry validated names. The root and any other
    // level get an error.
    if (level == 2) return validTeskFacilityName(name);
    if (level == 3) return validTeskInstanceName(name);
    OrvStatus st;
    st.addError(ORV_ERR_OU_LEVEL_INVALID, status_text::kOuLevelInvalid, name);
    return st;
}

OrvStatus OrvTesk::formSGname(OrvString const& unitDn, TESKAD_SG kind, OrvString& groupName,
                              OrvString& accountName) {
    OrvStatus st;
    groupName.empty();
    accountName.empty();
    int level = evalTeskTarget(unitDn);
    // A root unit (level 1) is accepted and its name is the root name itself.
    if (level == 0 || level == -1) {
        st.addError(ORV_ERR_TESK_OU_NAME_INVALID, status_text::kTeskOuNameInvalid, unitDn);
        return st;
    }
    OrvRecordA parts;
    parts.parseDN(unitDn);
    OrvString name;
    if (level == 1) {
        name = kRootName;
    } else if (level == 2) {
        name = parts.index(0).getValueString();
    } else {
        name = parts.index(1).getValueString() + OrvString(u"_") + parts.index(0).getValueString();
    }
    name += OrvString(u"_");
    // A kind outside the range gets no suffix, so the name ends with the underscore.
    if (kind >= SG_CONFIG && kind <= SG_SERVICE) name += OrvString(kSgSuffix[kind]);
    groupName = name;
    accountName = name;
    accountName.toUpper();
    // Long account names become 15 characters plus 5 random digits. FACILITYNAME_INST_CONFIG (24
    // characters) becomes FACILITYNAME_IN followed by five digits. Each call draws new digits, so
    // such a name cannot be formed again.
    if (accountName.length() > 20) {
        accountName.truncate(15);
        accountName += OrvMan::stringRandomNumber(5);
    }
    return st;
}

OrvStatus OrvTesk::formSGname(OrvString const& unitDn, TESKAD_SG kind, OrvString& groupName) {
    OrvString accountName;
    return formSGname(unitDn, kind, groupName, accountName);
}

OrvStatus OrvTesk::formSecurityGroupDN(OrvString const& unitDn, TESKAD_SG kind,
                                       OrvString& groupDn) {
    groupDn.empty();
    OrvString name;
    OrvStatus st = formSGname(unitDn, kind, name);
    // The group is a CN directly under the unit. On error, groupDn stays empty from the clearing
    // above.
    if (st.isOK()) groupDn.formDN(unitDn, u"CN", name);
    return st;
}

OrvString OrvTesk::getRootOU(OrvString const& instanceDn) {
    OrvString root = tail(instanceDn, 2);
    LogInfo("OrvTesk::getRootOU", "Root OU: %s", static_cast<char const*>(root));
    return root;
}

OrvString OrvTesk::getFacilityOU(OrvString const& instanceDn) {
    OrvString facility = tail(instanceDn, 1);
    LogInfo("OrvTesk::getFacilityOU", "Facility OU: %s", static_cast<char const*>(facility));
    return facility;
}

// Scans from the leaf, skips DC components and stops at the root name, keeping the last value
// seen. OU=I,OU=F,OU=Root,DC=x gives F, CN=F_I_Config under that instance also gives F, and the
// root's own DN gives an empty name.
OrvString OrvTesk::getFacilityName(OrvString const& dn) {
    OrvString name;
    if (dn.length() == 0) return name;
    OrvRecordA parts;
    parts.parseDN(dn);
    for (unsigned i = 0; i < parts.entries(); ++i) {
        OrvRecord const& part = parts.index(i);
        if (OrvString(u"DC").icompare(part.getKeyString())) continue;
        if (part.getValueString().icompare(kRootName)) break;
        name = part.getValueString();
    }
    LogInfo("OrvTesk::getFacilityName", "Facility name for this group is %s",
            static_cast<char const*>(name));
    return name;
}
