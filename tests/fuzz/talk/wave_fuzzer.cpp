/*
 * Opens the input as a wave file in memory; what opens must then deliver exactly the bytes that
 * GetSize announced.
 */
#include "talk/wave_file.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CWaveFile wave;
    if (wave.OpenFromMemory({data, data + size}) != kOk)
        return 0;
    std::vector<uint8_t> sound(wave.GetSize());
    size_t count = 0;
    if (wave.Read(sound, count) != kOk || count != sound.size())
        __builtin_trap();
    return 0;
}
