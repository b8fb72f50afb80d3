#pragma once
// The one writer of the commands' plain text. What a format takes through %s is text of the
// directory or of the command line (names, DNs, messages): its control characters are written
// escaped, so a name cannot retitle or clear the terminal, nor forge a column or a row; the
// format's own tabs and newlines are the layout. (--json output escapes by its own rules.)
#include <cstdio>
#include <string>
#include <string_view>

// Like std::fprintf, with %s arguments escaped (see Escaped).
void Out(std::FILE* to, char const* format, ...) __attribute__((format(printf, 2, 3)));

// `text` with each control character (C0, DEL, and C1 as UTF-8) written as a backslash and two
// hex digits per byte, the form a DN escapes any character in: a printed DN still names its
// object.
std::string Escaped(std::string_view text);

// `text` line by line: each line's content escaped, its line feeds kept (a report the library
// laid out in lines).
void OutLines(std::FILE* to, std::string_view text);
// Text the command laid out itself from fields it escaped with Escaped(), written as it is.
void OutLaidOut(std::FILE* to, std::string_view text);
