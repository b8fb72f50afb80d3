#pragma once
// The frame every C function runs in: its log context, the check of its pointer arguments,
// the conversion of its inputs, the writing of its outputs, and no exception past its end.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include "runtime/call_context.h"

#include <initializer_list>

namespace capi {

// One output of a call: the caller's buffer (null: not wanted) and the text that goes into it.
// A text that may be cut short is cut after the last whole character that fits.
struct Output {
    char* buffer;
    OrvString const& text;
    bool mayCut = false;
};

class Call {
public:
    // Opens the thread's log context under the function's name.
    explicit Call(char const* name) : m_scope(name), m_name(name) {}

    char const* name() const { return m_name; }
    // Initialises COM for the whole process, as the directory functions need.
    void initCom() const;
    // True when no pointer is null; otherwise the last error becomes error 201 naming
    // `reported` (the function's own name unless given).
    bool pointers(std::initializer_list<void const*> args, char const* reported = nullptr) const;
    // `out` = the UTF-8 text `utf8`; a text too long to fit makes the last error error 202 and
    // returns false.
    bool input(char const* utf8, OrvString& out) const;
    // Writes every output, or, when one does not fit, none: then error 202 is added to the
    // last error and the result is false.
    bool write(std::initializer_list<Output> outputs) const;
    // Makes `status` the last error; true when it is clean.
    bool keep(OrvStatus status) const;
    // Error 202 for this function (a record index or a text out of range), added to the last
    // error.
    void addOutOfRange() const;

private:
    OrvCallScope m_scope;
    char const* m_name;
};

// Records an exception caught at the end of a C function as the last error.
void RecordException(char const* function) noexcept;

// Runs a C function's body; an exception (memory exhausted, a failed conversion) becomes the
// last error and -1.
template <class Body> int Guarded(char const* function, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        RecordException(function);
        return -1;
    }
}

} // namespace capi
