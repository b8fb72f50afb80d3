/*
 * An OrvRecordA of error records plus an m_error flag, which turns COM and Win32 error codes into
 * records with a code and a readable message. isError and isWin32Error are the entry points: they
 * build a record through getErrorMessage, getADSIError or getWin32Error, append it and set the
 * flag. The copy, move and += operations carry the flag along with the records, so merged statuses
 * stay in error if either side was. Messages come from a fixed ADSI name table, from
 * FormatMessageA, or from ADsGetLastError when that has text to report.
 */
#include <orvlib/OrvStatus.h>

#include "platform/win/adserror.h"
#include "platform/win/message.h"
#include "platform/win/winerror.h"

namespace {

// One entry of the ADSI code-to-name table that getADSIError searches.
struct AdsiName {
    HRESULT code;
    char const* text;
};

// Searched in order up to the zero code.
AdsiName const kAdsiNames[] = {
    {HRESULT(0x80005000), "E_ADS_BAD_PATHNAME"},
    {HRESULT(0x80005001), "E_ADS_INVALID_DOMAIN_OBJECT"},
    {HRESULT(0x80005002), "E_ADS_INVALID_USER_OBJECT"},
    {HRESULT(0x80005003), "E_ADS_INVALID_COMPUTER_OBJECT"},
    {HRESULT(0x80005004), "E_ADS_UNKNOWN_OBJECT"},
    {HRESULT(0x80005005), "E_ADS_PROPERTY_NOT_SET"},
    {HRESULT(0x80005006), "E_ADS_PROPERTY_NOT_SUPPORTED"},
    {HRESULT(0x80005007), "E_ADS_PROPERTY_INVALID"},
    {HRESULT(0x80005008), "E_ADS_BAD_PARAMETER"},
    {HRESULT(0x80005009), "E_ADS_OBJECT_UNBOUND"},
    {HRESULT(0x8000500A), "E_ADS_PROPERTY_NOT_MODIFIED"},
    {HRESULT(0x8000500B), "E_ADS_PROPERTY_MODIFIED"},
    {HRESULT(0x8000500C), "E_ADS_CANT_CONVERT_DATATYPE"},
    {HRESULT(0x8000500D), "E_ADS_PROPERTY_NOT_FOUND"},
    {HRESULT(0x8000500E), "E_ADS_OBJECT_EXISTS"},
    {HRESULT(0x8000500F), "E_ADS_SCHEMA_VIOLATION"},
    {HRESULT(0x80005010), "E_ADS_COLUMN_NOT_SET"},
    {HRESULT(0x80005014), "E_ADS_INVALID_FILTER"},
    {0, nullptr},
};

// Capacity in WCHARs of each of the two buffers passed to ADsGetLastError. The same count is
// passed as each buffer's length.
constexpr DWORD kAdsBufferChars = 259;

} // namespace

OrvStatus::OrvStatus(OrvStatus const& other) : OrvRecordA(other), m_error(other.m_error) {}

// The source's flag is cleared along with its moved-out records, so it no longer reports an error.
OrvStatus::OrvStatus(OrvStatus&& other) noexcept
    : OrvRecordA(std::move(other)), m_error(other.m_error) {
    other.m_error = false;
}

// Clears this status, then appends the other's records, and takes over its flag rather than
// merging it.
OrvStatus& OrvStatus::operator=(OrvStatus const& other) {
    if (this != &other) {
        clear();
        OrvRecordA::operator+=(other);
        m_error = other.m_error;
    }
    return *this;
}

OrvStatus& OrvStatus::operator=(OrvStatus&& other) noexcept {
    if (this != &other) {
        OrvRecordA::operator=(std::move(other));
        m_error = other.m_error;
        other.m_error = false;
    }
    return *this;
}

// Records are appended, and the flag only ever turns on here. An error on either side leaves the
// sum in error.
OrvStatus& OrvStatus::operator+=(OrvStatus const& other) {
    OrvRecordA::operator+=(other);
    if (other.m_error) m_error = true;
    return *this;
}

// The code is stored on the record, the key/value pair is the text, and the flag is set.
void OrvStatus::addError(int code, OrvString const& key, OrvString const& value) {
    OrvRecord record(key, value);
    record.setCode(code);
    insert(record);
    m_error = true;
}

// The record is appended as given, and m_error is left as it was.
void OrvStatus::addError(OrvRecord const& record) {
    insert(record);
}

// Overwrites the key and value of the most recent record. With no records there is nothing to
// change, and it returns false.
bool OrvStatus::appendText(OrvString const& key, OrvString const& value) {
    if (entries() == 0) return false;
    OrvRecord* last = item(entries() - 1);
    last->setKey(key);
    last->setValue(value);
    return true;
}

// A zero HRESULT changes nothing. The return value is the flag, so an error recorded earlier still
// makes this true.
bool OrvStatus::isError(HRESULT hr) {
    if (hr == 0) return false;
    OrvRecord record = getErrorMessage(hr);
    if (record.getCode() != 0) {
        m_error = true;
        insert(record);
    }
    return m_error;
}

// Resets the flag before checking, so the result reflects only this code. Earlier records stay in
// the list.
bool OrvStatus::isWin32Error(DWORD err) {
    m_error = false;
    if (err != 0) {
        m_error = true;
        insert(getWin32Error(static_cast<HRESULT>(err)));
    }
    return m_error;
}

// A non-negative HRESULT yields a record with code 0, which isError treats as no error.
OrvRecord OrvStatus::getErrorMessage(HRESULT hr) {
    OrvRecord record;
    if (hr >= 0) return record;
    record.setCode(hr);
    // Codes with either of the 0x5000 bits set go to the ADSI table, and codes whose facility bits
    // match FACILITY_WIN32_BITS go to FormatMessageA. All other codes stop here with a generic
    // message.
    if (hr & 0x5000) {
        record = getADSIError(hr);
    } else if ((hr & 0x1FFF0000) == FACILITY_WIN32_BITS) {
        record = getWin32Error(hr);
    } else {
        record.setMsg("Non-Win32 Error");
        return record;
    }
    DWORD adsError = 0;
    WCHAR errorText[kAdsBufferChars] = {0};
    WCHAR provider[kAdsBufferChars] = {0};
    // When ADsGetLastError succeeds, reports a code other than 13 and returns non-empty text, its
    // "provider : text" replaces the message chosen above.
    HRESULT got = ADsGetLastError(&adsError, errorText, kAdsBufferChars, provider, kAdsBufferChars);
    if (got >= 0 && adsError != 13 && errorText[0] != 0) {
        OrvString msg(provider);
        msg += OrvString(u" : ");
        msg += OrvString(errorText);
        record.setMsg(msg);
    }
    return record;
}

OrvRecord OrvStatus::getADSIError(HRESULT hr) {
    OrvRecord record;
    record.setCode(hr);
    // The search stops at the zero-code sentinel. An unlisted code keeps its code with an empty
    // message.
    for (AdsiName const* e = kAdsiNames; e->code != 0; ++e) {
        if (e->code == hr) {
            record.setMsg(e->text);
            break;
        }
    }
    return record;
}

OrvRecord OrvStatus::getWin32Error(HRESULT err) {
    OrvRecord record;
    if (err == 0) return record;
    record.setCode(err);
    char* text = nullptr;
    // FormatMessageA allocates the text itself, and it is freed with LocalFree once copied into
    // the record.
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char*>(&text), 0, nullptr);
    if (n != 0 && text != nullptr) {
        record.setMsg(text);
        LocalFree(text);
    } else {
        record.setMsg("Error retrieving the Win32 error message");
    }
    return record;
}

// Clears both the records and the flag, so a reused status starts out without error.
void OrvStatus::clear() {
    OrvRecordA::clear();
    m_error = false;
}
