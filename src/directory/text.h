#pragma once
// Small text helpers for the directory manager's log lines and statuses.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

// The narrow (UTF-8) text of a string, for "%s" in log formats.
inline char const* N(OrvString const& s) {
    return static_cast<char const*>(s);
}

// The message a status gives a platform result: the extended error text when there is
// one, else the result's own message.
inline OrvString ErrorText(HRESULT hr) {
    OrvStatus status;
    OrvRecord record = status.getErrorMessage(hr);
    return record.getMsgString().length() ? record.getMsgString() : record.getKeyString();
}
