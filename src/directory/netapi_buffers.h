#pragma once
// The network-API results the domain operations read: trust records, their SIDs as text and
// a controller's host name; buffers are released when they go out of scope.
#include "platform/ads/netapi.h"
#include "platform/security/winsec.h"
#include "platform/win/lasterror.h"
#include "platform/win/message.h"

#include <orvlib/OrvString.h>

// DsEnumerateDomainTrustsA's records for `flags`, asked of `server` (null: the joined domain).
class TrustRecords {
public:
    TrustRecords() = default;
    ~TrustRecords() { NetApiBufferFree(m_records); }
    TrustRecords(TrustRecords const&) = delete;
    TrustRecords& operator=(TrustRecords const&) = delete;

    DWORD enumerate(char const* server, ULONG flags) {
        NetApiBufferFree(m_records);
        m_records = nullptr;
        m_count = 0;
        return DsEnumerateDomainTrustsA(server, flags, &m_records, &m_count);
    }
    ULONG count() const { return m_count; }
    DS_DOMAIN_TRUSTSA const& operator[](ULONG i) const { return m_records[i]; }

private:
    DS_DOMAIN_TRUSTSA* m_records = nullptr;
    ULONG m_count = 0;
};

// A controller of `domain` (the machine's own when null) from DsGetDcNameW, without the
// leading backslashes.
inline DWORD FindControllerHost(WCHAR const* computer, WCHAR const* domain, ULONG flags,
                                OrvString& host) {
    DOMAIN_CONTROLLER_INFOW* info = nullptr;
    DWORD err = DsGetDcNameW(computer, domain, nullptr, nullptr, flags, &info);
    if (err == 0 && info != nullptr) {
        std::u16string_view name = info->DomainControllerName;
        while (!name.empty() && name.front() == u'\\')
            name.remove_prefix(1);
        host = OrvString(name);
    }
    NetApiBufferFree(info);
    return err;
}

// A trust record's SID as "S-1-..." text; false (and the thread's last error set) when the
// bytes hold no valid SID.
inline bool TrustSidText(DS_DOMAIN_TRUSTSA const& record, OrvString& text) {
    std::span<BYTE const> bytes(record.DomainSid);
    if (!IsValidSid(bytes)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    char* converted = nullptr;
    if (!ConvertSidToStringSidA(const_cast<BYTE*>(bytes.data()), &converted)) return false;
    text = OrvString(converted);
    LocalFree(converted);
    return true;
}

// DsGetDcNameW flags every lookup here uses: a directory-service controller, DNS names in
// and out.
constexpr ULONG kDcFlags = DS_RETURN_DNS_NAME | DS_IS_DNS_NAME | DS_DIRECTORY_SERVICE_REQUIRED;
static_assert(kDcFlags == 0x40020010);
