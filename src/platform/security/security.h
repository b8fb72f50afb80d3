#pragma once
// Security primitives of the platform (ARCHITECTURE.md 2.3), in one include:
//   sid.h         Sid: binary, "S-1-..." and hex forms, domain SID + RID
//   guid.h        Guid: binary (AD byte order) and text forms; the canonical GUID text
//   wellknown.h   well-known SIDs, their names and SDDL aliases
//   constants.h   rights (ADS_RIGHT_*), ACE types and flags, control bits, result codes
//   descriptor.h  Ace, Acl, SecurityDescriptor (parse/serialize), canonical order
//   sddl.h        ToSddl / FromSddl
//   access.h      AccessToken, AccessCheck with object types
//   inherit.h     InheritSecurityDescriptor for new child objects
//   winsec.h      the Windows-named functions (IsValidSid, ConvertSidToStringSidW, ...)
#include "platform/security/access.h"
#include "platform/security/constants.h"
#include "platform/security/descriptor.h"
#include "platform/security/guid.h"
#include "platform/security/inherit.h"
#include "platform/security/sddl.h"
#include "platform/security/sid.h"
#include "platform/security/wellknown.h"
#include "platform/security/winsec.h"
