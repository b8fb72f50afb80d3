#pragma once
// The one writer of every command's --json output.
#include <nlohmann/json.hpp>

// Keeps members in the order the command adds them (the directory's attribute order).
using Json = nlohmann::ordered_json;

// `value` on one line on stdout; text that is not UTF-8 is replaced, not refused.
void WriteJson(Json const& value);
