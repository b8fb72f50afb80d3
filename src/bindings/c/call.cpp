/*
 * Implements the Call frame: pointer checks and input conversion that replace the shared last
 * error through SetError, output writing that encodes every text before copying any, and the
 * exception recorder used by Guarded. RecordException rethrows the exception in flight, so it must
 * be called from inside a catch block.
 */
#include "bindings/c/call.h"

#include <orvlib/orvlib_c.h>

#include "bindings/c/last_error.h"
#include "bindings/c/text.h"
#include "core/status_codes.h"
#include "platform/win/winerror.h"
#include "runtime/orv_thread.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace capi {

namespace {

// The value of the 202 errors, as getIndexedRecord has always given it.
OrvString OutOfRangeValue(char const* function) {
    // Prefixes "C-API " to the function name; for getIndexedRecord the value is "C-API
    // getIndexedRecord".
    return OrvString((std::string("C-API ") + function).c_str());
}

} // namespace

void Call::initCom() const {
    InitComTopLevel(m_name);
}

// Stops at the first null pointer; SetError replaces the last error rather than adding to it.
bool Call::pointers(std::initializer_list<void const*> args, char const* reported) const {
    for (void const* p : args) {
        if (p != nullptr) continue;
        SetError(ORV_ERR_CAPI_INVALID_POINTER, OrvString(status_text::kCapiInvalidPointer),
                 OrvString(reported ? reported : m_name));
        return false;
    }
    return true;
}

bool Call::input(char const* utf8, OrvString& out) const {
    if (getInputUtf8(utf8, out) >= 0) return true;
    SetError(ORV_ERR_CAPI_INDEX_RANGE, OrvString(status_text::kCapiIndexRange),
             OutOfRangeValue(m_name));
    return false;
}

// Encodes every output before copying any, so one text that does not fit leaves all the caller's
// buffers untouched.
bool Call::write(std::initializer_list<Output> outputs) const {
    std::vector<std::string> encoded(outputs.size());
    size_t i = 0;
    for (Output const& o : outputs) {
        std::string& text = encoded[i++];
        if (EncodeOutput(o.text, text)) continue;
        if (!o.mayCut) {
            addOutOfRange();
            return false;
        }
        // Only outputs marked mayCut are shortened; any other overlong text fails the whole write
        // with error 202 added.
        CutToFit(text);
    }
    i = 0;
    for (Output const& o : outputs) {
        std::string const& text = encoded[i++];
        // A null buffer's text was still checked above, so an unwanted output that does not fit
        // still fails the call.
        if (o.buffer == nullptr) continue;
        // Copies the terminating zero as well.
        std::memcpy(o.buffer, text.c_str(), text.size() + 1);
    }
    return true;
}

bool Call::keep(OrvStatus status) const {
    bool clean = status.isOK();
    // Cleanliness is read before the status is moved into the shared state.
    SetStatus(std::move(status));
    return clean;
}

void Call::addOutOfRange() const {
    AddError(ORV_ERR_CAPI_INDEX_RANGE, OrvString(status_text::kCapiIndexRange),
             OutOfRangeValue(m_name));
}

void RecordException(char const* function) noexcept {
    HRESULT hr = E_FAIL;
    try {
        // Rethrows the exception being handled; anything that is neither a COM error nor bad_alloc
        // stays E_FAIL.
        throw;
    } catch (_com_error const& e) {
        hr = e.Error();
    } catch (std::bad_alloc const&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
    }
    // Building the record allocates and may throw; that is swallowed so the function keeps its
    // noexcept promise.
    try {
        OrvStatus status;
        status.isError(hr);
        status.appendText(OrvString(function), OrvString());
        SetStatus(std::move(status));
    } catch (...) {
        // Out of memory even for the record: the caller still sees -1.
    }
}

} // namespace capi
