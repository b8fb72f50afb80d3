// Adding and removing entries of an object's DACL in the directory. Each edit reads the
// descriptor, edits the DACL, writes the DACL only (the security mask option), then reads the
// DACL back: another process may have written the descriptor between our read and our write,
// replacing our change with its own; the edit is then made once more on what it wrote.
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>

#include "acl/descriptor_bind.h"
#include "acl/object_lock.h"
#include "acl/platform_list.h"
#include "acl/trustee_entries.h"
#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/security/constants.h"
#include "runtime/log.h"

#include <functional>

namespace {

// The rights an entry grants as the directory reads them: generic rights stand for their
// specific directory rights, which the directory may store in their place.
ACCESS_MASK DirectoryRights(std::int32_t mask) {
    return MapGenericMask(static_cast<ACCESS_MASK>(mask));
}

// The entry is on the list (written, or there before): same trustee, type, entry flags,
// object types and rights.
bool OnList(OrvSecAce const& want, OrvSecAcl const& list) {
    for (OrvSecAce const& have : list.aces) {
        if (!have.trustee.icompare(want.trustee) || have.aceType != want.aceType ||
            have.aceFlags != want.aceFlags || !have.objectTypeGuid.icompare(want.objectTypeGuid) ||
            !have.inheritedObjectTypeGuid.icompare(want.inheritedObjectTypeGuid))
            continue;
        if (DirectoryRights(have.accessMask) == DirectoryRights(want.accessMask)) return true;
    }
    return false;
}

bool TrusteeGone(OrvString const& trustee, OrvSecAcl const& list) {
    for (OrvSecAce const& have : list.aces)
        if (have.trustee == trustee) return false;
    return true;
}

// The DACL as the directory now has it; null when it cannot be read.
std::unique_ptr<OrvSecAcl> ReadBack(OrvString const& dn, char const* tag) {
    ComPtr<IADs> object;
    if (acl::BindObject(dn, object) < 0 || !object) return nullptr;
    OrvStatus ignored;
    ComPtr<IADsSecurityDescriptor> sd;
    ComPtr<IADsAccessControlList> list;
    if (!acl::ReadDacl(object, tag, ignored, sd, list)) return nullptr;
    return std::make_unique<OrvSecAcl>(list);
}

struct WriteTexts {
    char const* tag;
    char const* bindFailed;
    int optionsCode;
    OrvString const& optionsDetail;
};

// One read-edit-write of the object's DACL; `edit` changes the platform list (and may
// replace it) and records its own failures. An edit that returns false without a failure
// has nothing to change, and nothing is written.
OrvStatus WriteDacl(OrvString const& dn, WriteTexts const& texts,
                    std::function<bool(ComPtr<IADsAccessControlList>&, OrvStatus&)> const& edit) {
    OrvStatus status;
    ComPtr<IADs> object;
    HRESULT hr = acl::BindObject(dn, object);
    if (status.isError(hr) || !object) {
        if (!status.isError()) status.isError(E_FAIL);
        status.appendText(texts.bindFailed, dn);
        return status;
    }
    ComPtr<IADsSecurityDescriptor> sd;
    ComPtr<IADsAccessControlList> list;
    if (!acl::ReadDacl(object, texts.tag, status, sd, list)) return status;
    if (!edit(list, status)) return status;
    if (status.isError(sd->put_DiscretionaryAcl(list))) return status;

    ComPtr<IADsObjectOptions> options;
    if (QueryInterface(object, options) < 0 || !options) {
        status.addError(texts.optionsCode, status_text::kAclOptionsFailed, texts.optionsDetail);
        return status;
    }
    // Only the DACL: owner and SACL stay as they are, and writing them would need rights
    // (WRITE_OWNER, the security privilege) that a unit's delegated administrators lack.
    if (status.isError(
            options->SetOption(ADS_OPTION_SECURITY_MASK,
                               Variant(static_cast<std::int32_t>(ADS_SECURITY_INFO_DACL))))) {
        status.appendText(status_text::kAclOptionsFailed, texts.optionsDetail);
        return status;
    }
    hr = object->Put(u"nTSecurityDescriptor", Variant(ComPtr<IDispatch>(sd)));
    if (hr >= 0) hr = object->SetInfo();
    if (status.isError(hr)) {
        LogInfo(texts.tag, "Unable to write the DACL of %s. hr = 0x%X", N(dn),
                static_cast<unsigned>(hr));
        status.appendText("addDaclAce failed", dn);
    }
    return status;
}

// Runs the read-edit-write under the object's lock; when the DACL read back afterwards does
// not show the change, makes it once more.
OrvStatus EditDacl(OrvString const& dn, WriteTexts const& texts,
                   std::function<bool(ComPtr<IADsAccessControlList>&, OrvStatus&)> const& edit,
                   std::function<bool(OrvSecAcl const&)> const& done) {
    acl::ObjectLock lock(dn);
    OrvStatus status;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = WriteDacl(dn, texts, edit);
        if (status.isError()) return status;
        auto now = ReadBack(dn, texts.tag);
        if (!now) {
            // A writer holding WRITE_DAC without READ_CONTROL cannot look; its write stands.
            LogInfo(texts.tag, "The DACL of %s cannot be read back to check the write", N(dn));
            return status;
        }
        if (done(*now)) return status;
        LogWarning(texts.tag, "The DACL of %s read back without the change%s", N(dn),
                   attempt ? "" : "; another writer replaced it, editing once more");
    }
    status.isError(E_FAIL);
    status.appendText("addDaclAce failed", dn);
    return status;
}

} // namespace

OrvStatus OrvSec::addDaclAce(OrvSecAce& ace) {
    OrvSecAceA one(10);
    one.insert(ace);
    return addDaclAce(one);
}

OrvStatus OrvSec::addDaclAce(OrvSecAceA& aces) {
    char const* const tag = "OrvSec::addDaclAce";
    OrvStatus status;
    if (!dacl) {
        status.addError(ORV_ERR_ADD_ACE_NO_DACL, status_text::kCannotAddAce, "Null Dacl");
        return status;
    }
    if (aces.entries() == 0) {
        status.addError(ORV_ERR_ADD_ACE_EMPTY, status_text::kAddAceEmpty, "Empty request");
        return status;
    }
    for (unsigned i = 0; i < aces.entries(); ++i)
        if (!aces.index(i).trustee.length()) {
            status.addError(ORV_ERR_ADD_ACE_NO_TRUSTEE, status_text::kAddAceNoTrustee, dn);
            return status;
        }

    WriteTexts texts{tag, "Cannot get Security, no bind to object", ORV_ERR_ADD_ACE_OPTIONS, dn};
    auto edit = [&](ComPtr<IADsAccessControlList>& list, OrvStatus& st) {
        OrvSecAcl before(list);
        unsigned added = 0;
        for (unsigned i = 0; i < aces.entries(); ++i) {
            // One there already: adding it again would only grow the DACL on every re-run.
            if (OnList(aces.index(i), before)) continue;
            OrvStatus one = OrvSecAcl::addAce(aces.index(i), list);
            if (one.isError()) {
                LogInfo(tag, "Unable to add ACE %s.", N(aces.index(i).trustee));
                st += one;
                return false;
            }
            ++added;
        }
        if (added == 0) return false;
        ComPtr<IADsAccessControlList> sorted;
        OrvStatus reordered = OrvSecAcl::reorderAcl(list, &sorted);
        st += reordered;
        if (reordered.isError()) return false;
        list = sorted;
        return true;
    };
    auto done = [&](OrvSecAcl const& now) {
        for (unsigned i = 0; i < aces.entries(); ++i)
            if (!OnList(aces.index(i), now)) return false;
        return true;
    };
    return EditDacl(dn, texts, edit, done);
}

OrvStatus OrvSec::deleteDaclAce(OrvString const& trustee) {
    char const* const tag = "OrvSec::deleteDaclAce";
    OrvStatus status;
    if (!dacl) {
        status.addError(ORV_ERR_DELETE_ACE_NO_DACL, status_text::kCannotAddAce, "Null Dacl");
        return status;
    }
    if (!trustee.length()) {
        status.addError(ORV_ERR_DELETE_ACE_NO_TRUSTEE, status_text::kDeleteAceNoTrustee, dn);
        return status;
    }
    // The directory spells the product's groups in upper case; only that spelling matches.
    OrvString upper = trustee;
    upper.toUpper();
    WriteTexts texts{tag, "Cannot get Security; no bind to object", ORV_ERR_DELETE_ACE_OPTIONS,
                     upper};
    auto edit = [&](ComPtr<IADsAccessControlList>& list, OrvStatus& st) {
        st += OrvSecAcl::deleteAce(upper, list);
        return true;
    };
    auto done = [&](OrvSecAcl const& now) { return TrusteeGone(upper, now); };
    return EditDacl(dn, texts, edit, done);
}

OrvStatus acl::SetTrusteeEntries(OrvString const& dn, OrvString const& trustee,
                                 OrvSecAceA const& wanted) {
    char const* const tag = "OrvSec::setTrusteeEntries";
    WriteTexts texts{tag, "Cannot get Security, no bind to object", ORV_ERR_ADD_ACE_OPTIONS, dn};
    auto edit = [&](ComPtr<IADsAccessControlList>& list, OrvStatus& st) {
        std::vector<ComPtr<IADsAccessControlEntry>> own;
        HRESULT hr = ForEachEntry(list, [&](ComPtr<IADsAccessControlEntry> const& ace) {
            std::u16string name;
            LONG flags = 0;
            if (ace->get_Trustee(name) < 0 || ace->get_AceFlags(flags) < 0) return;
            if (!(flags & INHERITED_ACE) &&
                SameTrustee(OrvString(std::u16string_view(name)), trustee))
                own.push_back(ace);
        });
        if (st.isError(hr)) return false;
        for (auto const& ace : own)
            if (st.isError(list->RemoveAce(ace))) return false;
        for (unsigned i = 0; i < wanted.entries(); ++i) {
            st += OrvSecAcl::addAce(wanted.index(i), list);
            if (st.isError()) return false;
        }
        ComPtr<IADsAccessControlList> sorted;
        st += OrvSecAcl::reorderAcl(list, &sorted);
        if (st.isError()) return false;
        list = sorted;
        return true;
    };
    auto done = [&](OrvSecAcl const& now) {
        return CompareTrusteeEntries(now, trustee, wanted).empty();
    };
    return EditDacl(dn, texts, edit, done);
}
