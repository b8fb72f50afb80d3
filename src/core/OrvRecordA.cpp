#include <orvlib/OrvRecordA.h>

#include "core/owning_array.h"
#include "core/text_conv.h"

template class OrvOwningArray<OrvRecord, OrvRecordA>;

OrvRecordA::OrvRecordA(OrvRecordA const& other) = default;
OrvRecordA::OrvRecordA(OrvRecordA&& other) noexcept = default;
OrvRecordA& OrvRecordA::operator=(OrvRecordA const& other) = default;
OrvRecordA& OrvRecordA::operator=(OrvRecordA&& other) noexcept = default;
OrvRecordA::~OrvRecordA() = default;

OrvRecordA& OrvRecordA::operator+=(OrvRecordA const& other) {
    insert(other);
    return *this;
}

OrvRecord* OrvRecordA::insertRep(int level, OrvString const& text) {
    OrvRecord line;
    line.setCode(800 + level);
    line.setMsg(text);
    return insert(line);
}

OrvRecord* OrvRecordA::insertRep(int level, OrvString const& msg, OrvString const& key,
                                 OrvString const& value) {
    OrvRecord line(key, value, msg);
    line.setCode(800 + level);
    return insert(line);
}

void OrvRecordA::clear() {
    OrvOwningArray::clear();
}

void OrvRecordA::parseDN(OrvString const& dn) {
    // Work on the text as the ANSI code page carries it. A component ends at a comma that is
    // followed by exactly two characters and "=" (",OU=", ",DC=", ",CN="); every other comma
    // belongs to the value, and so does a comma escaped with a backslash, so escaped DNs
    // parse back. Keys and values are kept whole, whatever their length.
    std::u16string text = core::narrowToWide(static_cast<char const*>(dn));
    size_t n = text.size(), p = 0;
    while (p < n) {
        size_t eq = text.find(u'=', p);
        if (eq == std::u16string::npos) eq = n;
        std::u16string key = text.substr(p, eq - p);
        p = eq;
        size_t start = p + 1, j = start;
        while (j < n && !(text[j] == u',' && j + 3 < n && text[j + 3] == u'='))
            j += text[j] == u'\\' && j + 1 < n ? 2 : 1;
        std::u16string value = start < n ? text.substr(start, j - start) : std::u16string();
        OrvRecord component{OrvString(key), OrvString(value)};
        insert(component);
        p = j + 1;
    }
}

void OrvRecordA::formatDN(unsigned from, unsigned to, OrvString& out) const {
    out.empty();
    if (from > to || to >= entries()) return;
    std::u16string dn;
    for (unsigned i = from; i <= to; ++i) {
        if (i > from) dn.push_back(u',');
        dn.append(item(i)->getKeyString().view());
        dn.push_back(u'=');
        dn.append(item(i)->getValueString().view());
    }
    out = OrvString(dn);
}

void OrvRecordA::formatParentDN(OrvString& out) const {
    if (entries() < 2) {
        out.empty();
        return;
    }
    formatDN(1, entries() - 1, out);
}
