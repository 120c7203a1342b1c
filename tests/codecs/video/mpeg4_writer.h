// Writes valid MPEG-4 planes of random content, with the tools that ffmpeg can decode but not encode.
#pragma once

#include "foundation/probe/headers.h"

#include <random>

namespace korvane::test {

struct Mpeg4Tools {
    int columns = 11;
    int rows = 9;
    int packetLength = 0; // in macroblocks; 0 disables resync markers
    bool partitioned = false;
    bool reversible = false;
    bool headerExtension = false;
    bool dcAsCoefficient = false;
    bool stuffing = false;
    unsigned fcode = 1;
};

class Mpeg4Writer {
public:
    explicit Mpeg4Writer(const Mpeg4Tools& tools) : tools_(tools) {}

    BitString Headers(std::string_view modeText = {}) const;
    // A plane that ends after `macroblocks`, or a whole one. `misnumbered` makes its packets skip a macroblock.
    BitString Plane(bool predicted, int macroblocks = -1, bool misnumbered = false);

private:
    struct Macroblock {
        BitString type, pattern, dquant, vectors, dc[6], ac[6];
    };

    int Random(int count) { return static_cast<int>(random_() % static_cast<unsigned>(count)); }
    BitString Time() const;
    BitString Coefficients(bool intra, int first);
    Macroblock RandomMacroblock(bool predicted);
    BitString Packet(bool predicted, int macroblocks);

    Mpeg4Tools tools_;
    std::mt19937 random_{3};
    uint32_t ticks_ = 0;
    int quantiser_ = 0;
};

} // namespace korvane::test
