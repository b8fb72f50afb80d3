#pragma once
// The texts of the library's own error records (the record's key), under the code each is
// raised with (orvlib/OrvStatusCodes.h). Callers, logs and the bindings show and match these
// texts, so they stay word for word as released, slips of spelling and spacing included.
#include <orvlib/OrvStatusCodes.h>

namespace status_text {

// ORV_ERR_ROOT_OU_NOT_FOUND
inline constexpr char kRootOuNotFound[] = "Velcor_Tesk root OU not found";
// ORV_ERR_CAPI_ROOT_OU_NOT_UNIQUE, ORV_ERR_ROOT_OU_NOT_UNIQUE
inline constexpr char kRootOuNotUnique[] = "More than one Velcor_Tesk root OU found";
// ORV_ERR_NO_EXTERNAL_TRUSTS
inline constexpr char kNoExternalTrusts[] = "Cannot find external trusts";
// ORV_ERR_NO_CURRENT_DOMAIN
inline constexpr char kNoCurrentDomain[] = "No current domain could be found to search";
// ORV_ERR_ROOT_OU_EXISTS
inline constexpr char kRootOuExists[] =
    "Cannot add Velcor_Tesk root OU to this domain; already exists";
// ORV_ERR_DOMAIN_NOT_NATIVE
inline constexpr char kDomainNotNative[] = "Target Domain MUST be in NATIVE mode";
// ORV_ERR_INSTANCE_NAME_INVALID: the name stands between the two parts.
inline constexpr char kInstanceNameInvalidBefore[] = "TESK Instance name ";
inline constexpr char kInstanceNameInvalidAfter[] = " is invalid.";
// ORV_ERR_INSTANCE_UNDER_INSTANCE
inline constexpr char kInstanceUnderInstance[] =
    "New TESK Instance not valid under existing Instance";
// ORV_ERR_DELETE_NON_TESK_OU
inline constexpr char kDeleteNonTeskOu[] = "Attempt to delete a non-TESK OU";
// ORV_ERR_TESK_OU_GROUP_NOT_FOUND
inline constexpr char kTeskOuGroupNotFound[] = "Cannot find TESK OU group; target not valid";
// ORV_ERR_ADD_SERVICE_ACCOUNT_TARGET
inline constexpr char kAddServiceAccountTarget[] =
    "Attempt to add TESK Service account to OU not an TESK instance";
// ORV_ERR_SERVICE_ACCOUNT_TYPE
inline constexpr char kServiceAccountType[] = "Invalid type to create TESK Service Account for";
// ORV_ERR_REMOVE_SERVICE_ACCOUNT_TARGET
inline constexpr char kRemoveServiceAccountTarget[] =
    "Attempt to remove TESK Service account to OU not an TESK instance";
// ORV_ERR_TESK_OU_NAME_INVALID
inline constexpr char kTeskOuNameInvalid[] = "Target name not valid for an TESK OU";
// ORV_ERR_CHECK_ROOT_MISSING
inline constexpr char kCheckRootMissing[] = "Request is missing Velcor_Tesk root for validation";
// ORV_ERR_DACL_UNREADABLE
inline constexpr char kDaclUnreadable[] = "Uanble to load Descrectionary ACL:";
// ORV_ERR_ACES_MISSING
inline constexpr char kAcesMissing[] = "Missing/incorrect ACEs for trustee:";
// ORV_ERR_REPORT_OU_ROOT_NOT_FOUND, ORV_ERR_REPORT_ROOT_NOT_FOUND
inline constexpr char kReportRootNotFound[] = "reportTESK cannot find TESK root:";
// ORV_ERR_ACE_TRUSTEE_MISSING
inline constexpr char kAceTrusteeMissing[] = "Missing Security Group Trustee to create ACE";
// ORV_ERR_ACE_SG_TYPE_INVALID
inline constexpr char kAceSgTypeInvalid[] = "Security ACE request for invalid SG type";
// ORV_ERR_DELETE_NON_OU
inline constexpr char kDeleteNonOu[] = "Attempt to delete an OU that is not an OU";
// ORV_ERR_NAME_TOO_LONG
inline constexpr char kNameTooLong[] = "Attempt to add object with name length > 64";
// ORV_ERR_UNIVERSAL_GROUP_MIXED_MODE
inline constexpr char kUniversalGroupMixedMode[] =
    "Cannot create Universal Group when domain in mixed-mode";
// ORV_ERR_SAM_ACCOUNT_NAME_MISSING
inline constexpr char kEmptySamAccountName[] = "Empty sAMAccountName";
inline constexpr char kSamAccountNameMissingForDomain[] = "Missing sAMAccountName for domain ";
// ORV_ERR_DOMAIN_NOT_FOUND
inline constexpr char kSamDomainEmpty[] = "Cannot find SAM Account because domain name is empty ";
inline constexpr char kNoDomainFound[] = "No domain found";
// ORV_ERR_ADD_LOCAL_MEMBER_EMPTY
inline constexpr char kAddLocalMemberEmpty[] =
    "Cannot add local group member, empty name in request";
// ORV_ERR_USER_NAME_MISSING
inline constexpr char kFindUserNoName[] = "Cannot find User, no name given";
inline constexpr char kFindUserCallNoName[] = "Cannot findUser, no name given";
// ORV_ERR_ADD_ACE, ORV_ERR_ADD_ACE_NO_DACL, ORV_ERR_DELETE_ACE_NO_DACL
inline constexpr char kCannotAddAce[] = "Cannot add ACE";
// ORV_ERR_SG_TYPE_WRONG
inline constexpr char kSgTypeWrong[] = "Missing or incorrect type of Security group";
// ORV_ERR_ADD_ACE_EMPTY
inline constexpr char kAddAceEmpty[] = "No ACEs given to add";
// ORV_ERR_ADD_ACE_NO_TRUSTEE
inline constexpr char kAddAceNoTrustee[] = "addDaclAce, no ACE trustee";
// ORV_ERR_ADD_ACE_OPTIONS, ORV_ERR_DELETE_ACE_OPTIONS
inline constexpr char kAclOptionsFailed[] = "Failed to obtain ACL Security Options";
// ORV_ERR_DELETE_ACE_NO_TRUSTEE
inline constexpr char kDeleteAceNoTrustee[] = "deleteDaclAce, no ACE trustee";
// ORV_ERR_ADD_USER_NO_PARENT
inline constexpr char kAddUserNoParent[] = "Cannot addUser, parent name empty";
// ORV_ERR_ADD_USER_COMMON_NAME
inline constexpr char kAddUserCommonName[] = "Cannot addUser, invalid common name";
// ORV_ERR_ADD_USER_SAM_CHARACTERS
inline constexpr char kAddUserSamCharacters[] =
    "Cannot addUser, SAM account name invalid characters";
// ORV_ERR_LOCAL_SECURITY_TARGET: for the Config group, and with a capital I for the Service
// group.
inline constexpr char kLocalSecurityTarget[] =
    "Attempt to initialize local machine security to an OU that is not an TESK instance";
inline constexpr char kLocalSecurityServiceTarget[] =
    "Attempt to initialize local machine security to an OU that is not an TESK Instance";
// ORV_ERR_SERVICE_WOULD_NOT_STOP
inline constexpr char kServiceWouldNotStop[] =
    "Attempted to stop service but service would not stop";
// ORV_ERR_FACILITY_NAME_TOO_LONG
inline constexpr char kFacilityNameTooLong[] =
    "Facility name is invalid.  Only 32 characters are allowed in the facility name.";
// ORV_ERR_SERVICE_GROUP_TARGET
inline constexpr char kServiceGroupTarget[] = "Cannot return service group information.  Target "
                                              "is not an TESK Instance level organizational unit.";
// ORV_ERR_FACILITY_LIST_TARGET: the C interface's text, then the Java bindings'.
inline constexpr char kFacilityListTarget[] =
    "Cannot get facility list when given a facility or an instance DN is Invalid";
inline constexpr char kFacilityListTargetJava[] =
    "Cannot get facility list in given a facility or an instance";
// ORV_ERR_FACILITY_LIST_DN
inline constexpr char kFacilityListDn[] = "Cannot get facility list.  Invalid DN target";
// ORV_ERR_NOT_FOUND (the environment self-test raises kOuNotFound with E_FAIL)
inline constexpr char kOuNotFound[] = "OU not found";
inline constexpr char kUserNotFound[] = "User not found";
inline constexpr char kUserOrGroupNotFound[] = "User or Group not found";
inline constexpr char kErrorFindingUserOrGroup[] = "Error finding User or Group";
// ORV_ERR_REMOVE_LOCAL_MEMBER_EMPTY
inline constexpr char kRemoveLocalMemberEmpty[] =
    "Cannot remove local group member, empty name in request";
// ORV_ERR_ACCOUNT_RIGHTS_MISSING
inline constexpr char kAccountRightsMissing[] = "Cannot modify local security policy.  Account "
                                                "or privilege information not specified.";
// ORV_ERR_SID_ALLOCATION
inline constexpr char kSidAllocation[] = "Cannot get SID.  Heap Allocation failed.";
// ORV_ERR_GROUP_INVALID
inline constexpr char kGroupInvalid[] = "Invalid group specified.";
// ORV_ERR_AUTHENTICATION
inline constexpr char kCannotAuthenticate[] = "Cannot authenticate user";
inline constexpr char kLogonUserFailed[] = "LogonUser() failed";
// ORV_ERR_GUID_LOOKUP
inline constexpr char kGuidTargetBlank[] = "dnTarget was blank";
inline constexpr char kGuidNull[] = "Null guild returned for dnTarget";
// ORV_ERR_MEMBER_USER_NOT_FOUND (also with kUserNotFound)
inline constexpr char kMemberUserNotFound[] = "user not found";
// ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER
inline constexpr char kNotConfigOrSetupMember[] = "User not a member of Config or Setup";
inline constexpr char kNotConfigMember[] = "User not a member of Config";
inline constexpr char kNotSetupMember[] = "User not a member of Setup";
// ORV_ERR_SAM_TRAILING_SLASH
inline constexpr char kSamTrailingSlash[] =
    "Invalid SAM account name specified.  SAM account name cannot end with a slash character";
// The user lookups' own text of the same error.
inline constexpr char kLookupSamTrailingSlash[] = "Invaid SAM account name specified.  SAM "
                                                  "account name cannot end with a slash character.";
// ORV_ERR_NAME_SEPARATOR_REPEATED
inline constexpr char kUserNameTwoAts[] =
    "Invalid User name specified.  User name cannot contain more than 1 '@' character.";
inline constexpr char kSamTwoSlashes[] = "Invaid SAM account name specified.  SAM account name "
                                         "cannot contain more than 1 slash character.";
// ORV_ERR_SAM_ACCOUNT_NAME_INVALID
inline constexpr char kSamInvalid[] = "Invaid SAM account name specified.";
// ORV_ERR_ADMINISTRATORS_NAME_EMPTY
inline constexpr char kAdministratorsNameEmpty[] =
    "CCannot get name of local Administrators group.  Empty name returned.";
// ORV_ERR_ADD_MEMBER_BLANK
inline constexpr char kAddMemberBlank[] =
    "Cannot add member to group.  Member or group specified is blank.";
// ORV_ERR_REMOVE_MEMBER_BLANK
inline constexpr char kRemoveMemberBlank[] =
    "Cannot remove member from group.  Member or group specified is blank.";
// ORV_ERR_FACILITY_NAME_CHARACTERS
inline constexpr char kFacilityNameCharacters[] =
    "Facility name cannot contain the following characters: # , + \" < > ; \\ / [ ] | : = ? *";
// ORV_ERR_FACILITY_NAME_CHARACTERS, for the root's own name
inline constexpr char kFacilityNameIsRoot[] =
    "Facility name is invalid.  The root unit's name cannot name a facility.";
// ORV_ERR_OU_LEVEL_INVALID (two blanks before "OU")
inline constexpr char kOuLevelInvalid[] = "Invalid Level for Organizational Unit for the  OU";
// ORV_ERR_SERVICE_STOP
inline constexpr char kServiceStop[] = "Unable to stop service";
inline constexpr char kDependentServiceStop[] = "Unable to stop dependent service";
// ORV_ERR_FOREIGN_SID_EMPTY: kForeignSidFailed followed by kForeignSidEmpty. The first part
// also opens the texts appended to platform failures of the same conversion.
inline constexpr char kForeignSidFailed[] =
    "Failed to convert the distinguished name of a foregin security principal to the SID.  ";
inline constexpr char kForeignSidEmpty[] = "Empty objectSid data returned.";
// ORV_ERR_CAPI_INVALID_POINTER
inline constexpr char kCapiInvalidPointer[] = "Invalid pointer in C-API call to library";
// ORV_ERR_CAPI_INDEX_RANGE
inline constexpr char kCapiIndexRange[] = "Record index out of range in library call";
// ORV_ERR_SEARCH_NO_ATTRIBUTES
inline constexpr char kSearchNoAttributes[] = "Search must have returned attributes";
// ORV_ERR_SEARCH_NO_TARGET
inline constexpr char kSearchNoTarget[] = "Search must have domain target";
// ORV_ERR_SG_TYPE_ILLEGAL
inline constexpr char kSgTypeIllegal[] = "Illegal TESK SecurityGroup type requested";
// ORV_ERR_REMOVE_USER_RIGHTS
inline constexpr char kRemoveUserRights[] =
    "Do not have rights to remove user. See your administrator to remove this user";
// ORV_ERR_REMOVE_SERVICE_MEMBER_REMOTE
inline constexpr char kRemoveServiceMemberRemote[] =
    "Attempt to remove TESK Service Member on the Remote Domain";

// Not library codes: user searches and verification fail with E_FAIL, the operation's name as
// key and one of these as value.
inline constexpr char kUserNotFoundValue[] = "User Not Found";
inline constexpr char kNoUserAttributesValue[] = "No User Attributes Returned";

// Load and unload failures carry the platform's last error as code.
inline constexpr char kInitializationFailed[] = "OrvLib Initialization failed";
inline constexpr char kCleanupFailed[] = "OrvLib Cleanup failed";

// ORV_ERR_SG_NESTING_MISSING: the nesting text is this, the member's DN in double quotes and
// kSgNestingAfter; the group's DN is the detail.
inline constexpr char kSgNestingBefore[] = "Should have SG member \"";
inline constexpr char kSgNestingAfter[] = "\" in: ";
// The checks' fix report (code 0) and their failed repairs.
inline constexpr char kFixSecurityGroup[] = "Fix: Security Group";
inline constexpr char kFixPrefix[] = "Fix: ";
inline constexpr char kFixAces[] = "Fix: Added ACEs for trustee:";
inline constexpr char kFixAcesReplaced[] = "Fix: Replaced ACEs for trustee:";
inline constexpr char kFixAcesRemoved[] = "Fix: Removed ACEs for trustee:";
inline constexpr char kFailedRepairSg[] = "FailedRepair: SG";
inline constexpr char kFailedRepairPrefix[] = "FailedRepair:";
// Deleting a user's local profile.
inline constexpr char kProfileUserNotFound[] =
    "UserDN could not be found - Profile Deletion for the user failed";
inline constexpr char kProfileSidText[] =
    "Unable to lookup Account SID.  ConvertSidToStringSid failed.";
inline constexpr char kProfileDeleteFailed[] =
    "Unable to delete the profile. DeleteProfile failed.";

} // namespace status_text
