#pragma once
// Values many objects hold alike, kept once per process: attribute names, and security
// descriptors (most objects inherit the same entries from the same parent, as AD keeps one
// copy of each distinct descriptor).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

// The one copy of an attribute name, NUL-terminated; valid for the life of the process.
std::string_view internName(std::string_view name);

// A list of values many objects hold alike (those that follow from the class), shared the
// same way as descriptors.
std::shared_ptr<std::vector<std::string> const> shareList(std::vector<std::string> values);

// An immutable descriptor value shared by every object holding the same bytes. An edit gives
// the edited object a new value; the others keep theirs.
std::shared_ptr<std::string const> shareDescriptor(std::string_view bytes);

} // namespace embedded
