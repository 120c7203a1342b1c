#include "talk/wave_file.h"

#include <array>
#include <utility>

namespace korvane {
namespace {

constexpr uint32_t kChunkHeaderSize = 8;
constexpr uint32_t kRiffHeaderSize = 12;
constexpr uint32_t kPcmFormatSize = 16;
constexpr uint32_t kExtraCountSize = 2;

// A chunk of odd size is followed by a zero that its size does not count.
uint64_t Padded(uint32_t size)
{
    return uint64_t{size} + size % 2;
}

} // namespace

Result CWaveFile::Open(const char* name, const WaveFormat* format, WaveMode mode)
{
    // A file still open is closed first; its owner has had the chance to close it and hear how that went.
    IgnoreResult(Close());
    if (!name)
        return kWaveErrFailed;
    const auto open = [&] {
        if (mode == WaveMode::Read) {
            uint64_t length = 0;
            if (file_.Open(name, FileMode::Read) != FileStatus::Ok)
                return OpenFromMemory(LoadWaveResource(name));
            return BeginReading(file_.Length(length) == FileStatus::Ok ? length : 0);
        }
        if (!format || format->extra.size() > UINT16_MAX || file_.Open(name, FileMode::Overwrite) != FileStatus::Ok)
            return kWaveErrFailed;
        format_ = *format;
        dataSize_ = 0;
        if (!WriteHeader())
            return kWaveErrFailed;
        state_ = State::Writing;
        return kOk;
    };
    const Result result = CatchOutOfMemory(open, kWaveErrFailed);
    if (result != kOk)
        // Clean-up after a failed open.
        IgnoreResult(Close());
    return result;
}

Result CWaveFile::OpenFromMemory(std::vector<uint8_t> content)
{
    // A file still open is closed first; its owner has had the chance to close it and hear how that went.
    IgnoreResult(Close());
    memory_ = std::move(content);
    return CatchOutOfMemory([&] { return BeginReading(memory_.size()); }, kWaveErrFailed);
}

bool CWaveFile::ReadAt(uint64_t offset, ByteSpan out) const
{
    if (file_.IsOpen())
        return file_.ReadAt(offset, out) == FileStatus::Ok;
    if (offset > memory_.size() || out.size() > memory_.size() - offset)
        return false;
    std::copy_n(memory_.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
    return true;
}

// A chunk that claims more than there is, as in a recording that was never finished, is cut to fit.
std::optional<CWaveFile::Chunk> CWaveFile::FindChunk(uint32_t id, uint64_t end) const
{
    std::array<uint8_t, kChunkHeaderSize> header;
    for (uint64_t offset = kRiffHeaderSize; offset + header.size() <= end && ReadAt(offset, header);) {
        ByteReader in{header};
        const uint32_t found = in.U32BE();
        const uint32_t size = in.U32LE();
        offset += header.size();
        if (found == id)
            return Chunk{offset, static_cast<uint32_t>(std::min<uint64_t>(size, end - offset))};
        offset += Padded(size);
    }
    return std::nullopt;
}

bool CWaveFile::ReadFormat(const Chunk& chunk)
{
    std::vector<uint8_t> bytes(std::min(chunk.size, kPcmFormatSize + kExtraCountSize + UINT16_MAX));
    if (!ReadAt(chunk.offset, bytes))
        return false;
    ByteReader in{bytes};
    WaveFormat format{in.U16LE(), in.U16LE(), in.U32LE(), in.U32LE(), in.U16LE(), in.U16LE()};
    if (format.tag != kWaveFormatPcm) {
        const ByteView extra = in.Bytes(in.U16LE());
        format.extra.assign(extra.begin(), extra.end());
    }
    if (in.Ok())
        format_ = std::move(format);
    return in.Ok();
}

Result CWaveFile::BeginReading(uint64_t length)
{
    format_ = {};
    dataSize_ = 0;
    std::array<uint8_t, kRiffHeaderSize> header;
    if (!ReadAt(0, header))
        return kWaveErrFailed;
    ByteReader in{header};
    const uint32_t id = in.U32BE();
    const uint64_t end = std::min(length, uint64_t{kChunkHeaderSize} + in.U32LE());
    if (id != FourCC("RIFF") || in.U32BE() != FourCC("WAVE"))
        return kWaveErrFailed;

    const auto format = FindChunk(FourCC("fmt "), end);
    const auto data = FindChunk(FourCC("data"), end);
    if (!format || !data || !ReadFormat(*format))
        return kWaveErrFailed;
    dataOffset_ = data->offset;
    dataSize_ = data->size;
    state_ = State::Reading;
    return ResetFile();
}

Result CWaveFile::ResetFile()
{
    readPosition_ = 0;
    return state_ == State::Closed ? kWaveErrFailed : kOk;
}

Result CWaveFile::Read(ByteSpan out, size_t& count)
{
    count = 0;
    if (state_ != State::Reading)
        return kWaveErrFailed;
    out = out.first(std::min<size_t>(out.size(), dataSize_ - readPosition_));
    if (!ReadAt(dataOffset_ + readPosition_, out))
        return kWaveErrFailed;
    count = out.size();
    readPosition_ += static_cast<uint32_t>(count);
    return kOk;
}

// Everything in front of the samples, with the sizes as they are now.
bool CWaveFile::WriteHeader()
{
    const bool isPcm = format_.tag == kWaveFormatPcm;
    const auto extraSize = static_cast<uint16_t>(format_.extra.size());
    const uint32_t formatSize = kPcmFormatSize + (isPcm ? 0 : kExtraCountSize + extraSize);
    dataOffset_ = kRiffHeaderSize + 2 * kChunkHeaderSize + Padded(formatSize);

    std::vector<uint8_t> header(static_cast<size_t>(dataOffset_));
    ByteWriter out{header};
    out.Text("RIFF");
    out.U32LE(static_cast<uint32_t>(dataOffset_ + Padded(dataSize_) - kChunkHeaderSize));
    out.Text("WAVEfmt ");
    out.U32LE(formatSize);
    out.U16LE(format_.tag);
    out.U16LE(format_.channels);
    out.U32LE(format_.sampleRate);
    out.U32LE(format_.bytesPerSecond);
    out.U16LE(format_.blockAlign);
    out.U16LE(format_.bitsPerSample);
    if (!isPcm) {
        out.U16LE(extraSize);
        out.Bytes(format_.extra);
        out.Zeros(formatSize % 2);
    }
    out.Text("data");
    out.U32LE(dataSize_);
    return file_.WriteAt(0, header) == FileStatus::Ok;
}

Result CWaveFile::Write(ByteView bytes)
{
    const uint64_t end = dataOffset_ + dataSize_;
    if (state_ != State::Writing || end + bytes.size() >= UINT32_MAX)
        return kWaveErrFailed;
    if (!bytes.empty() && file_.WriteAt(end, bytes) != FileStatus::Ok)
        return kWaveErrFailed;
    dataSize_ += static_cast<uint32_t>(bytes.size());
    return kOk;
}

Result CWaveFile::Close()
{
    const State was = std::exchange(state_, State::Closed);
    Result result = was == State::Closed ? kWaveErrFailed : kOk;
    if (was == State::Writing) {
        // Setting the length adds the pad byte, and drops what a failed write left behind.
        const bool sized = file_.Truncate(dataOffset_ + Padded(dataSize_)) == FileStatus::Ok;
        result = CatchOutOfMemory([&] { return WriteHeader() && sized ? kOk : kWaveErrFailed; }, kWaveErrFailed);
    }
    file_.Close();
    memory_ = std::vector<uint8_t>{};
    return result;
}

} // namespace korvane
