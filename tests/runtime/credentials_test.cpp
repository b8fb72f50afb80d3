// Credential scopes carry the pair they are given even where the library's load did not
// allocate the thread slots (a program that links the library statically), and even with no
// slot left.
#include "platform/win/tls.h"
#include "runtime/thread_credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Text(OrvString const& s) {
    return static_cast<char const*>(s);
}

TEST(CredentialScope, CarriesItsPairWithOrWithoutAllocatedSlots) {
    std::vector<DWORD> taken;
    for (bool slotsLeft : {true, false}) {
        if (!slotsLeft)
            for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
                taken.push_back(index);
        std::atomic<DWORD> slot{TLS_OUT_OF_INDEXES}; // as before the library's load
        {
            OrvCredentialScope outer(slot, OrvString("CORP\\outer"), OrvString("Outer-Pass-1"));
            {
                OrvCredentialScope inner(slot, OrvString("CORP\\inner"), OrvString("Inner-Pass-1"));
                OrvCredentials const* pair = ThreadCredentials(slot);
                ASSERT_NE(pair, nullptr) << slotsLeft;
                EXPECT_EQ(Text(pair->user), "CORP\\inner");
                EXPECT_EQ(Text(pair->password), "Inner-Pass-1");
            }
            OrvCredentials const* pair = ThreadCredentials(slot);
            ASSERT_NE(pair, nullptr) << slotsLeft;
            EXPECT_EQ(Text(pair->user), "CORP\\outer");
        }
        EXPECT_EQ(ThreadCredentials(slot), nullptr) << slotsLeft;
        if (slot.load() != TLS_OUT_OF_INDEXES) TlsFree(slot.load());
    }
    for (DWORD index : taken)
        TlsFree(index);
}

} // namespace
