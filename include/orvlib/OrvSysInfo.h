#pragma once
// OrvSysInfo: who, where and which domain, from a process-wide cache filled once;
// OrvNameInfo: one directory name in every name format.
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

class ORVLIB_API OrvSysInfo {
public:
    static OrvStatus loadInfo();
    static OrvStatus reloadInfo();

    static OrvRecord const& getUserName();
    static OrvRecord const& getComputerName();
    static OrvString const& getDomainDNSName();
    static OrvString const& getDCName();
    static OrvString const& getForestDNSName();
    static OrvString const& getDomainShortName();
    static OrvString const& getPDCRoleOwner();
    static OrvString const& getSchemaRoleOwner();
    static OrvString const& getSiteName();
    static OrvString const& getDCSiteName();
    static bool isNativeMode();
    static OrvString const& getLdapBind();
    static OrvString const& getLdapBindEx();
    static OrvStatus const& getLoadStatus();

    static OrvStatus getTrees(OrvRecordA& out);
    static OrvStatus refreshSchemaCache();

    static void setAlternateCredentials(OrvString user, OrvString password);
    static void clearAlternateCredentials();
    static OrvString getAlternateUser();
    static OrvString getAlternatePassword();

    static bool isNTdomainException(OrvString name);

    static OrvString m_alternateUser;
    static OrvString m_alternatePassword;
};

class ORVLIB_API OrvNameInfo {
public:
    // Translates `name`, given in the platform's name type (1 DN ... 12 SID), into every
    // format; a failing step ends the translation and leaves the later fields as they were.
    void set(OrvString const& name, int type);

    OrvString DN, canonical, nt4, display, domainSimple, enterpriseSimple, guid, upn, canonicalExt,
        servicePrincipalName, sid;
};
