#pragma once
// GUIDs as a value type.
//
// Canonical text form. Inside the library every GUID is written as 36 lower-case characters
// without braces, in the field order of the registry form:
//     bf967aba-0de6-11d0-a285-00aa003049e2
// Search results, IADs::get_GUID, attribute reads, ACE object types, cache keys and logs all
// produce this form (toString()), so text keyed by GUID always compares equal byte for byte.
// Where a caller's interface asks for braces (an ACE's ObjectType as the security classes show it,
// "{bf967aba-...}"), the braced form is the canonical form inside braces (toBracedString());
// note that the original platform's StringFromGUID2 wrote upper case; no GUID text here does.
// Parsing accepts every form, either case: the braced registry form, the 36-character form,
// and the 32-hex-digit octet form (the bytes in storage order, as "<GUID=...>" may carry them).
//
// Byte order. Active Directory stores objectGUID (and schemaIDGUID, and the GUIDs inside
// object ACEs) in the mixed-endian layout of the Windows GUID structure: Data1 (32 bits),
// Data2 and Data3 (16 bits each) little-endian, then Data4's eight bytes as they are. So the
// text "bf967aba-0de6-11d0-a285-00aa003049e2" is stored as the octets
// ba 7a 96 bf e6 0d d0 11 a2 85 00 aa 00 30 49 e2, whose octet form is
// "ba7a96bfe60dd011a28500aa003049e2".
#include <orvlib/wintypes.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sec {

class Guid {
public:
    constexpr Guid() : b_{} {} // the nil GUID
    constexpr Guid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                   std::array<BYTE, 8> const& d4)
        : b_{static_cast<BYTE>(d1),
             static_cast<BYTE>(d1 >> 8),
             static_cast<BYTE>(d1 >> 16),
             static_cast<BYTE>(d1 >> 24),
             static_cast<BYTE>(d2),
             static_cast<BYTE>(d2 >> 8),
             static_cast<BYTE>(d3),
             static_cast<BYTE>(d3 >> 8),
             d4[0],
             d4[1],
             d4[2],
             d4[3],
             d4[4],
             d4[5],
             d4[6],
             d4[7]} {}

    // The 16 octets in AD's storage order (objectGUID). fromBytes needs exactly 16.
    static std::optional<Guid> fromBytes(std::span<BYTE const> bytes);
    static Guid fromBytes16(BYTE const* p16);
    std::array<BYTE, 16> const& bytes() const { return b_; }

    // Any of the three text forms, either case (see above); surrounding blanks are not allowed.
    static std::optional<Guid> fromString(std::string_view text);
    static std::optional<Guid> fromString(std::u16string_view text);
    std::string toString() const;       // canonical: 36 lower-case characters
    std::u16string toWString() const;   // the same, wide
    std::string toBracedString() const; // "{" + canonical + "}"
    std::u16string toBracedWString() const;
    std::string toOctetString() const; // 32 lower-case hex digits, storage order

    std::uint32_t data1() const;
    std::uint16_t data2() const;
    std::uint16_t data3() const;

    bool isNil() const { return *this == Guid(); }
    friend bool operator==(Guid const&, Guid const&) = default;
    friend auto operator<=>(Guid const&, Guid const&) = default;

private:
    std::array<BYTE, 16> b_;
};

struct GuidHash {
    std::size_t operator()(Guid const& g) const noexcept;
};

// Schema GUIDs (schemaIDGUID) the library and the embedded directory refer to.
namespace schema {
inline constexpr Guid kClassUser{
    0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
inline constexpr Guid kClassGroup{
    0xbf967a9c, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
inline constexpr Guid kClassOrganizationalUnit{
    0xbf967aa5, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
inline constexpr Guid kClassComputer{
    0xbf967a86, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
inline constexpr Guid kClassContainer{
    0xbf967a8b, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
inline constexpr Guid kClassInetOrgPerson{
    0x4828cc14, 0x1437, 0x45bc, {0x9b, 0x07, 0xad, 0x6f, 0x01, 0x5e, 0x5f, 0x28}};
inline constexpr Guid kAttrMember{
    0xbf9679c0, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
} // namespace schema

} // namespace sec
