// A wide copy of a password for a user object, wiped when it goes.
#pragma once

#include <orvlib/OrvString.h>

#include "platform/win/memory.h"

#include <string>

class WideSecret {
public:
    explicit WideSecret(OrvString const& text) : m_text(text.view()) {}
    ~WideSecret() { SecureZeroMemory(m_text.data(), m_text.size() * sizeof(char16_t)); }
    WideSecret(WideSecret const&) = delete;
    WideSecret& operator=(WideSecret const&) = delete;
    std::u16string const& str() const { return m_text; }

private:
    std::u16string m_text;
};
