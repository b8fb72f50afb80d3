#pragma once
// A fixture that puts the ADSI stand-in in front of an in-memory embedded directory holding
// the demo world, with this thread in the multithreaded apartment.
#include "platform/ads/adsi.h"
#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/win/adserror.h"
#include "platform/win/com.h"

#include <gtest/gtest.h>

#include <string>

namespace adstest {

inline ads::JoinRecord DemoJoin() {
    return {"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
            "S-1-5-21-3000000001-3000000002-3000000003"};
}

class World : public ::testing::Test {
protected:
    void SetUp() override {
        embedded::EmbeddedOptions options;
        options.maxValRange = ValRange();
        std::string error;
        m_directory = OpenEmbeddedDirectory("", options, &error);
        ASSERT_TRUE(m_directory) << error;
        ads::SetDirectory(m_directory);
        ads::SetJoinRecord(DemoJoin());
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    }
    void TearDown() override {
        CoUninitialize();
        ads::SetDirectory(nullptr);
        ads::SetJoinRecord(std::nullopt);
    }
    virtual int ValRange() const { return 1500; }

    // The thread's extended error text, as ADsGetLastError gives it.
    static std::u16string LastErrorText(DWORD* code = nullptr) {
        DWORD c = 0;
        WCHAR text[512] = {}, provider[64] = {};
        ADsGetLastError(&c, text, 512, provider, 64);
        if (code) *code = c;
        return text;
    }
    static std::u16string LastErrorProvider() {
        DWORD c = 0;
        WCHAR text[512] = {}, provider[64] = {};
        ADsGetLastError(&c, text, 512, provider, 64);
        return provider;
    }

    std::shared_ptr<dirsvc::Directory> m_directory;
};

// The value a variant holds, or T{} when it holds something else.
template <class T> T As(Variant const& v) {
    if (auto p = v.getIf<T>()) return *p;
    return T{};
}

inline std::u16string W(std::string const& s) {
    return std::u16string(s.begin(), s.end());
}

constexpr char16_t kAdmin[] = u"CORP\\Administrator";
constexpr char16_t kAdminPassword[] = u"Corp-Admin-1";
constexpr char kCorp[] = "DC=corp,DC=example,DC=test";

} // namespace adstest
