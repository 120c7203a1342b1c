// Frames and an open store for the media store's tests, benchmark and fuzzers.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/base/text.h"
#include "mediadb/media_db.h"
#include "mediadb/store_io.h"

namespace korvane::test {

inline constexpr uint32_t kNoon = 1257336000; // 2009-11-04 12:00:00

struct FrameSpec {
    CodecId codec = CodecId::Mpeg4;
    uint32_t ms = 0; // since kNoon
    bool key = true;
    size_t size = 100;
    bool motion = false; // in the second window
    uint32_t inputs = 0;
    std::string payload = {}; // instead of `size` bytes of filler
};

inline std::string MakeFrame(const FrameSpec& spec)
{
    const std::string payload =
        spec.payload.empty() ? std::string(spec.size, static_cast<char>(spec.ms / 10)) : spec.payload;
    std::string packet(kDataPacketMaxComposedVideoHeaderSize, '\0');
    TDataPacketInfo info;
    info.packet = reinterpret_cast<uint8_t*>(packet.data());
    info.codec = spec.codec;
    info.frameCount = 1;
    info.frameType = spec.key ? kKeyFrame : 1;
    info.seconds = kNoon + spec.ms / 1000;
    info.milliseconds = spec.ms % 1000;
    info.localTime = true;
    info.digitalInputs = spec.inputs;
    info.motion[1] = {true, spec.motion, static_cast<uint8_t>(spec.motion ? 90 : 3), 0, 0, 10, 10};
    IgnoreResult(DataPacket_ComposeHeader(&info, packet.size()));
    IgnoreResult(DataPacket_SetFrameSize(&info, 0, static_cast<uint32_t>(payload.size())));
    if (!IsAudioCodec(spec.codec))
        IgnoreResult(DataPacket_ComposeMotionWindows(&info));
    return packet.substr(0, info.headerLength) + payload;
}

inline TDataPacketInfo Parsed(const std::string& packet)
{
    TDataPacketInfo info;
    info.packet = reinterpret_cast<uint8_t*>(const_cast<char*>(packet.data()));
    if (Failed(DataPacket_Parse(&info, packet.size())))
        throw std::runtime_error{"not a packet"};
    return info;
}

inline uint32_t MillisecondsOf(const std::string& packet)
{
    const TDataPacketInfo info = Parsed(packet);
    return (info.seconds - kNoon) * 1000 + info.milliseconds;
}

// The location "cam1" of the root "db". With the default file size every key frame begins a record.
class TestStore {
public:
    ~TestStore() { IgnoreResult(Close()); }

    Result Open(uint32_t flags = kMdbOpenExisting) { return Begin(flags, MediaDB_OpenLocation); }
    TestStore& Create()
    {
        if (const Result result = Begin(kMdbCreate, MediaDB_CreateLocation); result != kOk)
            throw std::runtime_error{Format("creating the store gave %08X", static_cast<unsigned>(result))};
        return *this;
    }
    Result Begin(uint32_t flags, decltype(MediaDB_OpenLocation)* begin)
    {
        IgnoreResult(Close());
        const TMediaDBOpenParam root{path.c_str()};
        HMediaDB database = nullptr;
        Result result = MediaDB_OpenDatabase(&database, &root, flags);
        if (result == kOk)
            result = begin(database, &param, &location);
        IgnoreResult(MediaDB_CloseDatabase(database));
        return result;
    }
    Result Close() { return location ? MediaDB_CloseLocation(std::exchange(location, nullptr)) : kOk; }

    Result WritePacket(const std::string& packet)
    {
        const TDataPacketInfo info = Parsed(packet);
        return MediaDB_WriteFrame(location, MediaFrameOf(info));
    }
    Result Write(const FrameSpec& spec) { return WritePacket(MakeFrame(spec)); }
    Result Delete() { return MediaDB_DeleteOldestRecord(location, kMdbAnySegment); }
    Result Repair() { return MediaDB_RepairLocation(path.c_str(), param.pszName, 1); }
    // Without the size file, as ReadLocation counts; or the error.
    int64_t Size(uint32_t flags = 0)
    {
        uint64_t size = 0;
        const Result result = MediaDB_GetLocationSize(location, &size, nullptr, flags);
        return Failed(result) ? static_cast<int64_t>(result) : static_cast<int64_t>(size) - 237;
    }

    std::string path = "db";
    TMediaDBLocationParam param{"cam1", 1, 500, 5, 1};
    HMediaDBLocation location = nullptr;
};

// The store's time stands still, but for its own sleeping and the test's doing.
class StoreClock {
public:
    StoreClock()
    {
        now = 0;
        mediadb::storeClock = {[] { return now += step; }, [](uint32_t milliseconds) { now += milliseconds; }};
    }
    ~StoreClock()
    {
        mediadb::storeClock = real_;
        step = 0;
    }

    static inline uint32_t now = 0;
    static inline uint32_t step = 0; // for each reading

private:
    mediadb::Clock real_ = mediadb::storeClock;
};

} // namespace korvane::test
