#include <orvlib/orvlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    char const* cmd = argc > 1 ? argv[1] : "demo";
    if (std::strcmp(cmd, "version") == 0 || std::strcmp(cmd, "demo") == 0) {
        std::printf("orvlib %s\n", orvlib_version());
        return 0;
    }
    std::fprintf(stderr, "usage: orvctl [demo|version]\n");
    return 2;
}
