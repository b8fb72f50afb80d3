#pragma once
// The C functions' process-wide state: the last-error status and the result set. One object
// each, shared by every caller thread (the latest writer wins), each change made whole under
// one lock so that concurrent calls cannot tear them.
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

namespace capi {

// ---- The last-error status ----
void ClearStatus();
// Replaces the status with `status`.
void SetStatus(OrvStatus status);
// Appends an error record to the status as it stands.
void AddError(int code, OrvString const& key, OrvString const& value);
// Replaces the status with this one error.
void SetError(int code, OrvString const& key, OrvString const& value);
OrvStatus Status();

// ---- The result set ----
void ClearResults();
void SetResults(OrvRecordA results);
// Record `index`, copied; false when the index lies outside the set.
bool Result(int index, OrvRecord& out);

} // namespace capi
