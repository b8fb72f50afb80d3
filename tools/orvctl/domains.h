#pragma once
// `orvctl domains`: the current domain, the forest's domains and the external trusts.
int DomainsCommand();
// `orvctl find NAME`: DN, GUID, SID and account of an object named by DN, DOMAIN\account,
// principal name or GUID.
int FindCommand(char const* name);
