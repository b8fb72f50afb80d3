// One object's security descriptor: loading it, its control bits and the DACL's report.
#include <orvlib/OrvSec.h>

#include "acl/descriptor_bind.h"
#include "runtime/log.h"

namespace {

// Deep copy of an owned list: null stays null, otherwise a new OrvSecAcl is built from the
// pointee, so two OrvSec objects never share one list.
std::unique_ptr<OrvSecAcl> CopyOf(std::unique_ptr<OrvSecAcl> const& list) {
    return list ? std::make_unique<OrvSecAcl>(*list) : nullptr;
}

} // namespace

// Copies every stored field; the DACL and SACL are duplicated through CopyOf rather than shared.
OrvSec::OrvSec(OrvSec const& other)
    : dn(other.dn), revision(other.revision), control(other.control), owner(other.owner),
      ownerDefaulted(other.ownerDefaulted), group(other.group),
      groupDefaulted(other.groupDefaulted), daclDefaulted(other.daclDefaulted),
      saclDefaulted(other.saclDefaulted), dacl(CopyOf(other.dacl)), sacl(CopyOf(other.sacl)) {
    // The se* booleans are not in the initializer list; they are rebuilt here from the copied
    // control word.
    setControlFlags(control);
}

OrvSec& OrvSec::operator=(OrvSec const& other) {
    if (&other == this) return *this;
    // A full copy is built first, so both lists are duplicated before any field of this object
    // changes; the lists are then moved in from it.
    OrvSec copy(other);
    dn = copy.dn;
    revision = copy.revision;
    owner = copy.owner;
    ownerDefaulted = copy.ownerDefaulted;
    group = copy.group;
    groupDefaulted = copy.groupDefaulted;
    daclDefaulted = copy.daclDefaulted;
    saclDefaulted = copy.saclDefaulted;
    control = copy.control;
    setControlFlags(control);
    dacl = std::move(copy.dacl);
    sacl = std::move(copy.sacl);
    return *this;
}

OrvSec::~OrvSec() = default;

// Splits the control word into one boolean per bit; e.g. a control of 0x8404 sets seSelfRelative
// (0x8000), seDaclAutoInherited (0x400) and seDaclPresent (0x4), and every other flag here is
// false.
void OrvSec::setControlFlags(long c) {
    seDaclAutoInherited = c & 0x400;
    seDaclDefaulted = c & 0x8;
    seDaclPresent = c & 0x4;
    seDaclProtected = c & 0x1000;
    seGroupDefaulted = c & 0x2;
    seSaclAutoInherited = c & 0x800;
    seSaclDefaulted = c & 0x20;
    seSaclPresent = c & 0x10;
    seSaclProtected = c & 0x2000;
    seSelfRelative = c & 0x8000;
}

// Binds the object (dn is kept even when the bind fails), reads its nTSecurityDescriptor attribute
// and copies the descriptor's fields; a getter that fails leaves its field as it was.
OrvStatus OrvSec::load(OrvString const& objectDn) {
    char const* const tag = "OrvSec::load";
    OrvStatus status;
    dn = objectDn;
    ComPtr<IADs> object;
    // A bind that reports success but gives no object is still turned into an error (E_FAIL), so
    // the caller always sees the failure.
    if (status.isError(acl::BindObject(dn, object)) || !object) {
        if (!status.isError()) status.isError(E_FAIL);
        status.appendText("Cannot get Security, no bind to object", dn);
        return status;
    }
    VARIANT value;
    ComPtr<IADsSecurityDescriptor> sd;
    HRESULT hr = object->Get(u"nTSecurityDescriptor", value);
    // The attribute arrives as a dispatch value; it is queried for the descriptor interface only
    // when the Get succeeded, and either failure ends the load.
    if (hr >= 0) hr = QueryInterface(value.pdispVal(), sd);
    if (status.isError(hr)) {
        status.appendText("Cannot get Security, no descriptor", dn);
        return status;
    }
    BOOL b = FALSE;
    if (sd->get_OwnerDefaulted(b) >= 0) ownerDefaulted = b;
    if (sd->get_GroupDefaulted(b) >= 0) groupDefaulted = b;
    if (sd->get_DaclDefaulted(b) >= 0) daclDefaulted = b;
    if (sd->get_SaclDefaulted(b) >= 0) saclDefaulted = b;
    LONG n = 0;
    if (sd->get_Control(n) >= 0) control = n;
    // The flags are rederived even when get_Control fails, then from the control value the object
    // already held.
    setControlFlags(control);
    std::u16string text;
    if (sd->get_Owner(text) >= 0) owner = OrvString(std::u16string_view(text));
    // The buffer is reused, so it is emptied before the group is read into it.
    text.clear();
    if (sd->get_Group(text) >= 0) group = OrvString(std::u16string_view(text));
    if (sd->get_Revision(n) >= 0) revision = n;
    ComPtr<IDispatch> disp;
    ComPtr<IADsAccessControlList> list;
    // The old DACL is dropped first, so a descriptor without a readable DACL leaves dacl null
    // rather than stale; that case is only logged and the load still succeeds.
    dacl.reset();
    if (sd->get_DiscretionaryAcl(disp) >= 0 && disp && QueryInterface(disp, list) >= 0)
        dacl = std::make_unique<OrvSecAcl>(list);
    else
        LogInfo(tag, "No DACL on %s", static_cast<char const*>(dn));
    return status;
}

// count is reset first, so with no DACL the report is untouched and count reads 0.
void OrvSec::reportDacl(OrvStringA& report, unsigned& count, OrvString const& filter) const {
    count = 0;
    if (dacl) dacl->reportAce(report, count, filter);
}
