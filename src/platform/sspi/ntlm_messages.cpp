/*
 * Encodes and parses the three NTLM messages as little-endian byte strings. Each message begins
 * with the eight-byte signature and a 32-bit type. Writer emits variable fields as header
 * descriptors that point into a payload appended after the header; field and unicodeField read
 * them back and refuse any descriptor reaching past the message. Each parser checks the minimum
 * size first, so every fixed offset it reads lies inside the input.
 */
#include "platform/sspi/ntlm_messages.h"

#include "platform/security/crypto.h"

#include <cstring>

namespace ntlm {

namespace {

constexpr char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

// The bytes are written little-endian: put16(0x1234) appends 0x34 then 0x12.
void put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}
uint16_t get16(std::string const& s, size_t at) {
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}
uint32_t get32(std::string const& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Builds a message: a fixed header whose field descriptors (len, maxlen, offset) point into
// the payload that follows it.
class Writer {
public:
    // headerSize must equal the finished header's length, because each field's offset is computed
    // from it while the header is still being built.
    explicit Writer(size_t headerSize) : m_headerSize(headerSize) {}
    std::string header;
    std::string payload;

    void field(std::string const& value) {
        // Both the length and the maximum length are the value's size. The offset is where the
        // value will start in the finished message; the first field after a 64-byte header starts
        // at 64.
        put16(header, uint16_t(value.size()));
        put16(header, uint16_t(value.size()));
        put32(header, uint32_t(m_headerSize + payload.size()));
        payload += value;
    }
    std::string finish() const { return header + payload; }

private:
    size_t m_headerSize;
};

std::string startHeader(uint32_t type) {
    std::string h(kSignature, 8);
    put32(h, type);
    return h;
}

bool hasHeader(std::string const& bytes, uint32_t type, size_t minSize) {
    return bytes.size() >= minSize && std::memcmp(bytes.data(), kSignature, 8) == 0 &&
           get32(bytes, 8) == type;
}

// Reads the field descriptor at `at`; fails when it points outside the message.
bool field(std::string const& bytes, size_t at, std::string& out) {
    uint16_t len = get16(bytes, at);
    uint32_t offset = get32(bytes, at + 4);
    // The check is done in two steps so that offset + len cannot overflow. With offset 10 in a
    // 12-byte message, len may be at most 2.
    if (size_t(offset) > bytes.size() || size_t(len) > bytes.size() - offset) return false;
    out.assign(bytes, offset, len);
    return true;
}

bool unicodeField(std::string const& bytes, size_t at, std::u16string& out) {
    std::string raw;
    // UTF-16LE needs an even byte count, so an odd one fails the parse.
    if (!field(bytes, at, raw) || raw.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < raw.size(); i += 2)
        out.push_back(char16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
    return true;
}

} // namespace

std::string Encode(NegotiateMessage const& m) {
    std::string h = startHeader(1);
    put32(h, m.flags);
    // Two empty eight-byte descriptors complete the 32-byte message.
    h.append(16, '\0'); // no domain or workstation supplied
    return h;
}

std::string Encode(ChallengeMessage const& m) {
    // The 48-byte header is 12 for the signature and type, 8 for the target name descriptor, 4 for
    // flags, 8 for the challenge, 8 reserved and 8 for the target info descriptor.
    Writer w(48);
    w.header = startHeader(2);
    w.field(Utf16Le(m.targetName));
    put32(w.header, m.flags);
    w.header.append(reinterpret_cast<char const*>(m.serverChallenge), 8);
    w.header.append(8, '\0'); // reserved
    w.field(m.targetInfo);
    return w.finish();
}

std::string Encode(AuthenticateMessage const& m) {
    // The 64-byte header is 12 for the signature and type, six 8-byte descriptors and 4 for flags,
    // in the order written below.
    Writer w(64);
    w.header = startHeader(3);
    w.field(m.lmResponse);
    w.field(m.ntResponse);
    w.field(Utf16Le(m.domain));
    w.field(Utf16Le(m.user));
    w.field(Utf16Le(m.workstation));
    w.field(std::string()); // no session key exchange
    put32(w.header, m.flags);
    return w.finish();
}

std::optional<NegotiateMessage> ParseNegotiate(std::string const& bytes) {
    if (!hasHeader(bytes, 1, 16)) return std::nullopt;
    // Only the flags are read; the domain and workstation descriptors are ignored.
    return NegotiateMessage{get32(bytes, 12)};
}

std::optional<ChallengeMessage> ParseChallenge(std::string const& bytes) {
    if (!hasHeader(bytes, 2, 48)) return std::nullopt;
    ChallengeMessage m;
    if (!unicodeField(bytes, 12, m.targetName)) return std::nullopt;
    m.flags = get32(bytes, 20);
    std::memcpy(m.serverChallenge, bytes.data() + 24, 8);
    // Target info must also be a well-formed AV pair list, because the client copies it verbatim
    // into its response.
    if (!field(bytes, 40, m.targetInfo) || !AvPairsWellFormed(m.targetInfo)) return std::nullopt;
    return m;
}

std::optional<AuthenticateMessage> ParseAuthenticate(std::string const& bytes) {
    if (!hasHeader(bytes, 3, 64)) return std::nullopt;
    AuthenticateMessage m;
    std::string sessionKey;
    // The session key field is only bounds-checked, then discarded.
    if (!field(bytes, 12, m.lmResponse) || !field(bytes, 20, m.ntResponse) ||
        !unicodeField(bytes, 28, m.domain) || !unicodeField(bytes, 36, m.user) ||
        !unicodeField(bytes, 44, m.workstation) || !field(bytes, 52, sessionKey))
        return std::nullopt;
    m.flags = get32(bytes, 60);
    return m;
}

std::string AvPair(uint16_t id, std::string const& value) {
    std::string s;
    put16(s, id);
    put16(s, uint16_t(value.size()));
    return s + value;
}

bool AvPairsWellFormed(std::string const& pairs) {
    size_t at = 0;
    // Each pair is a 16-bit id and a 16-bit length followed by the value. The list is valid only
    // if an MsvAvEOL of length zero is reached within bounds, so an empty list or one that runs
    // out of bytes returns false.
    while (at + 4 <= pairs.size()) {
        uint16_t id = get16(pairs, at), len = get16(pairs, at + 2);
        at += 4;
        if (len > pairs.size() - at) return false;
        if (id == MsvAvEOL) return len == 0;
        at += len;
    }
    return false;
}

} // namespace ntlm
