#pragma once
// Umbrella header: every exported class of liborvlib.so.
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvMan.h>
#include <orvlib/OrvStringA.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/TeskAdType.h>
#include <orvlib/com_error.h>
#include <orvlib/export.h>
#include <orvlib/lifecycle.h>
#include <orvlib/version.h>
#include <orvlib/wintypes.h>
