#pragma once
// The four directory operations on one bound session.
#include "platform/ldap/session.h"

namespace ldapdir {

dirsvc::Result Search(Session& session, dirsvc::SearchRequest const& request,
                      dirsvc::SearchResult& out);
dirsvc::Result Add(Session& session, dirsvc::AddRequest const& request);
dirsvc::Result Modify(Session& session, dirsvc::ModifyRequest const& request);
dirsvc::Result Remove(Session& session, dirsvc::DeleteRequest const& request);

} // namespace ldapdir
