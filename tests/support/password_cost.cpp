// Local passwords are hashed at a cost meant to be slow; test programs make and check many,
// so they hash at a small one. The tests of the cost itself set the real one back.
#include "platform/machine/local_password.h"

namespace {

[[maybe_unused]] unsigned const s_lowered = local::SetPasswordIterationsForTesting(1000);

} // namespace
