#pragma once
// Text of library strings, and the ways the commands report a failed status on stderr.
#include <orvlib/orvlib.h>

// The string as UTF-8, valid while `s` lives.
char const* Text(OrvString const& s);

// "orvctl: WHAT failed" and the status's records, one indented line each; true when it failed.
bool Failed(OrvStatus const& status, char const* what);

// One "error CODE: key value message" line per record; platform codes in hexadecimal.
void PrintErrors(OrvStatus const& status);

// For a failed status: kNo when it only says that the object or domain was not found,
// else kFailed.
int NotFoundOrFailed(OrvStatus const& status);

// A report of the library's (system information, a name in every format) laid out as the
// library's printReport lays it out, its directory text escaped as all plain text is.
void PrintReport(OrvRecordA const& report);
