/*
 * Builds against StreamParser.h and exits 0 only when SP_FRAME_INFO occupies 320 bytes.
 */
#include <StreamParser.h>

int main(void) { return sizeof(SP_FRAME_INFO) == 320 ? 0 : 1; }
