/* The C interface's header, alone, in strict C11: it declares, and needs nothing else. */
#include <orvlib/orvlib_c.h>

int main(void) {
    return 0;
}
