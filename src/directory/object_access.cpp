// Small object operations on top of the binding routine.
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>

// Maps the object's class to a TESKAD_TYPE: user and organizationalUnit map directly, groups are
// read further, and any other class gives TESKAD_TYPE_ANY. type stays NONE whenever the status
// fails before the class is known.
OrvStatus OrvMan::objectType(std::shared_ptr<IADs> const& object, TESKAD_TYPE& type) {
    OrvStatus status;
    type = TESKAD_TYPE_NONE;
    if (!object) {
        status.isError(E_POINTER);
        status.appendText(OrvString("No object given"), OrvString());
        return status;
    }
    std::u16string cls;
    if (status.isError(object->get_Class(cls))) return status;
    if (cls == u"user") {
        type = TESKAD_TYPE_USER;
    } else if (cls == u"organizationalUnit") {
        type = TESKAD_TYPE_OU;
    } else if (cls == u"group") {
        VARIANT value;
        // Set before groupType is read, so a group whose groupType cannot be read, or is not a
        // 32-bit integer, stays TESKAD_TYPE_ANY.
        type = TESKAD_TYPE_ANY;
        if (status.isError(object->Get(u"groupType", value))) return status;
        // Only a negative groupType, with the top bit set as addSG sets it, is decoded. Masking
        // that bit off gives back the value addSG was given, e.g. 0x80000004 gives 4.
        if (std::int32_t const* groupType = value.lVal(); groupType && *groupType < 0)
            type = static_cast<TESKAD_TYPE>(static_cast<std::uint32_t>(*groupType) & 0x7FFFFFFFu);
    } else {
        type = TESKAD_TYPE_ANY;
    }
    return status;
}

OrvStatus OrvMan::objectType(OrvString const& dn, TESKAD_TYPE& type) {
    OrvStatus status;
    type = TESKAD_TYPE_NONE;
    ComPtr<IADs> object;
    HRESULT hr = OrvGroup::getAdObject(nullptr, object, dn);
    if (hr < 0) {
        LogInfo("OrvMan::objectType", "Cannot get object");
        status.isError(hr);
        status.appendText(OrvString("Cannot get object"), dn);
        return status;
    }
    return objectType(object, type);
}

bool OrvMan::doesExist(HRESULT hr, OrvString const& dn, TESKAD_TYPE type) {
    // Only this one result code leads to a lookup; any other hr answers false at once.
    if (hr != static_cast<HRESULT>(0x80071392)) return false;
    TESKAD_TYPE existing = TESKAD_TYPE_NONE;
    objectType(dn, existing);
    return existing == type;
}

HRESULT OrvMan::putAttrib(std::shared_ptr<IADs> const& object, char16_t const* name,
                          OrvString const& value) {
    if (name == nullptr) return -1;
    if (!object) return E_POINTER;
    // A non-empty value is put as a string, while an empty one clears the attribute. Both change
    // only the object's property cache until SetInfo, which callers issue.
    if (value.length() != 0) return object->Put(name, VARIANT(std::u16string(value.view())));
    return object->PutEx(ADS_PROPERTY_CLEAR, name, VARIANT());
}

char16_t const* OrvMan::GetDirectoryObjectAttrib(std::shared_ptr<IDirectoryObject> const& object,
                                                 char16_t const* name) {
    // One buffer per thread: a caller on another thread cannot overwrite text still in use.
    thread_local std::u16string buffer;
    // Cleared on every call, so text returned by the previous call on this thread is replaced.
    // Empty text comes back for a null object, a null name, a failed read or no matching
    // attribute.
    buffer.clear();
    if (!object || name == nullptr) return buffer.c_str();
    std::vector<ADS_ATTR_INFO> attributes;
    if (object->GetObjectAttributes({name}, attributes) < 0) return buffer.c_str();
    OrvString const wanted(name);
    for (ADS_ATTR_INFO const& info : attributes) {
        if (!wanted.icompare(OrvString(info.pszAttrName)) || info.pADsValues.empty()) continue;
        ADSVALUE const& v = info.pADsValues.front();
        buffer = v.dwType == ADSTYPE_INTEGER ? OrvString(std::to_string(v.Integer).c_str()).view()
                                             : std::u16string_view(v.CaseIgnoreString);
        if (buffer.size() > 1024) buffer.resize(1024);
        break;
    }
    FreeADsMem(attributes);
    return buffer.c_str();
}

OrvString OrvMan::getConfigurationDN(std::shared_ptr<IADs> const& root) {
    if (!root) return OrvString();
    VARIANT value;
    if (root->Get(u"configurationNamingContext", value) < 0) return OrvString();
    std::u16string const* text = value.bstr();
    return text ? OrvString(*text) : OrvString();
}
