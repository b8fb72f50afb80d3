#pragma once
// Accounts inside the product's units that hold the highest rights of their domain or
// forest: reported by `tree check`, never moved (where an account lives is the
// administrator's call).
#include <orvlib/orvlib.h>

#include <string>
#include <vector>

struct PrivilegedAccount {
    std::string dn, account;
};

// The privileged accounts at and below each unit of `units` (one search per unit tree):
// members, directly, nested or by primary group, of the administrators' and operators'
// groups and of the controllers' groups, accounts the directory marks as protected
// (adminCount 1), and krbtgt.
OrvStatus FindPrivilegedAccounts(std::vector<std::string> const& units,
                                 std::vector<PrivilegedAccount>& found);
