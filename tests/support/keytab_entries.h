#pragma once
// What a keytab file holds, read with the Kerberos library.
#include <string>
#include <vector>

struct KeytabEntry {
    std::string principal;
    unsigned kvno = 0;
    int enctype = 0;
};

// Every entry of the keytab file at `path`; empty when it cannot be read.
std::vector<KeytabEntry> KeytabEntries(std::string const& path);
