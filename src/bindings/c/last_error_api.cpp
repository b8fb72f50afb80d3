// getLastError, getLastOrvCapiError, getIndexedRecord, deleteQueryResults: reading the
// last-error status and the result set.
#include <orvlib/orvlib_c.h>

#include "bindings/c/call.h"
#include "bindings/c/last_error.h"

#include <cstdio>

namespace {

// Both readers: 0 when clean, else 1 with the first record. `codeOut` may be null (getLastError).
// Texts too long for the caller's buffers are cut short: refusing them would leave the error
// itself unreadable (a DN the caller gave may hold 509 characters, three bytes each).
int ReadLastError(capi::Call const& call, char* keyOut, char* valueOut, char* msgOut,
                  char* codeOut) {
    OrvStatus status = capi::Status();
    if (status.isOK()) return 0;
    OrvRecord first;
    if (status.entries() == 0) {
        first.setKey("Unknown error");
        first.setMsg("No error information");
    } else {
        first = status.index(0);
    }
    OrvString code;
    if (status.entries() != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%X (%d)", static_cast<unsigned>(first.getCode()),
                      first.getCode());
        code = text;
    }
    bool written = call.write({{keyOut, first.getKeyString(), true},
                               {valueOut, first.getValueString(), true},
                               {msgOut, first.getMsgString(), true},
                               {codeOut, code}});
    return written ? 1 : -1;
}

} // namespace

int getLastError(char* keyOut, char* valueOut, char* msgOut) {
    return capi::Guarded("getLastError", [&] {
        capi::Call call("getLastError");
        if (!call.pointers({keyOut, valueOut, msgOut})) return -1;
        int result = ReadLastError(call, keyOut, valueOut, msgOut, nullptr);
        if (result == 0) msgOut[0] = '\0';
        return result;
    });
}

int getLastOrvCapiError(char* keyOut, char* valueOut, char* msgOut, char* codeOut) {
    return capi::Guarded("getLastOrvCapiError", [&] {
        capi::Call call("getLastOrvCapiError");
        if (!call.pointers({keyOut, valueOut, msgOut, codeOut})) return -1;
        return ReadLastError(call, keyOut, valueOut, msgOut, codeOut);
    });
}

int getIndexedRecord(int index, char* keyOut, char* valueOut) {
    return capi::Guarded("getIndexedRecord", [&] {
        capi::Call call("getIndexedRecord");
        if (!call.pointers({keyOut, valueOut})) return -1;
        OrvRecord record;
        if (!capi::Result(index, record)) {
            call.addOutOfRange();
            return -1;
        }
        return call.write({{keyOut, record.getKeyString()}, {valueOut, record.getValueString()}})
                   ? 0
                   : -1;
    });
}

int deleteQueryResults() {
    return capi::Guarded("deleteQueryResults", [] {
        capi::ClearResults();
        return 0;
    });
}
