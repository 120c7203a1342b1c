// An MP4 writer in the working folder, for tests and benchmarks.
#pragma once

#include "avsync/support/media.h"
#include "isom/isom.h"

#include <stdexcept>

namespace korvane::test {

// Owns one Isom handle for its whole life. Copying is barred, since two owners would release the
// same handle.
class TestWriter {
public:
    explicit TestWriter(const std::string& name, TIsomCreateParam param = {})
    {
        // These three fields replace whatever the caller put in param; the rest of it passes
        // through. The name is borrowed, so it has to live until Isom_Create returns.
        param.directory = ".";
        param.prefix = "open";
        param.fileName = name.c_str();
        if (Isom_Create(&handle, &param) != kOk)
            throw std::runtime_error{"no writer for " + name};
    }
    TestWriter(const TestWriter&) = delete;
    ~TestWriter() { IgnoreResult(Isom_Release(&handle)); }

    Result Name(const std::string& name) { return Isom_SetOption(handle, IsomOption::FileName, name.c_str()); }
    Result Add(uint32_t codec, std::initializer_list<uint32_t> words, ByteView bytes = {})
    {
        return Isom_AddTrack(handle, ComposeIsomSetup(codec, kStream, words, bytes));
    }

    static TIsomSampleHeader Header(uint32_t codec, uint64_t ms, bool keyFrame = true)
    {
        // The time is split at whole seconds: ms = 1250 gives kStreamSeconds + 1 and 250000
        // microseconds. The stream id is the one that Add() gives its tracks.
        return {.tag = codec,
                .codec = codec,
                .streamId = kStream,
                .seconds = static_cast<uint32_t>(kStreamSeconds + ms / 1000),
                .microseconds = static_cast<uint32_t>(ms % 1000 * 1000),
                .keyFrame = keyFrame};
    }
    Result Write(const TIsomSampleHeader& header, ByteView payload)
    {
        // Both overloads end here and share the one packet member, so writes to a writer have to
        // follow one another.
        ComposeIsomPacket(packet, header, payload);
        return Isom_WriteSample(handle, packet);
    }
    Result Write(uint32_t codec, uint64_t ms, ByteView payload, bool keyFrame = true)
    {
        return Write(Header(codec, ms, keyFrame), payload);
    }
    Result Finish(const char* finalName = nullptr) { return Isom_Finish(handle, finalName); }

    static constexpr uint32_t kStream = 5;
    HIsom handle = nullptr;
    Bytes packet;
};

} // namespace korvane::test
