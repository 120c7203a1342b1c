// Stands in for libFuzzer: runs a fuzz target once over every file of a corpus folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator{argv[i]}) {
            std::printf("%s\n", entry.path().c_str());
            std::fflush(stdout);
            std::vector<char> input(entry.file_size());
            std::ifstream{entry.path(), std::ios::binary}.read(input.data(), std::ssize(input));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
            ++replayed;
        }
    }
    if (replayed == 0)
        std::puts("The corpus is empty.");
    return replayed == 0;
}
