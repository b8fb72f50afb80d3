#pragma once
// Setting a user's primary group, as the tests of primary-group membership do.
#include "platform/win/winerror.h"

#include <string>

namespace behaviour {

// Makes the group with that primaryGroupToken the user's primary group; S_OK when written.
HRESULT SetPrimaryGroup(std::string const& userDn, int token);

} // namespace behaviour
