#pragma once
// A copy of a test world with one line changed, for a world that differs from the shared
// one in a single detail.
#include <filesystem>
#include <string>

// Writes tests/worlds/<name> with `from` replaced by `to` into `dir`; returns the new path.
// Fails the calling test (and returns "") when `from` is not in the world.
std::string EditedWorld(std::filesystem::path const& dir, std::string const& name,
                        std::string const& from, std::string const& to);
