// OrvMan::verifyAccount and getUserAttributes: whether a found user's account can be used
// (password and account not expired, not deleted), from the expiry dates in its table row.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "platform/ads/syntax.h"
#include "platform/win/ascii.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

// The largest signed 64-bit count. TimeText clamps to it, and verifyAccount reads it, like 0, as
// "never".
constexpr std::uint64_t kNeverExpires = 0x7FFFFFFFFFFFFFFFULL;

// A decimal count; anything else fails the check without a message.
std::uint64_t ParseCount(std::string const& text) {
    // from_chars accepts plain decimal digits only. Text such as "0x7FFFFFFFFFFFFFFF" fails here,
    // which is why verifyAccount matches that text before it parses. An empty string or trailing
    // characters fail as well.
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        orvUserAuthentication::buildErrorMsgAndThrow("");
    return value;
}

// "2024-03-05 07:04:09.020" (UTC)
std::string TimeText(std::uint64_t count) {
    // Counts above the largest signed value are clamped so that the cast to a signed count stays
    // non-negative.
    SYSTEMTIME t = ads::FileTimeToSystemTime(
        static_cast<std::int64_t>(count > kNeverExpires ? kNeverExpires : count));
    char text[48];
    std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u.%03u", unsigned(t.wYear),
                  unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond), unsigned(t.wMilliseconds));
    return text;
}

// Appends the calendar text of the date to the attribute's values; true when it has passed.
bool CheckDate(AttributeRow& row, char const* attribute, std::uint64_t count) {
    // The calendar text is appended after the attribute's existing values, so after a check the
    // row carries both the raw count and its text.
    row[attribute].push_back(TimeText(count));
    return orvUserAuthentication::isExpired(count);
}

} // namespace

// Runs three checks in order: password expiry, account expiry, then deletion. The first failed
// check stops the rest. Its message goes into the status under ORV_ERR_USER_LOOKUP and also into
// the table's results for key. Only OrvAuthFailure is caught here.
OrvStatus OrvMan::verifyAccount(std::string const& key, AttributeTable& table) {
    char const* const tag = "OrvMan::verifyAccount";
    OrvStatus status;
    try {
        AttributeRow& row = orvUserAuthentication::getRow(key, table);
        std::string passwordExpires, accountExpires, deleted;
        orvUserAuthentication::getAttributeFromRow(row, "userPasswordExpires", passwordExpires, 0);
        // A row without a password expiry is treated as a user whose attributes were not found.
        if (passwordExpires.empty())
            orvUserAuthentication::buildErrorMsgAndThrow("User Attributes not found");
        if (CheckDate(row, "userPasswordExpires", ParseCount(passwordExpires)))
            orvUserAuthentication::buildErrorMsgAndThrow("User password has expired");

        // 0 and the largest count both mean "never", however the value was written.
        orvUserAuthentication::getAttributeFromRow(row, "accountExpires", accountExpires, 0);
        // A missing accountExpires means the account does not expire. The hex spelling of "never"
        // is compared without regard to case.
        if (!accountExpires.empty() && !AsciiIEquals(accountExpires, "0x7FFFFFFFFFFFFFFF")) {
            std::uint64_t count = ParseCount(accountExpires);
            // For 0 and the largest count, CheckDate is skipped, so no calendar text is appended
            // to accountExpires.
            if (count != 0 && count != kNeverExpires && CheckDate(row, "accountExpires", count))
                orvUserAuthentication::buildErrorMsgAndThrow("User account has expired");
        }
        orvUserAuthentication::getAttributeFromRow(row, "isDeleted", deleted, 0);
        // Any non-empty isDeleted value fails the check, whatever its text.
        if (!deleted.empty())
            orvUserAuthentication::buildErrorMsgAndThrow("User has been marked for deletion");
    } catch (OrvAuthFailure const& failure) {
        // ParseCount throws with an empty message, so that case is given this fallback text.
        std::string message =
            *failure.what() ? failure.what() : "Error encountered but no cause reported";
        status.addError(ORV_ERR_USER_LOOKUP, OrvString(tag), OrvString(message.c_str()));
        addErrorToResultsInPlace(table, key, message);
    }
    return status;
}

// Reads the GUID and DN already in the table for key, derives the DNS domain from the DN and has
// GetADUserAttributes add to the same table. Missing attributes are passed on as empty strings.
// Only a negative HRESULT makes the status an error.
OrvStatus OrvMan::getUserAttributes(std::string const& key, AttributeTable& table) {
    char const* const tag = "OrvMan::getUserAttributes";
    OrvThread::InitComEx(tag);
    OrvStatus status;
    std::string guid, dn;
    getAttributeFromResults(table, key, "objectGUID", guid, 0);
    getAttributeFromResults(table, key, "distinguishedName", dn, 0);
    std::string domain = orvUserAuthentication::convertDistinguishedNameToFQDN(dn);
    LogInfo(tag, "Calling orvUserAuthentication::GetADUserAttributes ");
    orvUserAuthentication auth("NTLM");
    HRESULT hr = auth.GetADUserAttributes(domain, guid, table);
    if (hr < 0) status.isError(hr);
    return status;
}
