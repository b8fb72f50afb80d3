// orvctl user NAME [--json]
#include "commands.h"
#include "json_output.h"
#include "report.h"
#include "text_output.h"

#include <orvlib/orvlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// 36 hex digits and dashes, with or without braces, or 32 hex digits.
bool IsGuid(std::string s) {
    // Braces are removed only when the string is exactly 38 characters with '{' first and '}'
    // last, which leaves the 36-character dashed form to check.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36 && s.size() != 32) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // In the 36-character form, positions 8, 13, 18 and 23 must be dashes and every other
        // position a hex digit. The 32-character form has no dash positions, so any dash in it
        // fails.
        bool dash = s.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// The flags start false. `disabled` stays "no" when the userAccountControl search returns no
// entry.
struct AccountState {
    bool expired = false, disabled = false, passwordExpired = false;
};

// Whether one of the account's dates has passed, by the library's rules: the row is checked
// with only that date in it, so one expired date does not hide the other.
bool DatePassed(AttributeRow const& dates, char const* attribute) {
    // userPasswordExpires is preset to the not-set value and replaced only when it is the
    // attribute being checked. For accountExpires the password date stays not-set, so only the
    // account date can make verifyAccount fail. An absent or empty date is left out or stays
    // not-set.
    std::string const notSet = std::to_string(orvUserAuthentication::m_ftNotSet);
    AttributeRow row{{"userPasswordExpires", {notSet}}};
    if (auto it = dates.find(attribute); it != dates.end() && !it->second.empty())
        row[attribute] = {it->second.front()};
    AttributeTable table{{"user", row}};
    // Any error from verifyAccount is read as the date having passed.
    return OrvMan::verifyAccount("user", table).isError();
}

OrvStatus ReadState(OrvString const& dn, OrvString const& guid, AccountState& state) {
    // The dates are read from the user's own domain, which may be a trusted forest's.
    std::string key = Text(guid);
    // The request is keyed "user", but the result is read back below under the GUID text.
    AttributeTable table{{"user", {{"objectGUID", {key}}, {"distinguishedName", {Text(dn)}}}}};
    OrvStatus status = OrvMan::getUserAttributes("user", table);
    if (status.isError()) return status;
    state.expired = DatePassed(table[key], "accountExpires");
    state.passwordExpired = DatePassed(table[key], "userPasswordExpires");

    // A base-scope search (scope 0) on the user's own DN with a match-all filter reads
    // userAccountControl of that entry alone.
    OrvSearch request;
    request.filter = OrvString("(objectClass=*)");
    request.scope = 0;
    request.attributes.insert(OrvString("userAccountControl"));
    OrvRecordA rows;
    status = OrvMan::search(dn, request, rows);
    // Bit 0x2 of userAccountControl marks the account disabled. For example, 514 (512|2) gives
    // disabled and 512 gives not disabled.
    if (status.isOK() && rows.entries() != 0)
        state.disabled = std::strtol(Text(rows.index(0).getValueString()), nullptr, 10) & 0x2;
    // The search status is returned, so a failed userAccountControl read fails the command even
    // after the dates were read.
    return status;
}

int ShowUser(std::string const& name, bool json) {
    OrvString given(name.c_str());
    OrvStatus status;
    // A GUID is first turned into a DN. Any other name goes to findUserInfo as typed.
    if (IsGuid(name)) {
        // Found by GUID first; the record then comes from its DN.
        AttributeTable table;
        std::string key, dn;
        status = OrvMan::searchForUser(OrvString(), OrvString(), given, table, key);
        if (Failed(status, "finding the user")) return NotFoundOrFailed(status);
        AttributeRow row;
        std::string rowKey;
        // If no row matches the GUID, `dn` stays empty, and that empty string is what findUserInfo
        // is given.
        if (orvUserAuthentication::findRowbyObjectGUID(table, key, row, rowKey))
            orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", dn, 0);
        given = OrvString(dn.c_str());
    }
    OrvRecordB user;
    status = OrvMan::findUserInfo(given, user);
    if (Failed(status, "finding the user")) return NotFoundOrFailed(status);
    // The DN printed and used from here on comes from findUserInfo's record, not from the input. A
    // principal or account name is therefore shown with its full DN.
    OrvString const& dn = user.getValueString();
    AccountState state;
    status = ReadState(dn, user.getGuidString(), state);
    if (Failed(status, "reading the account's state")) return NotFoundOrFailed(status);

    // The account is the DN's NetBIOS domain, a backslash and the sAMAccountName.
    std::string account = std::string(Text(OrvMan::convertDnNetBios(dn))) + "\\" +
                          Text(user.getsAMAccountNameString());
    std::string domain = orvUserAuthentication::convertDistinguishedNameToFQDN(Text(dn));
    // An empty UPN becomes JSON null, or "(none)" in text.
    std::string upn = Text(user.getMsgString());
    if (json) {
        WriteJson({{"dn", Text(dn)},
                   {"guid", Text(user.getGuidString())},
                   {"sid", Text(user.getSidString())},
                   {"account", account},
                   {"upn", upn.empty() ? Json() : Json(upn)},
                   {"domain", domain},
                   {"expired", state.expired},
                   {"disabled", state.disabled},
                   {"passwordExpired", state.passwordExpired}});
        return kOk;
    }
    auto yesNo = [](bool b) { return b ? "yes" : "no"; };
    Out(stdout, "DN               : %s\n", Text(dn));
    Out(stdout, "GUID             : %s\n", Text(user.getGuidString()));
    Out(stdout, "SID              : %s\n", Text(user.getSidString()));
    Out(stdout, "Account          : %s\n", account.c_str());
    Out(stdout, "UPN              : %s\n", upn.empty() ? "(none)" : upn.c_str());
    Out(stdout, "Domain           : %s\n", domain.c_str());
    Out(stdout, "Expired          : %s\n", yesNo(state.expired));
    Out(stdout, "Disabled         : %s\n", yesNo(state.disabled));
    Out(stdout, "Password expired : %s\n", yesNo(state.passwordExpired));
    return kOk;
}

} // namespace

// The options live in a shared_ptr. CLI11 binds to its fields and the stored action reads them
// after parsing, so they must outlive this function.
void AddUserCommand(Commands& commands) {
    struct Options {
        std::string name;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* cmd = commands.add(
        "user",
        "A user's DN, GUID, SID, account, principal name, domain and account state; exit 1 "
        "when it is not found",
        [options] { return ShowUser(options->name, options->json); });
    // NAME is required, so running `user` without it is a parse error and ShowUser is never
    // reached.
    cmd->add_option("NAME", options->name,
                    "A DN, principal name, DOMAIN\\account (or DOMAIN/account), an account name "
                    "of the current domain, or a GUID")
        ->required();
    cmd->add_flag("--json", options->json, "Write JSON");
}
