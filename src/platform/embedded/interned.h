#pragma once
// Values many objects hold alike, kept once per process: attribute names, and security
// descriptors (most objects inherit the same entries from the same parent, as AD keeps one
// copy of each distinct descriptor).
#include <memory>
#include <string>
#include <string_view>

namespace embedded {

// The one copy of an attribute name; valid for the life of the process.
std::string_view internName(std::string_view name);

// An immutable descriptor value shared by every object holding the same bytes. An edit gives
// the edited object a new value; the others keep theirs.
std::shared_ptr<std::string const> shareDescriptor(std::string_view bytes);

} // namespace embedded
