#pragma once
// Security Descriptor Definition Language, for readable fixtures and reports:
//   O:<sid>G:<sid>D:<flags>(<ace>)(<ace>)...S:<flags>(<ace>)...
//   ace   = (<type>;<ace flags>;<rights>;<object guid>;<inherited object guid>;<sid>)
//   type  = A D AU AL OA OD OU OL ML;  ace flags = OI CI NP IO ID SA FA
//   rights = letters (CC DC LC SW RP WP DT LO CR SD RC WD WO GA GX GW GR, and on input also
//            FA FR FW FX KA KR KW KX NR NW NX) or a number (0x hex or decimal)
//   list flags = P (protected), AR (auto-inherit requested), AI (auto-inherited);
//   "D:NO_ACCESS_CONTROL" is the NULL DACL.
//   sid = "S-1-..." or a two-letter alias (SY, BA, AU, WD, CO, PS, ED, DA, DU, EA, ...).
// Output follows the original platform: rights letters in ascending bit order, or one
// lower-case hex number ("0x1200a9") when a bit has no letter; GUIDs in the canonical form;
// aliases wherever one exists under the domain context. SDDL carries neither the
// *_DEFAULTED control bits nor the binary part order: FromSddl gives the Windows layout.
#include "platform/security/descriptor.h"
#include "platform/security/wellknown.h"

#include <optional>
#include <string>
#include <string_view>

namespace sec {

constexpr SECURITY_INFORMATION kAllSecurityInformation =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
    SACL_SECURITY_INFORMATION;

// Null when the descriptor holds an entry SDDL cannot express (callback data, unknown types).
std::optional<std::string> ToSddl(SecurityDescriptor const& sd, DomainContext const& ctx = {},
                                  SECURITY_INFORMATION parts = kAllSecurityInformation);
std::optional<std::u16string> ToSddlW(SecurityDescriptor const& sd, DomainContext const& ctx = {},
                                      SECURITY_INFORMATION parts = kAllSecurityInformation);

// Null when the text is not valid SDDL; `errorAt` then receives the offset where it failed.
// Domain-relative aliases (DA, DU, EA, ...) need the context's domain SIDs.
std::optional<SecurityDescriptor> FromSddl(std::string_view text, DomainContext const& ctx = {},
                                           std::size_t* errorAt = nullptr);
std::optional<SecurityDescriptor> FromSddl(std::u16string_view text, DomainContext const& ctx = {},
                                           std::size_t* errorAt = nullptr);

// The pieces, for reports and tests.
std::optional<std::string> AceToSddl(Ace const& ace, DomainContext const& ctx = {});
std::optional<Ace> AceFromSddl(std::string_view text, DomainContext const& ctx = {});
std::string AccessMaskToSddl(ACCESS_MASK mask);
std::optional<ACCESS_MASK> AccessMaskFromSddl(std::string_view text);
std::string SidToSddl(Sid const& sid, DomainContext const& ctx = {});
std::optional<Sid> SidFromSddl(std::string_view text, DomainContext const& ctx = {});

} // namespace sec
