#pragma once
// Which credentials a bind uses: the calling thread's, or those of the product instance it
// acts for.
#include "runtime/thread_credentials.h"

class OrvInstanceCredentials;

// The instance's pair, copied.
BindCredentials FromInstance(OrvInstanceCredentials const& instance, char const* source);
// The binding routine's choice: the thread's group-change pair, the instance's, the thread's
// authentication pair, or none.
BindCredentials ChooseBindCredentials(OrvInstanceCredentials const* instance);
// The choice for a controller's kept connection: the instance's pair, or the thread's
// authentication pair, or none.
BindCredentials InstanceOrAuthCredentials(OrvInstanceCredentials const* instance);
