#pragma once
// The name of the product's root unit.
inline constexpr char16_t kTeskRootName[] = u"Velcor_Tesk";
