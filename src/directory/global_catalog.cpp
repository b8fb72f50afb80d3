// The global catalog's search object.
#include "directory/text.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>

HRESULT OrvMan::GetGC(OrvString const& domain, std::shared_ptr<IDirectorySearch>& out) {
    static char const tag[] = "OrvMan::GetGC";
    out.reset();
    LogInfo(tag, "getting GC. domain: %s", N(domain));
    OrvString targetGC("GC:");
    if (domain.length() != 0) {
        targetGC += "//";
        targetGC += domain;
    }
    LogInfo(tag, "GC Target: %s", N(targetGC));

    ComPtr<IADsContainer> container;
    // The GC container is bound, and only its first child is used.
    HRESULT hr = ADsGetObject(targetGC.w_str(), container);
    if (hr < 0) {
        LogInfo(tag, "Failed to get AD object for GC container %s. Returning", N(targetGC));
        return hr;
    }
    ComPtr<IEnumVARIANT> enumerator;
    hr = ADsBuildEnumerator(container, enumerator);
    if (hr < 0) {
        LogInfo(tag, "Failed to build enumerator GC container for %s. Returning", N(targetGC));
        return hr;
    }
    VARIANT child;
    ULONG fetched = 0;
    hr = ADsEnumerateNext(enumerator, 1, &child, &fetched);
    // The enumerator is freed before the result is checked, so the failing path frees it too.
    ADsFreeEnumerator(enumerator);
    if (hr < 0) {
        LogInfo(tag, "Failed to enumerate GC container for %s. Returning", N(targetGC));
        return hr;
    }
    // When one child was fetched, IDirectorySearch is queried on it, and that result decides the
    // return.
    if (fetched == 1) {
        hr = QueryInterface<IDirectorySearch>(child.pdispVal(), out);
        LogInfo(tag, "Getting Directory Search interface %s", hr < 0 ? "failed" : "success");
    } else if (hr >= 0) {
        hr = E_FAIL; // an empty enumeration found no catalog
    }
    return hr;
}
