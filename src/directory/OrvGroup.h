#pragma once
// OrvGroup: the one routine every directory operation binds its objects through.
#include "platform/ads/adsi.h"

#include <orvlib/OrvString.h>

class OrvInstanceCredentials;

class OrvGroup {
public:
    // Binds `dnEx` (or the object with `guid` in its domain) for `iid`: through a known
    // controller of `serverDnEx`'s domain first, then serverless. Returns the last platform
    // result, or E_FAIL.
    static HRESULT getAdObject(OrvInstanceCredentials* instance, IID iid, ComPtr<IUnknown>& out,
                               OrvString const& dnEx, OrvString const* guid = nullptr,
                               OrvString const* serverDnEx = nullptr);

    template <class I>
    static HRESULT getAdObject(OrvInstanceCredentials* instance, ComPtr<I>& out,
                               OrvString const& dnEx, OrvString const* guid = nullptr,
                               OrvString const* serverDnEx = nullptr) {
        ComPtr<IUnknown> any;
        HRESULT hr = getAdObject(instance, I::kIid, any, dnEx, guid, serverDnEx);
        out = hr < 0 ? nullptr : std::dynamic_pointer_cast<I>(any);
        return hr;
    }
};
