#pragma once
// What the checks share: the fix report (one record with code 0 per repair made), and telling
// a read that found nothing from one that could not ask.
#include <orvlib/OrvStatus.h>

inline void RecordFix(OrvStatus& fixReport, OrvString const& text, OrvString const& dn,
                      OrvString const& detail = OrvString()) {
    OrvRecord record(text, dn);
    record.setCode(0);
    if (detail.length()) record.setMsg(detail);
    fixReport.addError(record);
}

// A failed read whose every error is "there is no such object": an answer for a check (the
// group is missing), where an unreachable controller or a refused read is not.
inline bool OnlyNoSuchObject(OrvStatus const& read) {
    constexpr int kNoSuchObject = static_cast<int>(0x80072030); // LDAP_NO_SUCH_OBJECT
    for (unsigned i = 0; i < read.entries(); ++i)
        if (read.index(i).getCode() != kNoSuchObject) return false;
    return true;
}
