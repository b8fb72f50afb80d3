// getUtfTest: fixed texts by which a caller checks its own UTF-8 and UTF-16 handling.
#include <orvlib/orvlib_c.h>

#include "bindings/c/call.h"

#include <string_view>

int getUtfTest(char16_t* wideOut, char* out1, char* out2) {
    return capi::Guarded("getUtfTest", [&] {
        capi::Call call("getUtfTest");
        if (!call.pointers({wideOut, out1, out2})) return -1;
        std::u16string_view const plain = u"abcdefghi";
        OrvString const mixed(u"abcdef\u0137\u0123ghi\u0157");
        if (!call.write({{out1, OrvString(plain)}, {out2, mixed}})) return -1;
        plain.copy(wideOut, plain.size());
        wideOut[plain.size()] = u'\0';
        return 0;
    });
}
