#pragma once
#include <orvlib/export.h>

// The kind of a directory object. For a security group the value is its groupType without
// the security flag, so a built-in local group yields its own scope bits (5).
enum TESKAD_TYPE : int {
    TESKAD_TYPE_ANY = 0,
    TESKAD_TYPE_GROUP_ANY = 1,
    TESKAD_TYPE_GROUP_GLOBAL = 2,
    TESKAD_TYPE_GROUP_DOMAINLOCAL = 4,
    TESKAD_TYPE_GROUP_UNIV = 8,
    TESKAD_TYPE_NONE = 9,
    TESKAD_TYPE_OU = 0x81,
    TESKAD_TYPE_USER = 0x82,
};

// The text logged for a type value: its name, or "NOT FOUND" for any other value.
ORVLIB_API char const* teskAdTypeName(int type);
