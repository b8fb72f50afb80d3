// Checking a filter fragment with the directory's own RFC 4515 parser.
#include "directory/filter_clause.h"

#include "platform/dirsvc/filter.h"

bool IsOneFilterItem(std::string const& clause, std::string& error) {
    // The parser also takes a bare "a=b" and surrounding blanks; a fragment spliced into a
    // filter must be exactly "(...)".
    if (clause.size() < 2 || clause.front() != '(' || clause.back() != ')') {
        error = "not enclosed in parentheses";
        return false;
    }
    return dirsvc::parseFilter(clause, &error).has_value();
}
