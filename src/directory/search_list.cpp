// OrvMan::updateSearchList: account rows from the rows of a user search.
#include <orvlib/OrvMan.h>

void OrvMan::updateSearchList(AttributeTable const& rows, std::vector<OrvAccountRow>* list) {
    // A null list is ignored, and nothing is read.
    if (list == nullptr) return;
    for (auto const& entry : rows) {
        OrvAccountRow account;
        // Slot i of the account takes names[i], so the account must have at most three slots. Rows
        // are added in the table's own iteration order.
        char const* const names[] = {"distinguishedName", "sAMAccountName", "userPrincipalName"};
        for (size_t i = 0; i < account.size(); ++i)
            orvUserAuthentication::getAttributeFromRow(entry.second, names[i], account[i], 0);
        list->push_back(account);
    }
}
