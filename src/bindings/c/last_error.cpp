/*
 * Keeps the last-error status and the result set in one object created on first use and never
 * destroyed, with every read and write done under its single mutex. SetError clears and adds
 * inside one lock, so no reader sees the cleared status in between.
 */
#include "bindings/c/last_error.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/no_destructor.h"

#include <utility>

namespace capi {

namespace {

// Never destroyed: a C caller's thread may still be in a call while the process exits.
struct State {
    Mutex mutex;
    OrvStatus status GUARDED_BY(mutex);
    OrvRecordA results GUARDED_BY(mutex);
};

// A function-local static: built on first use, and C++ makes that first construction thread-safe.
State& state() {
    static NoDestructor<State> s;
    return *s;
}

} // namespace

void ClearStatus() {
    State& s = state();
    MutexGuard hold(s.mutex);
    s.status.clear();
}

void SetStatus(OrvStatus status) {
    State& s = state();
    MutexGuard hold(s.mutex);
    s.status = std::move(status);
}

void AddError(int code, OrvString const& key, OrvString const& value) {
    State& s = state();
    MutexGuard hold(s.mutex);
    s.status.addError(code, key, value);
}

void SetError(int code, OrvString const& key, OrvString const& value) {
    State& s = state();
    MutexGuard hold(s.mutex);
    s.status.clear();
    s.status.addError(code, key, value);
}

OrvStatus Status() {
    State& s = state();
    MutexGuard hold(s.mutex);
    // Returns a copy, so the caller reads it after the lock is released.
    return s.status;
}

void ClearResults() {
    State& s = state();
    MutexGuard hold(s.mutex);
    s.results.clear();
}

void SetResults(OrvRecordA results) {
    State& s = state();
    MutexGuard hold(s.mutex);
    s.results = std::move(results);
}

bool Result(int index, OrvRecord& out) {
    State& s = state();
    MutexGuard hold(s.mutex);
    // The negative check comes before the unsigned cast, which would otherwise turn -1 into a huge
    // index.
    if (index < 0 || static_cast<unsigned>(index) >= s.results.entries()) return false;
    // The record is copied out while the lock is still held.
    out = s.results.index(static_cast<unsigned>(index));
    return true;
}

} // namespace capi
