// The passwords given to the service accounts the library creates. Every draw comes from the
// secure source, unbiased: a service account's password must not be guessable.
#include <orvlib/OrvMan.h>

#include "platform/win/memory.h"

#include <string>
#include <string_view>

namespace {

std::u16string_view const kClasses[] = {
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    u"abcdefghijklmnopqrstuvwxyz",
    u"0123456789",
    u"!@#%^&*()[]{}`~-+  ?<>.,;:'",
};
constexpr int kClassCount = 4;
constexpr unsigned kPasswordLength = 64;

char16_t Pick(std::u16string_view chars) {
    return chars[static_cast<std::size_t>(OrvMan::randomDigits(0, int(chars.size())))];
}

} // namespace

OrvString OrvMan::generatePassword() {
    // Five digits, then one character of each class in order, then classes at random.
    OrvString digits = stringRandomNumber(5);
    std::u16string text(digits.view());
    digits.wipe();
    for (std::u16string_view chars : kClasses)
        text += Pick(chars);
    while (text.size() < kPasswordLength)
        text += Pick(kClasses[randomDigits(0, kClassCount)]);
    OrvString password{std::u16string_view(text)};
    SecureZeroMemory(text.data(), text.size() * sizeof(char16_t));
    return password;
}
