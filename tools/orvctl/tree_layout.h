#pragma once
// The description `orvctl tree build` reads: facilities and their instances, as text lines
// "Facility: inst1, inst2" (blank lines and # comments skipped) or as JSON
// {"Facility": ["inst1", "inst2"]}.
#include <string>
#include <vector>

struct TreeLayout {
    struct Facility {
        std::string name;
        std::vector<std::string> instances;
    };
    std::vector<Facility> facilities;
};

// Reads and checks the file: every name must be one the product allows, before anything
// is built. False with the reason in `error`.
bool ReadTreeLayout(std::string const& path, TreeLayout& layout, std::string& error);

// The same on the file's text.
bool ParseTreeLayout(std::string const& text, TreeLayout& layout, std::string& error);
