/* The public header compiles as C11 and its record has the documented layout. */
#include <stddef.h>
#include <stdio.h>

#include "StreamParser.h"

_Static_assert(offsetof(SP_FRAME_INFO, abyKeyId) == 304, "abyKeyId offset");

int main(void) {
    SP_FRAME_INFO info;
    (void)info;
    printf("%u\n", (unsigned)sizeof(SP_FRAME_INFO));
    return sizeof(SP_FRAME_INFO) == 320 ? 0 : 1;
}
