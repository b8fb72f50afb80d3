// Plain text shows directory text as text: a name's control characters are written escaped,
// so it cannot retitle or clear the terminal, nor forge a column or a row.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitLines(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasControls(std::string const& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        auto c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

} // namespace

TEST(OrvctlTextOutput, ControlCharactersInNamesAreEscaped) {
    TempState state;
    std::string const corp = "DC=corp,DC=example,DC=test";
    struct Case {
        char const* name;
        char const* shown; // the name as ls writes it in the DN
    } const cases[] = {
        {"Title\x1b]0;owned\x07", "Title\\1B]0\\;owned\\07"}, // ";" escaped as in any DN
        {"Clear\x1b[2J\x1b[H", "Clear\\1B[2J\\1B[H"},
        {"Col\tumn", "Col\\09umn"},
        {"Ro\nw\r", "Ro\\0Aw\\0D"},
        {"Csi\xc2\x9b"
         "2J",
         "Csi\\C2\\9B2J"},
    };
    for (Case const& c : cases)
        ASSERT_EQ(RunOrvctl(state.Root(), {"add", "ou", corp, c.name}).exitCode, 0) << c.shown;
    Outcome ls = RunOrvctl(state.Root(), {"ls", corp});
    ASSERT_EQ(ls.exitCode, 0) << ls.err;
    for (std::string const& line : SplitLines(ls.out)) {
        EXPECT_FALSE(HasControls(line)) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    }
    for (Case const& c : cases)
        EXPECT_NE(ls.out.find("\tOU=" + std::string(c.shown) + ","), std::string::npos) << c.shown;

    // A name in every format, laid out as the library's reports are.
    Outcome name = RunOrvctl(state.Root(), {"name", "OU=Title\x1b]0\\;owned\x07," + corp});
    ASSERT_EQ(name.exitCode, 0) << name.err;
    for (std::string const& line : SplitLines(name.out))
        EXPECT_FALSE(HasControls(line)) << line;
    EXPECT_NE(name.out.find("OU=Title\\1B]0\\;owned\\07," + corp + " : DN"), std::string::npos)
        << name.out;
}
