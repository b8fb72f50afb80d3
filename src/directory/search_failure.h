#pragma once
// A search of the authentication service that found nothing is not always "not found": a
// store that cannot be read, a controller nobody reaches or a refused bind fail the search
// too, and callers must not report those as an absent object.
#include <orvlib/OrvStatus.h>
#include <orvlib/orvUserAuthentication.h>

#include "platform/win/winerror.h"

// True when a failed search only found nothing: no row matched, or its base does not exist.
inline bool SearchFoundNothing(HRESULT lastError) {
    return lastError >= 0 || lastError == HRESULT_FROM_WIN32(ERROR_DS_NO_SUCH_OBJECT);
}

// For a search that returned nothing: adds the search's own failure to `status` (the platform
// code with its message, then `text` about `about`) and returns true; returns false when the
// search only found nothing.
inline bool SearchFailed(orvUserAuthentication const& auth, OrvStatus& status, char const* text,
                         OrvString const& about) {
    HRESULT hr = auth.getLastSearchError();
    if (SearchFoundNothing(hr)) return false;
    status.isError(hr);
    status.appendText(OrvString(text), about);
    return true;
}
