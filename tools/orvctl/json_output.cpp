/*
 * Writes a JSON value compactly on one stdout line, keeping non-ASCII text as UTF-8.
 */
#include "json_output.h"

#include <cstdio>
#include <string>

void WriteJson(Json const& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}
