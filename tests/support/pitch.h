// What sox hears in a sound.
#pragma once

#include "support/process.h"

namespace korvane::test {

// The strongest frequency in Hz of the WAVE file that `command` writes to its standard output.
inline double PitchOf(const std::string& command)
{
    return std::stod(Output(command + " | sox -V0 -t wav - -n stat -freq 2>&1 | "
                                      "awk 'NF == 2 && $1 + 0 > 0 { power[$1] += $2 } "
                                      "END { for (f in power) if (power[f] > most) { most = power[f]; pitch = f } "
                                      "print pitch + 0 }'"));
}

} // namespace korvane::test
