#include <orvlib/OrvStringA.h>

#include "platform/win/winerror.h"

#include <new>

OrvStringA::OrvStringA(OrvStringA const& other) {
    insert(other);
}

OrvStringA::OrvStringA(OrvStringA&& other) noexcept : m_items(std::move(other.m_items)) {
    other.m_items.clear();
}

OrvStringA& OrvStringA::operator=(OrvStringA const& other) {
    if (this != &other) {
        clear();
        insert(other);
    }
    return *this;
}

OrvStringA& OrvStringA::operator=(OrvStringA&& other) noexcept {
    if (this != &other) {
        clear();
        m_items.swap(other.m_items);
    }
    return *this;
}

OrvStringA::~OrvStringA() {
    clear();
}

OrvString* OrvStringA::insert(OrvString const& s) {
    auto* copy = new OrvString(s.w_str());
    try {
        m_items.push_back(copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

OrvString* OrvStringA::insert(OrvString const* s) {
    return s ? insert(*s) : nullptr;
}

void OrvStringA::insert(OrvStringA const& other) {
    if (&other == this) {
        OrvStringA copy(other);
        insert(copy);
        return;
    }
    m_items.reserve(m_items.size() + other.m_items.size());
    for (OrvString const* s : other.m_items)
        insert(*s);
}

OrvString* OrvStringA::item(unsigned i) const {
    return i < m_items.size() ? m_items[i] : nullptr;
}

OrvString const& OrvStringA::index(unsigned i) const {
    static OrvString const kEmpty;
    return i < m_items.size() ? *m_items[i] : kEmpty;
}

unsigned OrvStringA::locate(OrvString const& s) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (*m_items[i] == s) return static_cast<unsigned>(i);
    return 0xFFFFFFFFu;
}

void OrvStringA::remove(OrvString const& s) {
    unsigned at = locate(s);
    if (at == 0xFFFFFFFFu) return;
    delete m_items[at];
    m_items.erase(m_items.begin() + at);
}

void OrvStringA::clear() {
    for (OrvString* s : m_items)
        delete s;
    m_items.clear();
}

bool OrvStringA::parse(char16_t separator, OrvString const& text) {
    // A copy first: `text` may be one of this array's own elements, which clear() frees.
    std::u16string const all(text.view());
    clear();
    if (all.empty() || all.size() > 511) return false;
    std::u16string token;
    for (char16_t c : all) {
        if (c == separator) {
            if (!token.empty()) insert(OrvString(token));
            token.clear();
        } else {
            token.push_back(c);
        }
    }
    if (!token.empty()) insert(OrvString(token));
    return !m_items.empty();
}

char** OrvStringA::getArray() const {
    auto** out = new char*[m_items.size()];
    for (size_t i = 0; i < m_items.size(); ++i)
        out[i] = static_cast<char*>(*m_items[i]);
    return out;
}

char16_t const** OrvStringA::getWideArray() const {
    auto** out = new char16_t const*[m_items.size()];
    for (size_t i = 0; i < m_items.size(); ++i)
        out[i] = m_items[i]->w_str();
    return out;
}
