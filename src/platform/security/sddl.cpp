/*
 * Converts security descriptors, entries, SIDs and access masks to and from SDDL text. The letter
 * tables serve both directions: writers emit codes in table order, and Parser matches them
 * ignoring case. Parser is a cursor over one string. descriptor() reads the owner, group, DACL and
 * SACL parts in any order, and each list reads its flags and then its entries through ace().
 * Writing goes through ToSddl, appendList and AceToSddl, and fails as a whole when any entry has
 * no SDDL form.
 */
#include "platform/security/sddl.h"

#include "platform/security/textutil.h"
#include "platform/win/ascii.h"

#include <cstdio>

namespace sec {
namespace {

// Pairs an SDDL code with its numeric value. The tables are searched by code when parsing and by
// value when writing.
struct Letter {
    char const* code;
    std::uint32_t value;
};

constexpr Letter kAceTypes[] = {
    {"A", ACCESS_ALLOWED_ACE_TYPE},          {"D", ACCESS_DENIED_ACE_TYPE},
    {"AU", SYSTEM_AUDIT_ACE_TYPE},           {"AL", SYSTEM_ALARM_ACE_TYPE},
    {"OA", ACCESS_ALLOWED_OBJECT_ACE_TYPE},  {"OD", ACCESS_DENIED_OBJECT_ACE_TYPE},
    {"OU", SYSTEM_AUDIT_OBJECT_ACE_TYPE},    {"OL", SYSTEM_ALARM_OBJECT_ACE_TYPE},
    {"ML", SYSTEM_MANDATORY_LABEL_ACE_TYPE},
};

// Output order of the original: OI CI NP IO ID SA FA.
constexpr Letter kAceFlags[] = {
    {"OI", OBJECT_INHERIT_ACE},
    {"CI", CONTAINER_INHERIT_ACE},
    {"NP", NO_PROPAGATE_INHERIT_ACE},
    {"IO", INHERIT_ONLY_ACE},
    {"ID", INHERITED_ACE},
    {"SA", SUCCESSFUL_ACCESS_ACE_FLAG},
    {"FA", FAILED_ACCESS_ACE_FLAG},
};

// One letter pair per bit, in ascending bit order (the output order).
constexpr Letter kRightBits[] = {
    {"CC", ADS_RIGHT_DS_CREATE_CHILD},
    {"DC", ADS_RIGHT_DS_DELETE_CHILD},
    {"LC", ADS_RIGHT_ACTRL_DS_LIST},
    {"SW", ADS_RIGHT_DS_SELF},
    {"RP", ADS_RIGHT_DS_READ_PROP},
    {"WP", ADS_RIGHT_DS_WRITE_PROP},
    {"DT", ADS_RIGHT_DS_DELETE_TREE},
    {"LO", ADS_RIGHT_DS_LIST_OBJECT},
    {"CR", ADS_RIGHT_DS_CONTROL_ACCESS},
    {"SD", DELETE},
    {"RC", READ_CONTROL},
    {"WD", WRITE_DAC},
    {"WO", WRITE_OWNER},
    {"GA", GENERIC_ALL},
    {"GX", GENERIC_EXECUTE},
    {"GW", GENERIC_WRITE},
    {"GR", GENERIC_READ},
};

// Accepted on input only: file, registry and mandatory-label rights.
constexpr Letter kRightComposites[] = {
    {"FA", 0x001F01FF}, {"FR", 0x00120089}, {"FW", 0x00120116}, {"FX", 0x001200A0},
    {"KA", 0x000F003F}, {"KR", 0x00020019}, {"KW", 0x00020006}, {"KX", 0x00020019},
    {"NR", 0x2},        {"NW", 0x1},        {"NX", 0x4}, // mandatory label
};

// An absent GUID writes nothing, leaving that field empty between its semicolons.
void appendSddlGuid(std::string& out, std::optional<Guid> const& g) {
    if (g) out += g->toString();
}

// Holds a view of the text and a reference to the context, so both must outlive the parser. pos_
// only moves forward, and after a failure it marks where reading stopped, which FromSddl reports.
class Parser {
public:
    Parser(std::string_view t, DomainContext const& ctx) : t_(t), ctx_(ctx) {}

    // Each part is a letter, a colon and a body, and blanks may surround parts. Empty or
    // blank-only text yields a descriptor with no parts and only SE_SELF_RELATIVE.
    std::optional<SecurityDescriptor> descriptor() {
        SecurityDescriptor sd;
        sd.control = SE_SELF_RELATIVE;
        bool seen[4] = {};
        skipBlanks();
        while (pos_ < t_.size()) {
            if (pos_ + 1 >= t_.size() || t_[pos_ + 1] != ':') return fail();
            char c = AsciiUpper(t_[pos_]);
            int idx = c == 'O' ? 0 : c == 'G' ? 1 : c == 'D' ? 2 : c == 'S' ? 3 : -1;
            // A letter other than O, G, D or S fails, as does a repeated part such as a second
            // "D:".
            if (idx < 0 || seen[idx]) return fail();
            seen[idx] = true;
            pos_ += 2;
            skipBlanks();
            if (idx < 2) {
                auto s = sid();
                if (!s) return fail();
                (idx == 0 ? sd.owner : sd.group) = *s;
            } else if (!list(sd, idx == 2)) {
                return fail();
            }
            skipBlanks();
        }
        return sd;
    }

    // Blanks are allowed after the entry but not before it, since ace() needs '(' at the cursor.
    std::optional<Ace> aceOnly() {
        auto a = ace();
        skipBlanks();
        if (!a || pos_ != t_.size()) return std::nullopt;
        return a;
    }

    std::optional<Sid> sidOnly() {
        auto s = sid();
        if (!s || pos_ != t_.size()) return std::nullopt;
        return s;
    }

    std::size_t pos() const { return pos_; }

private:
    std::optional<SecurityDescriptor> fail() { return std::nullopt; }

    void skipBlanks() {
        while (pos_ < t_.size() &&
               (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\r' || t_[pos_] == '\n'))
            ++pos_;
    }

    // Only the text is upper-cased, so word must be given in upper case. pos_ never exceeds the
    // size, so the subtraction cannot wrap.
    bool peekIs(std::string_view word) const {
        if (t_.size() - pos_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (AsciiUpper(t_[pos_ + i]) != word[i]) return false;
        return true;
    }

    // "S-1-..." or a two-letter alias.
    std::optional<Sid> sid() {
        // The numeric form is only scanned for its extent here; Sid::fromString then validates the
        // collected text.
        if (peekIs("S-")) {
            std::size_t start = pos_;
            pos_ += 2;
            // numbers (decimal or 0x-hex) separated by '-'
            for (;;) {
                if (peekIs("0X")) {
                    // At most the 12 digits of a 48-bit authority: a "D:" may follow.
                    pos_ += 2;
                    for (int n = 0; n < 12 && pos_ < t_.size() && detail::hexValue(t_[pos_]) >= 0;
                         ++n)
                        ++pos_;
                } else {
                    while (pos_ < t_.size() && detail::isDigit(t_[pos_]))
                        ++pos_;
                }
                // A '-' is taken only when a digit follows, so "S-1-5-32-544)" stops before the
                // ')' and a trailing '-' is left unread.
                if (pos_ + 1 < t_.size() && t_[pos_] == '-' && detail::isDigit(t_[pos_ + 1]))
                    ++pos_;
                else
                    break;
            }
            return Sid::fromString(t_.substr(start, pos_ - start));
        }
        if (t_.size() - pos_ < 2) return std::nullopt;
        // The cursor moves only when the context resolves the two characters as an alias.
        auto s = SidFromSddlAlias(t_.substr(pos_, 2), ctx_);
        if (s) pos_ += 2;
        return s;
    }

    bool list(SecurityDescriptor& sd, bool isDacl) {
        SECURITY_DESCRIPTOR_CONTROL prot = isDacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED;
        SECURITY_DESCRIPTOR_CONTROL req =
            isDacl ? SE_DACL_AUTO_INHERIT_REQ : SE_SACL_AUTO_INHERIT_REQ;
        SECURITY_DESCRIPTOR_CONTROL ai = isDacl ? SE_DACL_AUTO_INHERITED : SE_SACL_AUTO_INHERITED;
        bool nullList = false;
        for (;;) {
            // List flags may come in any order and may repeat. NO_ACCESS_CONTROL is tested before
            // the shorter codes.
            if (peekIs("NO_ACCESS_CONTROL")) {
                pos_ += 17;
                nullList = true;
            } else if (peekIs("AR")) {
                pos_ += 2;
                sd.control |= req;
            } else if (peekIs("AI")) {
                pos_ += 2;
                sd.control |= ai;
            } else if (peekIs("P") && !peekIs("P:")) {
                pos_ += 1;
                sd.control |= prot;
            } else {
                break;
            }
        }
        // The list counts as present even with no entries. "D:" alone gives an empty DACL, while
        // "D:NO_ACCESS_CONTROL" gives no list with the present bit set.
        sd.control |= isDacl ? SE_DACL_PRESENT : SE_SACL_PRESENT;
        Acl acl;
        acl.revision = ACL_REVISION;
        skipBlanks();
        while (pos_ < t_.size() && t_[pos_] == '(') {
            // A NULL list followed by any entry fails.
            if (nullList) return false;
            auto a = ace();
            if (!a) return false;
            acl.aces.push_back(std::move(*a));
            skipBlanks();
        }
        acl.fixRevision();
        if (!nullList) (isDacl ? sd.dacl : sd.sacl) = std::move(acl);
        return true;
    }

    // The text up to the next ';' or ')' (not consumed).
    std::string_view field() {
        // Only spaces are trimmed, not tabs or line breaks. The delimiter stays in place for
        // expect() to consume.
        std::size_t start = pos_;
        while (pos_ < t_.size() && t_[pos_] != ';' && t_[pos_] != ')')
            ++pos_;
        std::string_view f = t_.substr(start, pos_ - start);
        while (!f.empty() && f.front() == ' ')
            f.remove_prefix(1);
        while (!f.empty() && f.back() == ' ')
            f.remove_suffix(1);
        return f;
    }
    bool expect(char c) {
        if (pos_ < t_.size() && t_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::optional<Ace> ace() {
        if (!expect('(')) return std::nullopt;
        Ace a;
        std::string_view f = field();
        // The type field must equal a code as a whole, ignoring case, so "A" and "AU" cannot
        // clash. Types missing from kAceTypes fail.
        bool found = false;
        for (auto const& l : kAceTypes)
            if (AsciiIEquals(f, l.code)) {
                a.aceType = static_cast<BYTE>(l.value);
                found = true;
            }
        if (!found || !expect(';')) return std::nullopt;
        f = field();
        // Flags are two-letter codes run together in any order, for example "CIIO". An empty field
        // means no flags, and a leftover single letter fails.
        while (!f.empty()) {
            bool ok = false;
            for (auto const& l : kAceFlags)
                if (f.size() >= 2 && AsciiIEquals(f.substr(0, 2), l.code)) {
                    a.aceFlags |= static_cast<BYTE>(l.value);
                    f.remove_prefix(2);
                    ok = true;
                    break;
                }
            if (!ok) return std::nullopt;
        }
        if (!expect(';')) return std::nullopt;
        // An empty rights field gives a zero mask.
        auto mask = AccessMaskFromSddl(field());
        if (!mask || !expect(';')) return std::nullopt;
        a.accessMask = *mask;
        for (int i = 0; i < 2; ++i) {
            f = field();
            if (!f.empty()) {
                // A GUID in a plain entry fails. In an object entry only the 36-character form is
                // accepted, even though Guid::fromString also takes braces and the octet form.
                if (!a.isObjectAce()) return std::nullopt;
                auto g = Guid::fromString(f);
                if (!g || f.size() != 36) return std::nullopt;
                (i == 0 ? a.objectType : a.inheritedObjectType) = *g;
            }
            if (!expect(';')) return std::nullopt;
        }
        f = field();
        // A separate Parser makes the SID fill the whole field, so a field such as "BA x" fails.
        Parser sub(f, ctx_);
        auto s = sub.sidOnly();
        if (!s) return std::nullopt;
        a.sid = *s;
        if (!expect(')')) return std::nullopt;
        return a;
    }

    std::string_view t_;
    DomainContext const& ctx_;
    std::size_t pos_ = 0;
};

// Writes one list: the control letters P, AR and AI in that order, then either NO_ACCESS_CONTROL
// for a NULL list or each entry. On an entry with no SDDL form it clears ok and stops, and the
// caller discards the partial text.
void appendList(std::string& out, char which, SecurityDescriptor const& sd, Acl const* acl,
                DomainContext const& ctx, bool& ok) {
    bool dacl = which == 'D';
    out += which;
    out += ':';
    if (sd.control & (dacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED)) out += 'P';
    if (sd.control & (dacl ? SE_DACL_AUTO_INHERIT_REQ : SE_SACL_AUTO_INHERIT_REQ)) out += "AR";
    if (sd.control & (dacl ? SE_DACL_AUTO_INHERITED : SE_SACL_AUTO_INHERITED)) out += "AI";
    if (!acl) {
        out += "NO_ACCESS_CONTROL";
        return;
    }
    for (auto const& a : acl->aces) {
        auto s = AceToSddl(a, ctx);
        if (!s) {
            ok = false;
            return;
        }
        out += *s;
    }
}

} // namespace

// Every set bit must have a letter, otherwise the whole mask is written as hex. For example, 0x30
// gives "RPWP", but 0x100010 gives "0x100010" because 0x100000 has no letter; zero gives "0x0".
std::string AccessMaskToSddl(ACCESS_MASK mask) {
    std::string out;
    ACCESS_MASK left = mask;
    for (auto const& l : kRightBits)
        if (mask & l.value) {
            out += l.code;
            left &= ~l.value;
        }
    if (left || mask == 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(mask));
        return buf;
    }
    return out;
}

std::optional<ACCESS_MASK> AccessMaskFromSddl(std::string_view t) {
    if (t.empty()) return ACCESS_MASK(0);
    // A leading digit means the field is one number up to 0xFFFFFFFF with nothing left over.
    // Otherwise the field is letter pairs, so an odd length fails.
    if (detail::isDigit(t[0])) {
        std::uint64_t v = 0;
        if (!detail::parseNumber(t, v, 0xFFFFFFFFull) || !t.empty()) return std::nullopt;
        return static_cast<ACCESS_MASK>(v);
    }
    if (t.size() % 2) return std::nullopt;
    ACCESS_MASK m = 0;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        std::string_view pair = t.substr(i, 2);
        bool ok = false;
        for (auto const& l : kRightBits)
            if (AsciiIEquals(pair, l.code)) m |= l.value, ok = true;
        // Composite codes are tried only when no single-bit code matched the pair. Repeated pairs
        // simply OR the same bits again.
        if (!ok)
            for (auto const& l : kRightComposites)
                if (AsciiIEquals(pair, l.code)) m |= l.value, ok = true;
        if (!ok) return std::nullopt;
    }
    return m;
}

std::string SidToSddl(Sid const& sid, DomainContext const& ctx) {
    if (auto a = SddlAliasOf(sid, ctx)) return std::string(*a);
    return sid.toString();
}

std::optional<Sid> SidFromSddl(std::string_view text, DomainContext const& ctx) {
    return Parser(text, ctx).sidOnly();
}

std::optional<std::string> AceToSddl(Ace const& a, DomainContext const& ctx) {
    char const* type = nullptr;
    for (auto const& l : kAceTypes)
        if (l.value == a.aceType) type = l.code;
    // Entries with an unknown type or with kept extra bytes have no SDDL form, which makes ToSddl
    // fail too.
    if (!type || !a.extra.empty()) return std::nullopt;
    std::string out = "(";
    out += type;
    out += ';';
    for (auto const& l : kAceFlags)
        if (a.aceFlags & l.value) out += l.code;
    // Flag bits without a letter (0x20) cannot be written.
    if (a.aceFlags & 0x20) return std::nullopt;
    out += ';';
    out += AccessMaskToSddl(a.accessMask);
    out += ';';
    appendSddlGuid(out, a.objectType);
    out += ';';
    appendSddlGuid(out, a.inheritedObjectType);
    out += ';';
    out += SidToSddl(a.sid, ctx);
    out += ')';
    return out;
}

std::optional<Ace> AceFromSddl(std::string_view text, DomainContext const& ctx) {
    return Parser(text, ctx).aceOnly();
}

std::optional<std::string> ToSddl(SecurityDescriptor const& sd, DomainContext const& ctx,
                                  SECURITY_INFORMATION parts) {
    std::string out;
    bool ok = true;
    // Parts are always written in the order O, G, D, S, whatever the descriptor's layout, and only
    // those that are selected in parts and present.
    if ((parts & OWNER_SECURITY_INFORMATION) && sd.owner) out += "O:" + SidToSddl(*sd.owner, ctx);
    if ((parts & GROUP_SECURITY_INFORMATION) && sd.group) out += "G:" + SidToSddl(*sd.group, ctx);
    // A DACL that is present without a list is written as NO_ACCESS_CONTROL.
    if ((parts & DACL_SECURITY_INFORMATION) && sd.daclPresent())
        appendList(out, 'D', sd, sd.dacl ? &*sd.dacl : nullptr, ctx, ok);
    if ((parts & SACL_SECURITY_INFORMATION) && (sd.sacl || (sd.control & SE_SACL_PRESENT)))
        appendList(out, 'S', sd, sd.sacl ? &*sd.sacl : nullptr, ctx, ok);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::u16string> ToSddlW(SecurityDescriptor const& sd, DomainContext const& ctx,
                                      SECURITY_INFORMATION parts) {
    auto s = ToSddl(sd, ctx, parts);
    if (!s) return std::nullopt;
    return detail::wideFromAscii(*s);
}

std::optional<SecurityDescriptor> FromSddl(std::string_view text, DomainContext const& ctx,
                                           std::size_t* errorAt) {
    Parser p(text, ctx);
    auto sd = p.descriptor();
    // errorAt receives the position where the parser gave up, which may lie inside the part that
    // failed.
    if (!sd && errorAt) *errorAt = p.pos();
    return sd;
}

std::optional<SecurityDescriptor> FromSddl(std::u16string_view text, DomainContext const& ctx,
                                           std::size_t* errorAt) {
    std::string narrow;
    // When asciiFromWide fails, the error position is reported as 0.
    if (!detail::asciiFromWide(text, narrow)) {
        if (errorAt) *errorAt = 0;
        return std::nullopt;
    }
    return FromSddl(std::string_view(narrow), ctx, errorAt);
}

} // namespace sec
