#pragma once
// The SQLite file behind a persistent directory: one row per object and the world's
// description, written in one transaction per operation (WAL, synchronous commits), so a
// killed process keeps every acknowledged change.
#include "platform/embedded/model.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace embedded {

class Database {
public:
    static std::unique_ptr<Database> open(std::string const& path, std::string& error);
    ~Database();

    bool load(World& world, std::vector<Object>& objects, std::string& error);
    // One transaction: upserts `changed`, deletes `removed`, rewrites the world if given.
    bool write(std::vector<Object const*> const& changed, std::vector<ObjId> const& removed,
               World const* world, std::string& error);

private:
    explicit Database(sqlite3* db) : db_(db) {}
    bool exec(char const* sql, std::string& error);
    sqlite3* db_;
};

std::string serializeWorld(World const& w);
std::optional<World> parseWorld(std::string_view text);

} // namespace embedded
