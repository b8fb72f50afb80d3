// IADsADSystemInfo: the machine's view of its domain, from the join record and the directory.
#include "platform/ads/sysinfo.h"

#include "platform/ads/dnutil.h"
#include "platform/ads/environment.h"
#include "platform/ads/forest.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/netapi.h"
#include "platform/ads/ranged.h"
#include "platform/ads/syntax.h"
#include "platform/dirsvc/dn.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

namespace ads {
namespace {

// Converts the DNS name from the ANSI code page into a BSTR variant, the element type GetTrees
// puts in its array.
Variant dnsVariant(std::string const& dns) {
    std::u16string wide = AnsiToWide(dns);
    return Variant(wide);
}

constexpr DWORD ERROR_NO_SITENAME = 1919;

// Members that need the join record answer this when the machine has none, recording the message
// with ERROR_NO_SUCH_DOMAIN; accountDn also returns it when the named domain is not in the forest.
HRESULT notJoined() {
    return RecordFailure(HRESULT_FROM_WIN32(ERROR_NO_SUCH_DOMAIN),
                         "The specified domain either does not exist or could not be contacted.");
}

// Each property is worked out on each call, from the current join record or a fresh directory read
// through JoinedBinding; nothing is cached between calls.
class SystemInfo : public IADsADSystemInfo, public std::enable_shared_from_this<SystemInfo> {
public:
    // Clears out first so a refused interface leaves it empty; IUnknown and IDispatch both resolve
    // to the IADsADSystemInfo face.
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IADsADSystemInfo)
            return E_NOINTERFACE;
        out = std::static_pointer_cast<IADsADSystemInfo>(shared_from_this());
        return S_OK;
    }

    HRESULT get_UserName(std::u16string& out) override {
        out.clear();
        auto join = CurrentJoinRecord();
        if (!join) return notJoined();
        // A process that runs as the machine is the computer account in the directory.
        if (join->runAsAccount.empty()) return get_ComputerName(out);
        std::string acct = join->runAsAccount;
        size_t sep = acct.find_first_of("\\/");
        std::string domain = sep == std::string::npos ? join->domainNetBios : acct.substr(0, sep);
        std::string name = sep == std::string::npos ? acct : acct.substr(sep + 1);
        // The name is escaped so that filter metacharacters in it match literally.
        return accountDn(domain, "(sAMAccountName=" + EscapeFilterValue(name) + ")", out);
    }

    HRESULT get_ComputerName(std::u16string& out) override {
        out.clear();
        auto join = CurrentJoinRecord();
        if (!join) return notJoined();
        // A computer account's sAMAccountName is the machine name followed by "$". Machine "WS01"
        // therefore searches "(sAMAccountName=WS01$)", limited to computer objects, in the domain
        // named by its DNS name.
        return accountDn(join->domainDns,
                         "(&(objectClass=computer)(sAMAccountName=" +
                             EscapeFilterValue(join->computerName) + "$))",
                         out);
    }

    // The machine is in the site of the controller it uses.
    HRESULT get_SiteName(std::u16string& out) override { return siteOf(JoinedBinding(), out); }

    HRESULT get_DomainShortName(std::u16string& out) override {
        auto join = CurrentJoinRecord();
        if (!join) return notJoined();
        // Read straight from the join record with no directory traffic, as get_DomainDNSName is.
        out = AnsiToWide(join->domainNetBios);
        return S_OK;
    }

    HRESULT get_DomainDNSName(std::u16string& out) override {
        auto join = CurrentJoinRecord();
        if (!join) return notJoined();
        out = AnsiToWide(join->domainDns);
        return S_OK;
    }

    HRESULT get_ForestDNSName(std::u16string& out) override {
        std::string root;
        // The forest root's DN comes from the RootDSE and is turned into DNS form by DnsNameOfDn,
        // so "DC=a,DC=b" becomes "a.b".
        dirsvc::Result r = RootDseValue(JoinedBinding(), "rootDomainNamingContext", root);
        if (!r.ok()) return RecordResult(r);
        out = AnsiToWide(DnsNameOfDn(root));
        return S_OK;
    }

    HRESULT get_PDCRoleOwner(std::u16string& out) override {
        out.clear();
        return E_NOTIMPL;
    }
    HRESULT get_SchemaRoleOwner(std::u16string& out) override {
        out.clear();
        return E_NOTIMPL;
    }

    HRESULT get_IsNativeMode(BOOL& out) override {
        out = FALSE;
        Binding b = JoinedBinding();
        std::string head;
        dirsvc::Result r = RootDseValue(b, "defaultNamingContext", head);
        if (!r.ok()) return RecordResult(r);
        std::optional<dirsvc::Entry> e;
        r = ReadEntry(b, head, {"ntMixedDomain"}, std::nullopt, e);
        if (!r.ok()) return RecordResult(r);
        auto a = e->find("ntMixedDomain");
        // A missing or empty attribute is reported as property-not-found, not as mixed mode.
        if (!a || a->values.empty())
            return RecordFailure(E_ADS_PROPERTY_NOT_FOUND, "ntMixedDomain is not set");
        // Only the value "0" means native mode; "1" or any other text gives FALSE with S_OK.
        out = a->values.front() == "0" ? TRUE : FALSE;
        return S_OK;
    }

    HRESULT GetAnyDCName(std::u16string& out) override {
        out.clear();
        DOMAIN_CONTROLLER_INFOW* info = nullptr;
        // Asks the system locator for any controller that runs the directory service, named by its
        // DNS name.
        DWORD err = DsGetDcNameW(nullptr, nullptr, nullptr, nullptr,
                                 DS_DIRECTORY_SERVICE_REQUIRED | DS_RETURN_DNS_NAME, &info);
        if (err != 0) return RecordFailure(HRESULT_FROM_WIN32(err), "no domain controller");
        // The returned name begins with a two-backslash prefix, which is dropped; the buffer is
        // freed only after the copy.
        out = info->DomainControllerName.substr(2);
        NetApiBufferFree(info);
        return S_OK;
    }

    HRESULT GetDCSiteName(std::u16string const& server, std::u16string& out) override {
        Binding b = JoinedBinding();
        // An empty server keeps the joined controller; otherwise only the host changes and the
        // rest of the binding stays.
        if (!server.empty()) b.endpoint.host = WideToAnsi(server);
        return siteOf(b, out);
    }

    HRESULT RefreshSchemaCache() override {
        std::shared_ptr<dirsvc::Connection> conn;
        // Only checks that a connection to the joined controller can be opened; the connection is
        // dropped on return.
        dirsvc::Result r = JoinedBinding().connect(conn);
        return r.ok() ? S_OK : RecordResult(r);
    }

    HRESULT GetTrees(VARIANT& out) override {
        out.clear();
        std::vector<DomainInfo> domains;
        dirsvc::Result r = ForestDomains(JoinedBinding(), domains);
        if (!r.ok()) return RecordResult(r);
        // A tree root is a domain whose DNS name lies under no other domain of the forest.
        Variant::Array trees;
        for (auto const& d : domains) {
            bool root = true;
            for (auto const& other : domains) {
                std::string c = AsciiLowerCopy(d.dns), p = AsciiLowerCopy(other.dns);
                // The size test needs at least one character before the dot, which also keeps a
                // domain from being compared with itself. Example: "x.a.b" ends with ".a.b", so it
                // is not a root, while "a.b" stays a root. Lowercasing makes the test ignore case.
                if (c.size() > p.size() + 1 && c.ends_with("." + p)) root = false;
            }
            if (root) trees.push_back(dnsVariant(d.dns));
        }
        out = Variant(std::move(trees));
        return S_OK;
    }

private:
    // The site of the controller `b` reaches, from its server object's place under Sites.
    static HRESULT siteOf(Binding const& b, std::u16string& out) {
        // serverName is the DN of the controller's server object, and siteOfServer takes the site
        // from its place under Sites; an empty result becomes ERROR_NO_SITENAME.
        out.clear();
        std::string server;
        dirsvc::Result r = RootDseValue(b, "serverName", server);
        if (!r.ok()) return RecordResult(r);
        std::string site = dirsvc::siteOfServer(server);
        if (site.empty())
            return RecordFailure(HRESULT_FROM_WIN32(ERROR_NO_SITENAME), "no site in " + server);
        out = AnsiToWide(site);
        return S_OK;
    }

    // The DN of the one object matching `filter` in the domain named `domain`.
    HRESULT accountDn(std::string const& domain, std::string const& filter, std::u16string& out) {
        // The forest list maps the given domain name to that domain's DNS name and naming context.
        // get_UserName passes a NetBIOS name and get_ComputerName a DNS name. The search then goes
        // to that domain's host, rooted at its DN, and asks only for distinguishedName.
        Binding b = JoinedBinding();
        std::vector<DomainInfo> domains;
        dirsvc::Result r = ForestDomains(b, domains);
        if (!r.ok()) return RecordResult(r);
        auto d = FindDomain(domains, domain);
        if (!d) return notJoined();
        b.endpoint.host = d->dns;
        dirsvc::SearchRequest req;
        req.base = d->dn;
        req.filter = filter;
        req.attributes = {"distinguishedName"};
        dirsvc::SearchResult res;
        r = b.search(req, res);
        if (!r.ok()) return RecordResult(r);
        // Zero matches and several matches both fail, so an ambiguous name never yields a DN.
        if (res.entries.size() != 1)
            return RecordFailure(HRESULT_FROM_WIN32(ERROR_DS_NAME_ERROR_NOT_FOUND),
                                 "no single account for " + filter);
        out = AnsiToWide(res.entries.front().dn);
        return S_OK;
    }
};

} // namespace

// The object is handed out through a shared_ptr because QueryInterface relies on shared_from_this,
// which needs the object to be owned by a shared_ptr.
ComPtr<IUnknown> NewADSystemInfo() {
    return std::static_pointer_cast<IADsADSystemInfo>(std::make_shared<SystemInfo>());
}

} // namespace ads
