/*
 * Reads one string attribute of a directory object. ReadPathText binds the path with the given
 * credentials and hands the object to GetText, which reads the value; each failure lands in the
 * returned status with its own text. On any failure `out` is left as it was.
 */
#include "directory/attribute_text.h"

HRESULT GetText(ComPtr<IADs> const& object, char16_t const* name, OrvString& out) {
    VARIANT value;
    HRESULT hr = object->Get(name, value);
    if (hr < 0) return hr;
    if (!value.bstr()) return E_ADS_CANT_CONVERT_DATATYPE;
    out = OrvString(*value.bstr());
    return hr;
}

OrvStatus ReadPathText(OrvString const& path, BindCredentials const& credentials,
                       char16_t const* name, char const* bindFailed, char const* readFailed,
                       OrvString& out) {
    OrvStatus status;
    ComPtr<IADs> object;
    HRESULT hr = ADsOpenObject(path.w_str(), credentials.user(), credentials.password(),
                               ADS_SECURE_AUTHENTICATION, object);
    if (status.isError(hr)) {
        status.appendText(bindFailed, path);
        return status;
    }
    if (status.isError(GetText(object, name, out))) status.appendText(readFailed, path);
    return status;
}
