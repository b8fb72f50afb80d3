#pragma once
// The rows of an authentication-service search in the order the directory returned them
// ("row0", "row1", ...; the table's own order would put "row10" before "row2").
#include <orvlib/orvUserAuthentication.h>

#include <string>

template <class F> void ForEachRowInOrder(AttributeTable const& table, F&& visit) {
    for (size_t n = 0;; ++n) {
        auto it = table.find("row" + std::to_string(n));
        if (it == table.end()) return;
        visit(it->second);
    }
}
