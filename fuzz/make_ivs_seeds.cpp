// Writes the seeds of ivs_fuzz: one file per parse type, its selector byte followed by a
// valid payload from the test builders. Usage: make_ivs_seeds DIR
#include <cstdio>
#include <string>

#include "support/IvsPayloadBuilder.h"

using namespace Quolex::StreamParser::Testing;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // Selector bytes follow the parse-type table of ivs_fuzz.cpp: 0, 1, 2, 3, 21.
    const struct {
        const char* name;
        uint8_t selector;
        Bytes payload;
    } seeds[] = {
        {"track", 0, SampleTrackPayload(3)},       {"track_ex", 1, SampleTrackExPayload(3)},
        {"track_ex2", 2, SampleTrackEx2Payload(4)}, {"scenes", 3, SampleSceneEx3Payload(2)},
        {"traffic", 4, SampleTrafficPayload(7)},
    };
    for (const auto& s : seeds) {
        const std::string path = std::string(argv[1]) + "/ivs_" + s.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 1;
        std::fputc(s.selector, f);
        std::fwrite(s.payload.data(), 1, s.payload.size(), f);
        std::fclose(f);
    }
    return 0;
}
