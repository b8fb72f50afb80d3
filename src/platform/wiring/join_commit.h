#pragma once
// The files and the record of a join, committed as one step.
#include "platform/wiring/join_record.h"

#include <orvlib/wintypes.h>

#include <string>
#include <vector>

namespace wiring {

// A file of the join: `staged` (written and flushed beside it) takes the place of `target`;
// an empty `staged` removes `target`.
struct JoinFile {
    std::string staged, target;
};

// Puts the files in place and writes the record as one step: should either fail, every file is
// as it was before (its former content put back), the staged files are gone and the former
// record stays. Returns 0, or a Win32 error with a reason in `message`.
DWORD CommitJoin(std::vector<JoinFile> const& files, JoinRecordData const& record,
                 std::string& message);

} // namespace wiring
