/*
 * Binds a directory object by DN and reaches its security descriptor and discretionary ACL through
 * the platform's directory interfaces. BindObject sets up COM for the calling thread before
 * binding. ReadDacl reads nTSecurityDescriptor, takes its descriptor interface and then its DACL,
 * and stops at the first failing step: it logs that step under the caller's tag and records the
 * HRESULT in the status.
 */
#include "acl/descriptor_bind.h"

#include "directory/OrvGroup.h"
#include "platform/security/constants.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

namespace acl {

HRESULT BindObject(OrvString const& dn, ComPtr<IADs>& out) {
    OrvThread::InitComEx("OrvSec");
    return OrvGroup::getAdObject(nullptr, out, dn);
}

bool ReadDacl(ComPtr<IADs> const& object, char const* tag, OrvStatus& status,
              ComPtr<IADsSecurityDescriptor>& sd, ComPtr<IADsAccessControlList>& dacl) {
    VARIANT value;
    HRESULT hr = object->Get(u"nTSecurityDescriptor", value);
    if (hr < 0) {
        LogInfo(tag, "Unable to get ntSecurityDescriptor for pObj . hr = 0x%X",
                static_cast<unsigned>(hr));
        status.isError(hr);
        return false;
    }
    hr = QueryInterface(value.pdispVal(), sd);
    if (hr < 0) {
        LogInfo(tag, "Unable to get IADsSecurityDescriptor. hr = 0x%X", static_cast<unsigned>(hr));
        status.isError(hr);
        return false;
    }
    ComPtr<IDispatch> disp;
    hr = sd->get_DiscretionaryAcl(disp);
    if (hr >= 0) hr = QueryInterface(disp, dacl);
    if (hr < 0) {
        LogInfo(tag, "Unable to get DiscretionaryAcl. hr = 0x%X", static_cast<unsigned>(hr));
        status.isError(hr);
        return false;
    }
    // The DACL's revision is set to the directory-service revision before returning, so that
    // entries carrying object types can stand on the list the caller edits.
    dacl->put_AclRevision(ACL_REVISION_DS);
    return true;
}

} // namespace acl
