/*
 * An authenticator holds a loaded security library and slots for its entry points, for the package
 * it was built with. To check a password it acts as client and server at once: each side keeps its
 * handles in an authSeq and hands its token to the other until the handshake ends. Directory
 * searches fill an AttributeTable and record their failure code on the object. The static helpers
 * convert names between DN, DNS, NetBIOS and GUID forms and pick values out of such tables.
 */
#pragma once
// orvUserAuthentication: checks a domain user's password by playing both ends of a
// security-package handshake in process, and the small directory layer it stands on (narrow
// text and attribute tables).
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Row key -> (attribute name -> values), all narrow (UTF-8) text.
using AttributeRow = std::map<std::string, std::vector<std::string>>;
using AttributeTable = std::map<std::string, AttributeRow>;

// A failure raised inside the authentication service; the calling operation catches it and
// records its message.
class ORVLIB_API OrvAuthFailure {
public:
    // what() points into the stored copy, so the pointer stays valid only as long as this failure
    // object exists.
    explicit OrvAuthFailure(std::string message) : m_message(std::move(message)) {}
    char const* what() const { return m_message.c_str(); }

private:
    std::string m_message;
};

class ORVLIB_API orvUserAuthentication {
public:
    orvUserAuthentication();
    // explicit keeps a bare string from converting silently into an authenticator.
    explicit orvUserAuthentication(std::string const& package);
    orvUserAuthentication(orvUserAuthentication const& other);
    orvUserAuthentication& operator=(orvUserAuthentication const& other);
    virtual ~orvUserAuthentication();

    bool AuthenticateUser(std::string const& domain, std::string const& user,
                          std::string const& password);
    bool IsGuestAccount(void* token);
    // `time` is a count of 100-nanosecond intervals since 1601-01-01 UTC.
    static bool isExpired(std::uint64_t time);

    // True when rows were found. False either when the search ran and found nothing
    // (getLastSearchError() is 0) or when it failed (the failure's code).
    bool searchAD(std::string const& base, std::vector<std::string> const& attributes,
                  std::string const& filter, AttributeTable& table, bool ldapOnly);
    // The object keeps a single code, which each searchAD sets, so read it straight after the
    // search that returned false and before the next search on the same object.
    HRESULT getLastSearchError() const { return m_lastSearchError; }
    HRESULT GetADUserAttributes(std::string const& domain, std::string const& guid,
                                AttributeTable& table);
    static std::vector<std::pair<std::string, bool>> getAllUPNSuffixes();
    static std::vector<std::string> getDomainsInForest(std::string const& partitionsDn);
    static std::string getCurrentLDAPBindingDomain();
    static std::string convertNetbiosDNtoDistinguishedDN(std::string const& name);
    static std::string convertDistinguishedNameToFQDN(std::string const& dn);
    static std::string convertDomainTextToDistName(std::string const& dns);
    static std::string convertGuidToOctet(std::string const& guid);
    static std::string convertOctetToGuid(std::string const& octet, bool braces);
    // (account part, domain part, filter); raises OrvAuthFailure on a malformed name.
    static std::vector<std::string> generateAccountNameQuery(std::string const& upn,
                                                             std::string const& downLevel,
                                                             std::string const& guid);
    // (domain, account)
    static std::vector<std::string> normalizeDomain(std::string const& domain,
                                                    std::string const& user);
    static bool findRowbyAttribute(AttributeTable const& table, std::string const& attribute,
                                   std::string const& value, AttributeRow& row, std::string& key);
    static bool findRowbyObjectGUID(AttributeTable const& table, std::string const& guid,
                                    AttributeRow& row, std::string& key);
    // Returns a reference into `table`; std::map keeps such references valid while other rows are
    // added, until that row is erased. Keys compare byte by byte, so lookups by key are
    // case-sensitive.
    static AttributeRow& getRow(std::string const& key, AttributeTable& table);
    static int getAttributeFromRow(AttributeRow const& row, std::string const& attribute,
                                   std::string& value, int index);
    static int getAttributeFromResults(AttributeTable& table, std::string const& key,
                                       std::string const& attribute, std::string& value, int index);
    static int getAttributeFromResultsByDomain(AttributeTable& table, std::string const& domain,
                                               std::string const& attribute, std::string& value,
                                               int index);
    static std::vector<std::string> split(std::string const& text, char separator);
    static void buildErrorMsgAndThrow(std::string const& message);

    // 1970-01-01 00:00:00 UTC in 100-nanosecond intervals since 1601: "not set".
    static constexpr std::uint64_t m_ftNotSet = 116444736000000000ULL;

private:
    // One end of the handshake: a credential handle and a context handle, each two pointer-sized
    // words matching the platform's lower/upper handle pair. The client and server each keep their
    // own, and release is given one of them.
    struct authSeq {
        bool initialised = false;
        std::uintptr_t cred[2] = {0, 0};
        std::uintptr_t context[2] = {0, 0};
    };

    void init(std::string const& package);
    void LoadSecurityDll();
    void UnloadSecurityDll();
    bool AuthenticateNormalizedUser(std::string const& domain, std::string const& user,
                                    std::string const& password);
    // One client step: it reads the server's last token (`in`, `inLength`), writes the next token
    // to `out` with its length in `outLength`, and sets `done` when this side needs no further
    // round. GenerateServerContext is the mirror step, and the two are called in turn.
    bool GenerateClientContext(authSeq& seq, void* identity, unsigned char const* in,
                               std::uint32_t inLength, unsigned char* out, std::uint32_t& outLength,
                               bool& done);
    bool GenerateServerContext(authSeq& seq, unsigned char const* in, std::uint32_t inLength,
                               unsigned char* out, std::uint32_t& outLength, bool& done);
    HRESULT acquireCredentials(authSeq& seq, std::uint32_t use, void* identity);
    bool completeAuthToken(authSeq& seq, HRESULT status, void* outDesc, bool& done);
    void* UserSecurityIDFromRelativeID(DWORD rid);
    void* RetrieveAuthenticationTokenInformation(void* token, int informationClass, DWORD& size);
    void release(authSeq& seq);

    // Untyped, so this header names no platform security types; each of these slots starts null.
    void* m_securityDll = nullptr;
    std::string m_package;
    void* m_AcceptSecurityContext = nullptr;
    void* m_AcquireCredentialsHandleA = nullptr;
    void* m_CompleteAuthToken = nullptr;
    void* m_DeleteSecurityContext = nullptr;
    void* m_FreeContextBuffer = nullptr;
    void* m_FreeCredentialsHandle = nullptr;
    void* m_InitializeSecurityContextA = nullptr;
    void* m_QuerySecurityPackageInfoA = nullptr;
    void* m_QuerySecurityContextToken = nullptr;
    HRESULT m_lastSearchError = 0; // S_OK
};
