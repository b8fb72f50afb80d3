/*
 * Implements the Sid conversions between the binary layout, the "S-1-..." text and hex, plus RID
 * composition, ordering and hashing. Binary input goes through readFrom, and fromBytes and fromHex
 * add an exact-length check on top of it. Text parsing collects sub-authorities into a local array
 * and passes them to make, so the limits are checked in one place. Output is built by appendTo,
 * which bytes and toHex reuse.
 */
#include "platform/security/sid.h"

#include "platform/security/textutil.h"

#include <cstdio>

namespace sec {

// Rejects rather than truncates, unlike the initializer-list constructor: more than 15
// sub-authorities or an authority above 48 bits fails. An empty span is allowed and gives count 0.
std::optional<Sid> Sid::make(std::uint64_t authority, std::span<std::uint32_t const> subs) {
    if (subs.size() > kMaxSubAuthorities || authority > 0xFFFFFFFFFFFFull) return std::nullopt;
    Sid s;
    s.authority_ = authority;
    s.count_ = static_cast<BYTE>(subs.size());
    for (std::size_t i = 0; i < subs.size(); ++i)
        s.sub_[i] = subs[i];
    return s;
}

std::optional<Sid> Sid::readFrom(std::span<BYTE const> b) {
    // The 8-byte header holds the revision, the count and a 6-byte authority. Capping the count at
    // 15 keeps sub_ from overflowing.
    if (b.size() < 8 || b[0] != kRevision || b[1] > kMaxSubAuthorities) return std::nullopt;
    std::size_t n = b[1];
    // A count of 5 needs 8 + 20 = 28 bytes. Trailing bytes are allowed here.
    if (b.size() < 8 + 4 * n) return std::nullopt;
    Sid s;
    s.count_ = static_cast<BYTE>(n);
    s.authority_ = 0;
    // The authority is big-endian: bytes 00 00 00 00 00 05 give 5.
    for (int i = 2; i < 8; ++i)
        s.authority_ = (s.authority_ << 8) | b[i];
    for (std::size_t i = 0; i < n; ++i)
        s.sub_[i] = detail::getLe32(b.data() + 8 + 4 * i);
    return s;
}

std::optional<Sid> Sid::fromBytes(std::span<BYTE const> b) {
    auto s = readFrom(b);
    // Trailing bytes are refused: a 28-byte SID inside a 30-byte span fails.
    if (!s || s->length() != b.size()) return std::nullopt;
    return s;
}

void Sid::appendTo(std::vector<BYTE>& out) const {
    out.push_back(kRevision);
    out.push_back(count_);
    // Writes the six authority bytes from shift 40 down to 0, matching readFrom's big-endian read,
    // then the sub-authorities little-endian.
    for (int i = 5; i >= 0; --i)
        out.push_back(static_cast<BYTE>(authority_ >> (8 * i)));
    for (std::size_t i = 0; i < count_; ++i)
        detail::putLe32(out, sub_[i]);
}

std::vector<BYTE> Sid::bytes() const {
    std::vector<BYTE> out;
    out.reserve(length());
    appendTo(out);
    return out;
}

std::optional<Sid> Sid::fromString(std::string_view t) {
    // Numbers may be hex through parseNumber, so "S-1-0x5-18" parses. Any revision other than 1
    // fails.
    if (t.size() < 4 || (t[0] != 'S' && t[0] != 's') || t[1] != '-') return std::nullopt;
    t.remove_prefix(2);
    std::uint64_t revision = 0;
    if (!detail::parseNumber(t, revision, 0xFF) || revision != 1) return std::nullopt;
    if (t.empty() || t[0] != '-') return std::nullopt;
    t.remove_prefix(1);
    std::uint64_t authority = 0;
    if (!detail::parseNumber(t, authority, 0xFFFFFFFFFFFFull)) return std::nullopt;
    std::array<std::uint32_t, kMaxSubAuthorities> subs{};
    std::size_t n = 0;
    // Each further "-<n>" adds a sub-authority, refused before a 16th is written. A trailing "-"
    // fails because parseNumber needs a digit.
    while (!t.empty()) {
        if (t[0] != '-' || n == kMaxSubAuthorities) return std::nullopt;
        t.remove_prefix(1);
        std::uint64_t v = 0;
        if (!detail::parseNumber(t, v, 0xFFFFFFFFull)) return std::nullopt;
        subs[n++] = static_cast<std::uint32_t>(v);
    }
    return make(authority, std::span<std::uint32_t const>(subs.data(), n));
}

std::optional<Sid> Sid::fromString(std::u16string_view text) {
    std::string narrow;
    if (!detail::asciiFromWide(text, narrow)) return std::nullopt;
    return fromString(std::string_view(narrow));
}

std::string Sid::toString() const {
    std::string out = "S-1-";
    char buf[32];
    // For example, authority 0x100000000 prints as "S-1-0x000100000000".
    if (authority_ < 0x100000000ull)
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(authority_));
    else
        std::snprintf(buf, sizeof buf, "0x%012llX", static_cast<unsigned long long>(authority_));
    out += buf;
    for (std::size_t i = 0; i < count_; ++i) {
        std::snprintf(buf, sizeof buf, "-%u", static_cast<unsigned>(sub_[i]));
        out += buf;
    }
    return out;
}

std::u16string Sid::toWString() const {
    return detail::wideFromAscii(toString());
}

std::optional<Sid> Sid::fromHex(std::string_view hex) {
    std::vector<BYTE> b;
    if (!detail::decodeHex(hex, b)) return std::nullopt;
    return fromBytes(b);
}

std::string Sid::toHex() const {
    return detail::encodeHex(bytes());
}

std::optional<Sid> Sid::withRid(std::uint32_t rid) const {
    // Fails once the SID already has 15 sub-authorities.
    if (count_ == kMaxSubAuthorities) return std::nullopt;
    Sid s = *this;
    s.sub_[s.count_++] = rid;
    return s;
}

Sid Sid::parent() const {
    Sid s = *this;
    // On a SID with no sub-authorities, returns an unchanged copy.
    if (s.count_) s.sub_[--s.count_] = 0;
    return s;
}

bool Sid::isAccountDomainSid() const {
    // Matches S-1-5-21-a-b-c only, meaning exactly four sub-authorities, the first being 21.
    return authority_ == 5 && count_ == 4 && sub_[0] == 21;
}

bool Sid::isInDomain(Sid const& domain) const {
    // S-1-5-21-1-2-3-512 is in S-1-5-21-1-2-3, but S-1-5-21-1-2-3-512-7 is not.
    return count_ == domain.count_ + 1 && parent() == domain;
}

// Compares the authority, then the shared sub-authorities pairwise, then the count. So S-1-5-32
// sorts before S-1-5-32-544.
std::strong_ordering operator<=>(Sid const& a, Sid const& b) {
    if (auto c = a.authority_ <=> b.authority_; c != 0) return c;
    std::size_t n = a.count_ < b.count_ ? a.count_ : b.count_;
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = a.sub_[i] <=> b.sub_[i]; c != 0) return c;
    return a.count_ <=> b.count_;
}

// Mixes in only the first count sub-authorities, the same ones operator== compares, so equal SIDs
// hash alike.
std::size_t SidHash::operator()(Sid const& s) const noexcept {
    std::size_t h = std::hash<std::uint64_t>{}(s.authority());
    for (std::size_t i = 0; i < s.subAuthorityCount(); ++i)
        h = h * 1000003u ^ s.subAuthority(i);
    return h;
}

} // namespace sec
