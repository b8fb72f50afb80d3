/*
 * Turns a layout description, read from a file or given as text, into a TreeLayout and rejects it
 * before anything is built. ParseTreeLayout clears the layout and picks a reader: the JSON reader
 * when the trimmed text starts with '{', the line reader otherwise. It then runs Check on what the
 * reader produced. ReadTreeLayout only loads the whole file and passes its text on. Each step
 * stops at its first failure and reports it through the shared error string.
 */
#include "tree_layout.h"

#include "json_output.h"

#include <orvlib/orvlib.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Strips spaces, tabs and carriage returns from both ends, and a string of only those gives "".
// For "  ab \r", begin is 2 and the last kept index is 3, so the length is 3-2+1 = 2 and the
// result is "ab".
std::string Trim(std::string const& s) {
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

bool ParseText(std::string const& text, TreeLayout& layout, std::string& error) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Everything from the first # on is a comment. When there is none, find returns npos and
        // substr(0, npos) keeps the whole line.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        // Without a colon the whole line is the name and the facility has no instances, as with
        // "Plant" alone.
        size_t colon = line.find(':');
        TreeLayout::Facility f;
        f.name = Trim(line.substr(0, colon));
        if (colon != std::string::npos) {
            std::istringstream list(line.substr(colon + 1));
            // Empty items are dropped, so "A: x,, y," gives the instances x and y.
            for (std::string item; std::getline(list, item, ',');) {
                item = Trim(item);
                if (!item.empty()) f.instances.push_back(item);
            }
        }
        // The name is tested after the split, so ": x" fails. The line number counts from 1 and
        // includes blank and comment lines.
        if (f.name.empty()) {
            error = "line " + std::to_string(number) + ": no facility name";
            return false;
        }
        layout.facilities.push_back(f);
    }
    return true;
}

bool ParseJson(std::string const& text, TreeLayout& layout, std::string& error) {
    // With false as the third argument, parse returns a discarded value instead of throwing on
    // text that is not JSON.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object of facilities";
        return false;
    }
    for (auto const& [name, instances] : doc.items()) {
        TreeLayout::Facility f;
        f.name = name;
        // A value that is not an array, as in {"A": "x"}, fails the whole parse.
        if (!instances.is_array()) {
            error = "facility " + name + ": its instances must be an array of names";
            return false;
        }
        for (auto const& i : instances) {
            if (!i.is_string()) {
                error = "facility " + name + ": an instance name is not text";
                return false;
            }
            f.instances.push_back(i.get<std::string>());
        }
        layout.facilities.push_back(f);
    }
    return true;
}

// The product's own name rules, and no name twice.
bool Check(TreeLayout const& layout, std::string& error) {
    // Names are compared upper-cased, so "Plant" and "PLANT" count as the same facility. Instance
    // names only need to differ within one facility.
    std::set<std::string> facilities;
    for (auto const& f : layout.facilities) {
        OrvStatus st = OrvTesk::validTeskFacilityName(OrvString(f.name.c_str()));
        if (st.isError()) {
            // The reason is the key string of the status's first record, followed by the name that
            // failed.
            error = std::string(static_cast<char const*>(st.index(0).getKeyString())) + " (" +
                    f.name + ")";
            return false;
        }
        OrvString upper(f.name.c_str());
        upper.toUpper();
        if (!facilities.insert(static_cast<char const*>(upper)).second) {
            error = "facility " + f.name + " is named twice";
            return false;
        }
        std::set<std::string> instances;
        for (auto const& i : f.instances) {
            st = OrvTesk::validTeskInstanceName(OrvString(i.c_str()));
            if (st.isError()) {
                error = static_cast<char const*>(st.index(0).getKeyString());
                return false;
            }
            OrvString u(i.c_str());
            u.toUpper();
            if (!instances.insert(static_cast<char const*>(u)).second) {
                error = "instance " + i + " is named twice in facility " + f.name;
                return false;
            }
        }
    }
    // This is tested last, so an empty layout passes the loop and fails only here. That covers a
    // text of only comments or blank lines, and the JSON {}.
    if (layout.facilities.empty()) {
        error = "no facility is described";
        return false;
    }
    return true;
}

} // namespace

bool ParseTreeLayout(std::string const& text, TreeLayout& layout, std::string& error) {
    // The layout is cleared first, so no facilities from an earlier call remain. A failed parse
    // leaves those read before the failure.
    layout = TreeLayout{};
    std::string start = Trim(text);
    // Only the first non-blank character picks the reader. The untrimmed text is passed on, so the
    // text reader's line numbers match the file.
    bool ok = !start.empty() && start[0] == '{' ? ParseJson(text, layout, error)
                                                : ParseText(text, layout, error);
    // Check runs only after a successful parse, so error otherwise holds the parse failure.
    return ok && Check(layout, error);
}

bool ReadTreeLayout(std::string const& path, TreeLayout& layout, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    // The whole file is read at once. An empty file reaches the text reader and then fails Check's
    // empty test.
    text << in.rdbuf();
    return ParseTreeLayout(text.str(), layout, error);
}
