// Fuzzes the LDAP filter parser and the evaluator on a small in-memory directory.
#include "platform/dirsvc/filter.h"
#include "platform/embedded/embedded.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string text(reinterpret_cast<char const*>(data), size);
    std::string error;
    auto filter = dirsvc::parseFilter(text, &error);
    if (!filter && error.empty()) __builtin_trap(); // a refusal always says why

    // The directory is built once per process and shared by every fuzz run, so it is not reopened
    // for each input. It is opened with an empty path and default options.
    static auto directory = [] {
        embedded::EmbeddedOptions o;
        return embedded::OpenEmbeddedDirectory("", o);
    }();
    static auto connection = [] {
        std::shared_ptr<dirsvc::Connection> c;
        // The status from connect is not checked. If connect fails, c stays null and the search
        // below is skipped.
        directory->connect({}, dirsvc::Credentials{}, c);
        return c;
    }();
    if (filter && connection) {
        dirsvc::SearchRequest rq;
        rq.base = "DC=corp,DC=example,DC=test";
        // The raw text is passed rather than the parsed filter, so the search path parses it again
        // on its own.
        rq.filter = text;
        rq.attributes = {"cn"};
        dirsvc::SearchResult out;
        connection->search(rq, out);
    }
    return 0;
}
