#include <orvlib/OrvRecordA.h>

#include "core/text_conv.h"

OrvRecordA::OrvRecordA(OrvRecordA const& other) {
    insert(other);
}

OrvRecordA::OrvRecordA(OrvRecordA&& other) noexcept : m_items(std::move(other.m_items)) {
    other.m_items.clear();
}

OrvRecordA& OrvRecordA::operator=(OrvRecordA const& other) {
    if (this != &other) {
        clear();
        insert(other);
    }
    return *this;
}

OrvRecordA& OrvRecordA::operator=(OrvRecordA&& other) noexcept {
    if (this != &other) {
        destroyAll();
        m_items.swap(other.m_items);
    }
    return *this;
}

OrvRecordA::~OrvRecordA() {
    destroyAll();
}

void OrvRecordA::destroyAll() {
    for (OrvRecord* r : m_items)
        delete r;
    m_items.clear();
}

OrvRecordA& OrvRecordA::operator+=(OrvRecordA const& other) {
    insert(other);
    return *this;
}

void OrvRecordA::insert(OrvRecordA const& other) {
    if (&other == this) {
        OrvRecordA copy(other);
        insert(copy);
        return;
    }
    m_items.reserve(m_items.size() + other.m_items.size());
    for (OrvRecord const* r : other.m_items)
        insert(*r);
}

OrvRecord* OrvRecordA::insert(OrvRecord const& record) {
    auto* copy = new OrvRecord(record); // an OrvRecordB keeps its base part only
    try {
        m_items.push_back(copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

OrvRecord* OrvRecordA::insert(OrvRecord const* record) {
    return record ? insert(*record) : nullptr;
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

OrvRecord* OrvRecordA::item(unsigned i) const {
    return i < m_items.size() ? m_items[i] : nullptr;
}

OrvRecord const& OrvRecordA::index(unsigned i) const {
    static OrvRecord const kEmpty;
    return i < m_items.size() ? *m_items[i] : kEmpty;
}

unsigned OrvRecordA::locate(OrvRecord const& record) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (*m_items[i] == record) return static_cast<unsigned>(i);
    return 0xFFFFFFFFu;
}

void OrvRecordA::remove(OrvRecord const& record) {
    unsigned at = locate(record);
    if (at == 0xFFFFFFFFu) return;
    delete m_items[at];
    m_items.erase(m_items.begin() + at);
}

void OrvRecordA::clear() {
    destroyAll();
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
        dn.append(m_items[i]->getKeyString().view());
        dn.push_back(u'=');
        dn.append(m_items[i]->getValueString().view());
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
