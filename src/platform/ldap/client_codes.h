#pragma once
// libldap reports its own failures (no answer, timeout, a filter it cannot encode) as negative
// codes; the server interface carries them as the numbers AD's client uses (81 and up), so
// callers see one code whatever the server.
namespace ldapdir {

// A libldap result code in the server interface's numbering; server codes pass unchanged.
int DirsvcCode(int libldapCode);

} // namespace ldapdir
