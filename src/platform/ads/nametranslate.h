#pragma once
#include "platform/ads/adsi.h"

namespace ads {
// A new IADsNameTranslate object (CLSID_NameTranslate).
ComPtr<IUnknown> NewNameTranslate();
} // namespace ads
