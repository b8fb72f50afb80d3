/*
 * Reads a world from the ORVLIB_TEST_WORLDS directory and replaces the first occurrence of `from`
 * with `to`. It writes the result into dir as edited-<name> and returns that path. On error it
 * records a non-fatal test failure and returns "".
 */
#include "support/world_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string EditedWorld(std::filesystem::path const& dir, std::string const& name,
                        std::string const& from, std::string const& to) {
    char const* worlds = std::getenv("ORVLIB_TEST_WORLDS");
    if (!worlds) {
        ADD_FAILURE() << "ORVLIB_TEST_WORLDS is not set";
        return "";
    }
    std::ifstream in(std::filesystem::path(worlds) / name);
    std::stringstream text;
    text << in.rdbuf();
    std::string world = text.str();
    std::size_t at = world.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << from << "\" in " << name;
        return "";
    }
    world.replace(at, from.size(), to);
    std::filesystem::path file = dir / ("edited-" + name);
    std::ofstream(file) << world;
    return file.string();
}
