/*
 * Builds each line of plain text in memory and writes it with a single fwrite. Out copies the
 * format's literal characters and cuts out each conversion, and Convert formats that conversion
 * with the next variadic argument, passing %s text through Escaped first. OutLines escapes a
 * report one line at a time and keeps its line feeds. OutLaidOut is where all the text ends up,
 * and it writes the text unchanged.
 */
#include "text_output.h"

#include <cstdarg>
#include <cstring>

namespace {

// Writes a backslash and two uppercase hex digits, e.g. 0x1B gives "\1B".
void AppendHexPair(std::string& out, unsigned char byte) {
    static char const kHex[] = "0123456789ABCDEF";
    out += '\\';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// One conversion ("%-8s", "%lu", ...) with its argument taken from `args`; its text is cut from
// a format the compiler checked at Out's caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Convert(std::string const& conversionText, va_list& args) {
    // Numeric results are formatted into this fixed buffer, and snprintf truncates anything
    // longer.
    char buffer[64];
    char const conversion = conversionText.back();
    std::string_view length(conversionText);
    length = length.substr(0, length.size() - 1);
    // The characters before the letter decide which type va_arg reads, e.g. "%lu" leaves "%l", so
    // the value is read as unsigned long. "%zu" is read as size_t.
    bool const isLong = length.ends_with('l'), isSize = length.ends_with('z');
    bool const isSigned = conversion == 'd' || conversion == 'i';
    if (conversion == 's') {
        // A null pointer prints as "(null)" instead of being passed to snprintf.
        char const* text = va_arg(args, char const*);
        std::string escaped = Escaped(text ? text : "(null)");
        // Two passes, because escaped text has no fixed bound: measure, allocate n+1 for the
        // terminator, format, then drop the terminator. Width and precision apply to the escaped
        // form, so "%-8s" pads the escaped text.
        int n = std::snprintf(nullptr, 0, conversionText.c_str(), escaped.c_str());
        std::string out(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
        std::snprintf(out.data(), out.size(), conversionText.c_str(), escaped.c_str());
        out.pop_back();
        return out;
    }
    if (isSize)
        std::snprintf(buffer, sizeof buffer, conversionText.c_str(), va_arg(args, std::size_t));
    else if (isLong && isSigned)
        std::snprintf(buffer, sizeof buffer, conversionText.c_str(), va_arg(args, long));
    else if (isLong)
        std::snprintf(buffer, sizeof buffer, conversionText.c_str(), va_arg(args, unsigned long));
    else if (isSigned || conversion == 'c')
        std::snprintf(buffer, sizeof buffer, conversionText.c_str(), va_arg(args, int));
    else
        std::snprintf(buffer, sizeof buffer, conversionText.c_str(), va_arg(args, unsigned));
    return buffer;
}
#pragma GCC diagnostic pop

} // namespace

// Escapes bytes below 0x20 and 0x7F, e.g. "a\tb" becomes "a\09b". It also escapes the two-byte
// UTF-8 forms C2 80..C2 9F as "\C2\80".."\C2\9F". All other bytes, including the rest of UTF-8,
// are copied as they are.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // At the last byte `next` is 0, so a final lone 0xC2 is copied unescaped.
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c < 0x20 || c == 0x7F) {
            AppendHexPair(out, c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) { // U+0080..U+009F
            AppendHexPair(out, c);
            AppendHexPair(out, static_cast<unsigned char>(next));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void Out(std::FILE* to, char const* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    for (char const* p = format; *p; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        // "%%" becomes a single '%' and consumes no argument.
        if (p[1] == '%') {
            text += '%';
            ++p;
            continue;
        }
        // Finds the conversion letter, e.g. for "%-8s" strcspn("-8s...") gives 2, so end is 3,
        // p[3] is 's', and Convert receives "%-8s".
        std::size_t const end = std::strcspn(p + 1, "csdiuxXo") + 1;
        // A format that ends inside a conversion stops there. The text built so far is still
        // written.
        if (p[end] == '\0') break; // a conversion cut short
        text += Convert(std::string(p, end + 1), args);
        // Leaves p on the conversion letter, which the loop's ++p steps past.
        p += end;
    }
    va_end(args);
    OutLaidOut(to, text);
}

void OutLines(std::FILE* to, std::string_view text) {
    std::string out;
    // Each line is escaped on its own, and a line feed is added only where the input had one.
    // "a\n" gives "a\n", and empty input writes nothing.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        out += Escaped(text.substr(at, end - at));
        if (end < text.size()) out += '\n';
        at = end + 1;
    }
    OutLaidOut(to, out);
}

// No escaping happens here. Any directory or command line text in `text` must already have gone
// through Escaped.
void OutLaidOut(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
}
