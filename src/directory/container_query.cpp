// OrvMan::queryContainer and querySG: the children of a container by class, optionally
// depth first through child containers.
#include <orvlib/OrvMan.h>

#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/ads/adspath.h"
#include "runtime/log.h"

#include <vector>

namespace {

char const* const kTag = "OrvMan::queryContainer";

// The DN of an ADsPath, with provider and server removed and "\/" unescaped.
OrvString PathDn(std::u16string const& path) {
    // A path that does not parse gives an empty DN, and the record is built from that.
    std::optional<ads::AdsPath> parsed = ads::ParseAdsPath(path);
    return parsed ? OrvString(parsed->dn.c_str()) : OrvString();
}

// Any failure while reading the child's schema class, or its Container flag, counts as "not a
// container", so recursion skips that child instead of failing.
bool IsContainerClass(ComPtr<IADs> const& child) {
    std::u16string schemaPath;
    if (child->get_Schema(schemaPath) < 0) return false;
    ComPtr<IADsClass> schemaClass;
    if (ADsGetObject(schemaPath.c_str(), schemaClass) < 0 || !schemaClass) return false;
    BOOL container = FALSE;
    return schemaClass->get_Container(container) >= 0 && container != FALSE;
}

// The record carries the child's DN, its type code and its GUID; the GUID is set only when it can
// be read.
OrvRecord ChildRecord(ComPtr<IADs> const& child, std::u16string const& path) {
    OrvRecord record;
    record.formatRdnDn(PathDn(path));
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvMan::objectType(child, type);
    record.setCodeFromType(type);
    std::u16string guid;
    if (child->get_GUID(guid) >= 0) record.setGuid(OrvString(guid));
    return record;
}

// Appends the children matching `classes` (and, when recursive, theirs after each) to `out`.
bool Enumerate(ComPtr<IADsContainer> const& container, VARIANT const& classes, bool recursive,
               OrvRecordA& out, OrvStatus& status) {
    // When the filter cannot be set, no enumerator is built and the same error path is taken.
    HRESULT hr = container->put_Filter(classes);
    ComPtr<IEnumVARIANT> enumerator;
    if (hr >= 0) hr = ADsBuildEnumerator(container, enumerator);
    if (hr < 0) {
        status.isError(hr);
        status.appendText(u"Cannot enumerate container contents", OrvString());
        return false;
    }
    bool ok = true;
    for (;;) {
        VARIANT item;
        ULONG fetched = 0;
        // One item per call; a success with nothing fetched marks the end.
        hr = ADsEnumerateNext(enumerator, 1, &item, &fetched);
        if (hr < 0) {
            status.isError(hr);
            status.appendText(u"Cannot enumerate next container", OrvString());
            ok = false;
            break;
        }
        if (fetched == 0) break;
        ComPtr<IADs> child;
        hr = QueryInterface(item.pdispVal(), child);
        // A child that gives no IADs stops the whole enumeration, including the levels above it.
        if (hr < 0) {
            status.isError(hr);
            status.appendText(u"Cannot obtain interface during enumeration of container",
                              OrvString());
            ok = false;
            break;
        }
        std::u16string path;
        child->get_ADsPath(path);
        // The record goes in before its own children, so `out` lists a container ahead of its
        // contents (depth first). Only children that pass the class filter are seen, so recursion
        // reaches only containers whose class is in `classes`.
        out.insert(ChildRecord(child, path));
        if (!recursive || !IsContainerClass(child)) continue;
        ComPtr<IADsContainer> childContainer;
        // A child container without IADsContainer is skipped quietly; a failure further down sets
        // ok to false here too and stops this level.
        if (QueryInterface(child, childContainer) >= 0 &&
            !Enumerate(childContainer, classes, recursive, out, status)) {
            ok = false;
            break;
        }
    }
    // Reached on every loop exit, breaks included.
    ADsFreeEnumerator(enumerator);
    return ok;
}

} // namespace

OrvStatus OrvMan::queryContainer(OrvString const& dn, OrvStringA const& classes, bool recursive,
                                 OrvRecordA& out) {
    OrvStatus status;
    LogInfo(kTag, "Get th object from AD for dnTarget: %s", N(dn));
    ComPtr<IADsContainer> container;
    HRESULT hr = OrvGroup::getAdObject(nullptr, container, dn);
    if (hr < 0 || !container) {
        LogInfo(kTag, "Error in OrvGroup::getAdObject() call for dnTarget: %s. Returning", N(dn));
        // A bind that succeeds but gives no container still fails, with E_NOINTERFACE.
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(u"Cannot query container", dn);
        return status;
    }

    // The class names are copied into wide strings for ADsBuildVarArrayStr.
    std::vector<std::u16string> names;
    for (unsigned i = 0; i < classes.entries(); ++i)
        names.emplace_back(classes.index(i).view());
    VARIANT filter;
    hr = ADsBuildVarArrayStr(names.data(), static_cast<DWORD>(names.size()), filter);
    LogInfo(kTag, "Variant arry build is %s", hr >= 0 ? "success" : "failed");
    LogInfo(kTag, "Enumerating  container objects with filter");
    // Enumeration errors are already in `status`; records added before a failure stay in `out`.
    bool ok = Enumerate(container, filter, recursive, out, status);
    LogInfo(kTag, "Enumeration is %s", ok ? "success" : "failed");
    return status;
}

// Lists only the direct children of class "group", without recursion.
OrvStatus OrvMan::querySG(OrvString const& dn, OrvRecordA& out) {
    OrvStringA classes;
    classes.insert(OrvString(u"group"));
    return queryContainer(dn, classes, false, out);
}
