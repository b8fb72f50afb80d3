#pragma once
// Security identifiers as a value type. Binary layout (MS-DTYP 2.4.2.2): revision 1, the
// count of sub-authorities (at most 15), a 48-bit identifier authority stored big-endian, then
// the sub-authorities as 32-bit little-endian numbers. Text forms: "S-1-5-21-...-512" (the
// authority in decimal below 2^32, else "0x" and twelve upper-case hex digits, as the original
// prints it) and the lower-case hex of the binary form that "<SID=...>" paths carry.
#include <orvlib/wintypes.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sec {

class Sid {
public:
    static constexpr std::size_t kMaxSubAuthorities = 15;
    static constexpr BYTE kRevision = 1;

    // The NULL SID, S-1-0-0.
    constexpr Sid() : authority_(0), count_(1), sub_{} {}
    // Builds S-1-<authority>-<sub...>; more than 15 sub-authorities are cut to 15 (use
    // make() to be told instead).
    constexpr Sid(std::uint64_t authority, std::initializer_list<std::uint32_t> subs)
        : authority_(authority & 0xFFFFFFFFFFFFull), count_(0), sub_{} {
        for (auto s : subs) {
            if (count_ == kMaxSubAuthorities) break;
            sub_[count_++] = s;
        }
    }
    static std::optional<Sid> make(std::uint64_t authority, std::span<std::uint32_t const> subs);

    // Binary form. fromBytes wants exactly one SID; readFrom reads one at the start of a
    // longer buffer (the caller learns its size from length()). Never reads past the span.
    static std::optional<Sid> fromBytes(std::span<BYTE const> bytes);
    static std::optional<Sid> readFrom(std::span<BYTE const> bytes);
    std::vector<BYTE> bytes() const;
    void appendTo(std::vector<BYTE>& out) const;
    std::size_t length() const { return 8 + 4 * std::size_t(count_); }

    // "S-1-..." text. Parsing accepts "s" or "S", decimal or 0x-hex numbers, and no aliases
    // (the SDDL aliases such as "BA" are the SDDL parser's and ConvertStringSidToSidW's).
    static std::optional<Sid> fromString(std::string_view text);
    static std::optional<Sid> fromString(std::u16string_view text);
    std::string toString() const;
    std::u16string toWString() const;

    // Lower-case hex of the binary form ("010500000000000515000000..."), as in "<SID=...>".
    static std::optional<Sid> fromHex(std::string_view hex);
    std::string toHex() const;

    std::uint64_t authority() const { return authority_; }
    std::size_t subAuthorityCount() const { return count_; }
    std::uint32_t subAuthority(std::size_t i) const { return i < count_ ? sub_[i] : 0; }

    // Domain SID + RID composition: S-1-5-21-a-b-c plus 512 is the domain's Domain Admins.
    std::optional<Sid> withRid(std::uint32_t rid) const;
    std::uint32_t rid() const { return count_ ? sub_[count_ - 1] : 0; }
    Sid parent() const; // without the last sub-authority (the domain of an account SID)
    bool isAccountDomainSid() const;          // S-1-5-21-x-y-z
    bool isInDomain(Sid const& domain) const; // this = domain + one more sub-authority

    friend bool operator==(Sid const& a, Sid const& b) {
        if (a.authority_ != b.authority_ || a.count_ != b.count_) return false;
        for (std::size_t i = 0; i < a.count_; ++i)
            if (a.sub_[i] != b.sub_[i]) return false;
        return true;
    }
    friend std::strong_ordering operator<=>(Sid const& a, Sid const& b);

private:
    std::uint64_t authority_;
    BYTE count_;
    std::array<std::uint32_t, kMaxSubAuthorities> sub_;
};

struct SidHash {
    std::size_t operator()(Sid const& s) const noexcept;
};

} // namespace sec
