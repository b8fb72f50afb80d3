/*
 * Keeps each thread's own last handshake result, zero until set, behind a getter and setter.
 */
#include "auth/handshake_error.h"

namespace {
thread_local HRESULT t_lastHandshakeError = 0;
} // namespace

HRESULT LastHandshakeError() {
    return t_lastHandshakeError;
}

void SetLastHandshakeError(HRESULT result) {
    t_lastHandshakeError = result;
}
