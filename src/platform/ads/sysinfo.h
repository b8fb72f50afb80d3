#pragma once
#include "platform/ads/adsi.h"

namespace ads {
// A new IADsADSystemInfo object (CLSID_ADSystemInfo): answers for the machine's join record.
ComPtr<IUnknown> NewADSystemInfo();
} // namespace ads
