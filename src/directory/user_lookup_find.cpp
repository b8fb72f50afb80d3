// OrvMan::findUser and findUserInfo: a user named in any of the user-name forms, to its DN or
// its identity record.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "directory/user_name_form.h"
#include "platform/win/clock.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <string>

namespace {

using Kind = UserNameForm::Kind;

// The log lines of the fast path, which differ between the two callers.
struct FastPathTexts {
    // calling is logged before the validation call, notFound when it gives no match, and noDomain
    // when no domain DN can be derived from the name.
    char const* calling;
    char const* notFound;
    char const* noDomain;
};

// The DN of a principal name found among the account rows of the forest; empty when there is
// none.
OrvString FastPathDn(OrvString const& name, char const* tag, FastPathTexts const& texts) {
    // Only names holding an '@' take the fast path.
    if (!name.contains(u'@')) return OrvString();
    OrvString domainDn;
    if (OrvMan::getDomainDNByUser(name, domainDn).isError() || domainDn.length() == 0) {
        LogInfo(tag, "%s", texts.noDomain);
        return OrvString();
    }
    LogInfo(tag, "%s", texts.calling);
    std::vector<std::string> found =
        OrvMan::ValidateUserAndRetrieveAttributes(N(domainDn), N(name));
    // A match comes back as exactly three values, {domain DN, account, DN}; the DN is the third.
    if (found.size() != 3) {
        LogInfo(tag, "%s", texts.notFound);
        return OrvString();
    }
    return OrvString(found[2].c_str());
}

// The credentials of a lookup: the user being looked up, only when a password is given (an
// account name alone would be a bind without a password).
OrvString SearchUser(UserNameForm const& form, OrvString const& password) {
    // Without a password the user is passed on empty as well.
    return password.length() != 0 ? form.account : OrvString();
}

// The unsigned tick difference stays correct across a wrap of GetTickCount.
void LogElapsed(unsigned long start, char const* tag, char const* what) {
    if (IsLog())
        LogInfo(tag, "time: %d, function: %s", static_cast<int>(GetTickCount() - start), what);
}

} // namespace

// A DN found on the fast path returns at once with an OK status, before the name is classified.
// Otherwise it searches by DN for DN forms; for other forms it runs the UPN search when the name
// is a UPN, then the account-name search if nothing was found. The status returned is that of the
// last search run.
OrvStatus OrvMan::findUser(OrvString const& name, OrvString& dn, OrvString const& password) {
    char const* const tag = "OrvMan::findUser";
    OrvThread::InitComEx(tag);
    OrvString fast = FastPathDn(
        name, tag,
        {"Calling ValidateUserAndRetrieveAttributes to fetch userSAMName and domainDN",
         "could not find user's SAMName and FQDN with ValidateUserAndRetrieveAttributes,"
         "proceeding with regular search",
         "could not domain for ValidateUserAndRetrieveAttributes,proceeding with regular search"});
    if (fast.length() != 0) {
        LogInfo(tag, "ValidateUserAndRetrieveAttributes returned userDN(%s)", N(fast));
        dn = fast;
        return OrvStatus();
    }

    OrvStatus status;
    dn.empty();
    if (name.length() == 0) {
        status.addError(ORV_ERR_USER_NAME_MISSING, status_text::kFindUserCallNoName, name);
        return status;
    }
    UserNameForm form;
    status = ClassifyUserName(name, tag, form);
    if (status.isError()) return status;
    LogInfo(tag, "Find User Info dnDomain = %s", N(form.domainDn));

    OrvSearch request;
    request.attributes.insert(OrvString("distinguishedName"));
    OrvString user = SearchUser(form, password);
    OrvRecordA found;
    // Each run clears found and overwrites status, so an earlier search's error does not survive a
    // later search.
    auto run = [&](std::string const& filter, char const* what, char const* missed) {
        unsigned long start = GetTickCount();
        request.filter = OrvString(filter.c_str());
        found.clear();
        status = search(form.domainDn, request, found, user, password);
        LogElapsed(start, tag, found.entries() ? what : missed);
    };
    if (form.kind == Kind::Dn) {
        LogInfo(tag, "Using DN Search for user %s", N(form.name));
        run(PersonFilter("distinguishedName", form.name), "FindUserInfo DN Search",
            "FindUserInfo DN Search - User not found");
    } else {
        if (form.kind == Kind::Upn) {
            LogInfo(tag, "Using UPN Search for user %s", N(form.name));
            run(PersonFilter("userPrincipalName", form.name), "FindUser UPN Search",
                "FindUser UPN Search - User not found");
        }
        // Runs for account-name forms, and for a UPN whose search returned no entries.
        if (found.entries() == 0) {
            LogInfo(tag, "Using sAMAccountName Search for user %s", N(form.account));
            run(PersonFilter("sAMAccountName", form.account), "FindUser sAMAccount Search",
                "FindUser sAMAccount Search - User not found");
        }
    }
    // Only the first entry is used; when nothing is found, dn gets no value from the search.
    if (found.entries() != 0) dn = found.index(0).getValueString();
    return status;
}

OrvStatus OrvMan::findUser(OrvString const& name, OrvString& dn) {
    return findUser(name, dn, OrvString());
}

// A DN found on the fast path replaces the name, so the search below is by DN. The last searchB
// call decides both out and the returned status.
OrvStatus OrvMan::findUserInfo(OrvString name, OrvRecordB& out, OrvString const& password,
                               OrvInstanceCredentials* instance) {
    char const* const tag = "OrvMan::findUserInfo";
    OrvThread::InitComEx(tag);
    LogInfo(tag, "Entering");
    OrvString fast = FastPathDn(
        name, tag,
        {"Calling ValidateUserAndRetrieveAttributes to fetch userDN",
         "Could not find user's SAMName and FQDN with ValidateUserAndRetrieveAttributes,"
         "proceeding with regular search",
         "Could not domain for ValidateUserAndRetrieveAttributes,proceeding with regular search"});
    // When the fast path finds nothing, name stays as given and the regular classification handles
    // it.
    if (fast.length() != 0) name = fast;

    OrvStatus status;
    if (name.length() == 0) {
        status.addError(ORV_ERR_USER_NAME_MISSING, status_text::kFindUserCallNoName, name);
        LogInfo(tag, "Exiting");
        return status;
    }
    UserNameForm form;
    // The found DN comes back lower-cased: it is a DN all the same.
    status = ClassifyUserName(name, tag, form, fast.length() != 0);
    if (status.isError()) {
        LogInfo(tag, "Exiting");
        return status;
    }
    LogInfo(tag, "%s",
            form.kind == Kind::Dn    ? "searchDN = true"
            : form.kind == Kind::Upn ? "searchUpn = true"
                                     : "searchSam = true");
    LogInfo(tag, "Searching User in domain = %s", N(form.domainDn));

    OrvSearch request;
    for (char const* attribute :
         {"distinguishedName", "objectGUID", "objectSID", "sAMAccountName", "primaryGroupID"})
        request.attributes.insert(OrvString(attribute));
    // The password goes to the bind as given: passwords are case-sensitive.
    OrvString user = SearchUser(form, password);
    // `failed` is the failure line before the domain, `after` what follows it.
    auto run = [&](std::string const& filter, char const* query, char const* calling,
                   char const* failed, char const* after) {
        LogInfo(tag, "%s", calling);
        request.filter = OrvString(filter.c_str());
        // Each run writes out and status again; a later run replaces what an earlier one left.
        status = searchB(form.domainDn, request, out, user, password, instance);
        if (status.isOK())
            LogInfo(tag, "Searching with %s Found User = %s, domain = %s ", query,
                    N(out.getValueString()), N(form.domainDn));
        else
            LogInfo(tag, "%s%s%s", failed, N(form.domainDn), after);
    };
    if (form.kind == Kind::Dn) {
        run(PersonFilter("distinguishedName", form.name), "DN Query",
            "Calling OrvMan::searchB Using DN Query",
            "Searching with DN Query Failed to find User in domain = ", "");
    } else {
        if (form.kind == Kind::Upn)
            run(PersonFilter("userPrincipalName", form.name), "UPN Query",
                "Calling OrvMan::searchB using UPN Query",
                "Searching with UPN Query Failed to Find User in domain = ", " ");
        // For a UPN, the account-name search runs only when the UPN search's status is an error.
        // Other non-DN forms go straight to it.
        if (form.kind != Kind::Upn || status.isError())
            run(PersonFilter("sAMAccountName", form.account), "SAM Query",
                "Calling OrvMan::searchB Using SAM Query",
                "Searching with SAM Query  Failed to Find the User in domain = ", "");
    }
    LogInfo(tag, "Exiting");
    return status;
}

// The same as the full overload with no password and no instance credentials.
OrvStatus OrvMan::findUserInfo(OrvString name, OrvRecordB& out) {
    return findUserInfo(name, out, OrvString(), nullptr);
}
