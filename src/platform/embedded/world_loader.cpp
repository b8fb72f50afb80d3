/*
 * Turns a world fixture into calls on one WorldBuilder, so the state the builder keeps between
 * calls (such as the last forest declared) follows the order of the header lines. Header lines are
 * run as they are read, until a line "---" switches the parser to LDIF. LDIF records are gathered
 * whole first, and only then is each record with attributes created through entry(). Member links
 * are made in a last pass, after every entry exists, so a member may name an entry that appears
 * later in the file. Each failure is reported with the fixture line it came from.
 */
#include "platform/embedded/ids.h"
#include "platform/embedded/password.h"
#include "platform/win/ascii.h"

#include "platform/embedded/world_builder.h"
#include <algorithm>

#include <sstream>

namespace embedded {

using dirsvc::Result;

namespace {

// Splits on any run of whitespace, so a blank or all-space line gives an empty vector.
std::vector<std::string> words(std::string const& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Each character adds 6 bits to the accumulator, and a byte is emitted whenever 8 or more are
// pending; for example two characters give 12 bits, hence one byte with 4 bits left over, which
// are dropped at the end. Padding '=' and spaces are skipped, and any other character outside the
// alphabet rejects the whole value.
std::optional<std::string> base64Decode(std::string_view in) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=' || c == ' ') continue;
        int v = val(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// key=value options after the positional words of a header line.
std::string option(std::vector<std::string> const& w, std::string const& key,
                   std::string fallback = {}) {
    // The first word that starts with "key=" wins, and the value is everything after that first
    // '='.
    for (auto const& x : w)
        if (x.rfind(key + "=", 0) == 0) return x.substr(key.size() + 1);
    return fallback;
}

// Matches whole words only, so "gc" does not match "gc=1".
bool flag(std::vector<std::string> const& w, std::string const& name) {
    for (auto const& x : w)
        if (x == name) return true;
    return false;
}

Result fail(int line, std::string const& why) {
    return Result::error(dirsvc::LdapOther, "world line " + std::to_string(line) + ": " + why);
}

// Each kind of line needs a minimum word count; a shorter line falls through to "unknown or
// incomplete line". std::stoi throws on a non-number or on overflow, which the catch turns into
// "bad number".
Result header(WorldBuilder& b, std::vector<std::string> const& w, int line) {
    try {
        std::string const& k = w[0];
        if (k == "forest" && w.size() >= 2) return b.forest(w[1]);
        if (k == "domain" && w.size() >= 4)
            return b.domain(w[1], w[2], w[3], flag(w, "mixed"), std::stoi(option(w, "level", "7")),
                            option(w, "admin-password"));
        if (k == "dc" && w.size() >= 3)
            return b.controller(w[1], w[2], !flag(w, "unreachable"), flag(w, "gc"));
        if (k == "trust" && w.size() >= 3) {
            std::string dir = option(w, "direction", "both");
            // "both" maps to 3, "outbound" to 2 and "inbound" to 1; any other text maps to 0 and
            // is rejected below.
            int direction = dir == "both" ? 3 : dir == "outbound" ? 2 : dir == "inbound" ? 1 : 0;
            std::string type = option(w, "type", "external");
            if (!direction) return fail(line, "direction is inbound, outbound or both");
            // external trusts are non-transitive, forest trusts transitive
            int attributes = std::stoi(option(w, "attributes", type == "forest" ? "8" : "4"));
            // The trust type passed is always 2; the "type" option only picks the default
            // attributes.
            return b.trust(w[1], w[2], direction, 2, attributes);
        }
        if (k == "upn-suffix" && w.size() >= 3) return b.upnSuffix(w[1], w[2]);
        if (k == "machine" && w.size() >= 3) return b.machine(w[1], w[2]);
        if (k == "process" && w.size() >= 2) return b.processIdentity(w[1]);
    } catch (std::exception const&) {
        return fail(line, "bad number");
    }
    return fail(line, "unknown or incomplete line");
}

} // namespace

// Header lines ("forest", "domain", "dc", "trust", "upn-suffix", "machine", "process"), then a
// line "---", then LDIF records separated by blank lines. In LDIF, "password:" gives a clear
// password that is hashed on load, and "member:" lines are linked after all entries exist.
Result loadWorld(Dsa& dsa, std::string const& text) {
    // One builder for the whole load, because forest() must come before the domain() calls that
    // belong to it.
    WorldBuilder b(dsa);
    std::istringstream in(text);
    std::string line;
    int n = 0;
    bool ldif = false;
    // line is where the record's dn appeared, used for errors that are raised after parsing ends.
    struct Record {
        int line = 0;
        std::string dn, password;
        std::vector<dirsvc::Attribute> attrs;
        std::vector<std::string> members;
    };
    std::vector<Record> records;
    Record cur;
    // A record without a dn is dropped; cur is reset after the move so it is never used in its
    // moved-from state.
    auto flush = [&] {
        if (!cur.dn.empty()) records.push_back(std::move(cur));
        cur = Record{};
    };
    while (std::getline(in, line)) {
        ++n;
        // Strips the CR left by CRLF line endings before any other test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        if (!ldif) {
            if (line == "---") {
                ldif = true;
                continue;
            }
            auto w = words(line);
            if (w.empty()) continue;
            if (Result r = header(b, w, n); !r.ok())
                return r.diagnostic.rfind("world line", 0) == 0 ? r : fail(n, r.diagnostic);
            continue;
        }
        // A blank line ends the current record.
        if (line.empty()) {
            flush();
            continue;
        }
        // A continuation line extends the last value of the most recent ordinary attribute, minus
        // its one leading space.
        if (line[0] == ' ') { // continuation
            if (cur.attrs.empty() || cur.attrs.back().values.empty())
                return fail(n, "stray continuation");
            cur.attrs.back().values.back() += line.substr(1);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return fail(n, "'name: value' expected");
        std::string name = line.substr(0, colon);
        // "name:: value" marks a base64 value; the text after the second colon is decoded once
        // spaces are skipped.
        bool b64 = colon + 1 < line.size() && line[colon + 1] == ':';
        size_t start = colon + (b64 ? 2 : 1);
        while (start < line.size() && line[start] == ' ')
            ++start;
        std::string value = line.substr(start);
        if (b64) {
            auto d = base64Decode(value);
            if (!d) return fail(n, "bad base64");
            value = *d;
        }
        // A new dn line closes the previous record even when no blank line came first.
        if (AsciiIEquals(name, "dn")) {
            flush();
            cur.dn = value;
            cur.line = n;
        } else if (cur.dn.empty()) {
            return fail(n, "an entry starts with dn:");
        } else if (AsciiIEquals(name, "password")) {
            cur.password = value;
        } else if (AsciiIEquals(name, "member")) {
            cur.members.push_back(value);
        } else {
            // Repeated names are compared case-insensitively and merged into one attribute with
            // several values, keeping the first spelling.
            auto it = std::find_if(cur.attrs.begin(), cur.attrs.end(),
                                   [&](auto const& a) { return AsciiIEquals(a.name, name); });
            if (it == cur.attrs.end())
                cur.attrs.push_back({name, {value}});
            else
                it->values.push_back(value);
        }
    }
    // Closes the final record, which need not be followed by a blank line.
    flush();
    for (auto& r : records) {
        if (r.attrs.empty()) continue; // a record of members only, for an entry that exists
        Result res = b.entry(r.dn, r.attrs, r.password);
        // The clear password is wiped as soon as entry() returns, before its result is checked.
        wipe(r.password);
        if (!res.ok()) return fail(r.line, res.diagnostic);
    }
    // Member errors are reported at the line of the group's dn.
    for (auto const& r : records)
        for (auto const& m : r.members)
            if (Result res = b.addMember(r.dn, m); !res.ok()) return fail(r.line, res.diagnostic);
    return Result::success();
}

} // namespace embedded
