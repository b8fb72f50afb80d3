#ifndef ORVLIB_ORVLIB_C_H
#define ORVLIB_ORVLIB_C_H
// The library's C functions, for callers that cannot use its classes. A C11 compiler takes
// this header on its own; the two conversion functions at the end are for C++ callers only.
//
// Calling convention: the functions were declared with the standard Windows convention
// (the callee removes the arguments). x86-64 Linux has a single calling convention, so
// nothing is said about it here; every function returns a 32-bit int.
//
// Text: every `const char *` argument is UTF-8 terminated by a zero byte. An invalid byte
// sequence reads as U+FFFD; nothing is read past the terminator. A text longer than 509
// UTF-16 units does not fit: the function fails with error 202 and does nothing.
//
// Output buffers: every `char *` output is a caller buffer of at least 511 bytes; there is no
// size argument. The library writes at most 510 bytes of UTF-8 and the terminator, never half
// a character. A result that does not fit is not written: the function fails with error 202
// (only the last error's texts are cut short instead, see getLastError).
// `getUtfTest`'s wide output holds at least 511 UTF-16 units. Outputs are written only when
// the function succeeds (except the advice texts, written on failure).
//
// Errors: the outcome of the latest call, from any thread, is kept as one process-wide
// last-error status (read it with getLastError or getLastOrvCapiError); lists go into one
// process-wide result set (read it with getIndexedRecord, empty it with deleteQueryResults).
// Both are guarded, so calls from several threads at once are safe, but the latest writer
// wins: callers that want their own call's error or list serialise their calls. A null
// pointer argument fails with error 201 ("Invalid pointer in C-API call to library", the
// function's name as value). Functions return -1 on failure unless said otherwise.
#include <orvlib/export.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

// ---- The last error and the result set ----

// 0 when the latest call succeeded (`msgOut` is then emptied); 1 with the first error record's
// key, value and message; without records, key "Unknown error" and message "No error
// information". -1 for a null argument. A text longer than 510 bytes is cut after the last
// whole character that fits, so that the error stays readable.
ORVLIB_API int getLastError(char* keyOut, char* valueOut, char* msgOut);
// As getLastError, plus the record's code in `codeOut` as "0x%X (%d)" (hex, then decimal).
ORVLIB_API int getLastOrvCapiError(char* keyOut, char* valueOut, char* msgOut, char* codeOut);
// Record `index` (0-based) of the result set; an index outside it adds error 202.
ORVLIB_API int getIndexedRecord(int index, char* keyOut, char* valueOut);
// Empties the result set; 0.
ORVLIB_API int deleteQueryResults(void);

// ---- Domains ----

// The current domain: `out1` its DNS name, `out2` its DN, both upper case.
ORVLIB_API int getCurrentDomain(char* out1, char* out2);
// The forest's domains, then the externally trusted ones, into the result set; returns the
// number of records (never -1).
ORVLIB_API int getDomainList(void);
// A domain controller of `domain` (`dcOut` is emptied first).
ORVLIB_API int FindDomainController(const char* domain, char* dcOut);
// The domain `machine` belongs to.
ORVLIB_API int getRemoteDomain(const char* machine, char* domainOut);
// Whether the directory can be reached and read.
ORVLIB_API int testEnvironment(void);

// ---- Users ----

// The calling user: `out1` the name, `out2` the DN (or the account name); 0.
ORVLIB_API int getUser(char* out1, char* out2);
// A user named by DN (any text with "="), principal name, DOMAIN\account or account name:
// 1 with its GUID, 0 when the GUID is empty.
ORVLIB_API int getUserGuid(const char* user, char* guidOut);
// As getUserGuid, with DOMAIN\account in `samOut` (emptied first).
ORVLIB_API int getUserSam(const char* user, char* samOut);

// ---- The product tree ----

// The facilities of a root unit, or of the single root of a domain, into the result set;
// returns their number. A facility or instance DN is error 153, any other DN error 154.
ORVLIB_API int getFacilityList(const char* dn);
// The instances of a facility into the result set; returns their number.
ORVLIB_API int getInstanceList(const char* facilityDn);
// 0 when the domain has no product root unit, 1 when it has one; more than one is error 106.
ORVLIB_API int isValidTESKDomainOU(const char* dn);
// Checks the unit's groups (no repair).
ORVLIB_API int CheckInstanceGroups(const char* dn);
// Deletes the user's profile on this machine.
ORVLIB_API int deleteTESKProfile(const char* account);

// ---- Local groups, rights and SIDs ----
// `msgOut` receives advice for the administrator when the change fails, and is emptied when
// it succeeds. A product group is named by its unit's DN and its name; the local group gets
// its account as DOMAIN/account.

ORVLIB_API int RemoveGroupFromAdminGroup(const char* account, char* msgOut);
ORVLIB_API int RemoveGroupFromLumoGroup(const char* parentDn, const char* groupName,
                                        const char* localGroup, char* msgOut);
ORVLIB_API int addInstanceGrouptoLUMOGroup(const char* parentDn, const char* groupName,
                                           const char* localGroup, char* msgOut);
ORVLIB_API int addServiceGrouptoAdminGroup(const char* parentDn, const char* groupName,
                                           char* msgOut);
// The SID of an account in `*sidOut`; free it with freeSidEx. The outcome of the lookup
// itself is not kept as the last error.
ORVLIB_API int getSidEx(const char* name, void** sidOut);
// Frees a SID getSidEx gave; null is ignored.
ORVLIB_API void freeSidEx(void* sid);
// Gives (`add` non-zero) or takes an account right of the local policy. The outcome is not
// kept as the last error.
ORVLIB_API int updateLocalRightsEx(const char* account, const char* right, int add);

// ---- Test and lifecycle ----

// `wideOut` receives "abcdefghi" as UTF-16, `out1` the same as UTF-8, `out2` the UTF-8 of
// "abcdef" U+0137 U+0123 "ghi" U+0157.
ORVLIB_API int getUtfTest(char16_t* wideOut, char* out1, char* out2);
// Empties the process-wide directory caches; they refill on next use.
ORVLIB_API void ClearAdObjectCache(void);
// Ends the library's background work and releases per-process state; also runs at unload.
ORVLIB_API void ShutdownOrvLib(void);

#ifdef __cplusplus
} // extern "C"

class OrvString;

extern "C" {
// `out` = the UTF-8 text `utf8`; returns its length in UTF-16 units. A null `utf8` reads as
// the empty text. A text longer than 509 units does not fit: `out` is emptied and the result
// is -1.
ORVLIB_API int getInputUtf8(char const* utf8, OrvString& out);
// Writes `s` as UTF-8 into `out` (at least 511 bytes; `out[0]` and `out[510]` are zeroed
// first). Returns the number of bytes; -1 for an empty `s` (then `out` holds ""); 0 when it
// does not fit in 510 bytes (then `out` holds "").
ORVLIB_API int setReturnUtf8(char* out, OrvString const& s);
}
#endif

#endif // ORVLIB_ORVLIB_C_H
