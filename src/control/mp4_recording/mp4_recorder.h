// One MP4 recording: received frames go, undecoded, into a row of files. A new file begins at a size or time limit, at
// a change of format and at a step of the clock. It takes no locks, so its owner serialises the calls.
//
// Every failure ends the recording, with its files finished.
#pragma once

#include "control/mp4_recording/codec_framing.h"
#include "control/mp4_recording/file_clock.h"
#include "foundation/os/clock.h"
#include "foundation/packet/media_frame.h"
#include "isom/isom.h"

#include <functional>
#include <string>

namespace korvane {

struct Mp4Settings {
    std::wstring folder;
    std::wstring prefix;
    bool timedNames = true;
    bool untrusted = false;
    uint32_t maxFileSize = 0;
    uint32_t maxFileSeconds = 0;
};

enum class Mp4Failure { None, NoPath, DiskLow, Naming, Write, Other };

// Files begun for a change of format or of the clock: a few at once, then one a second. A camera that flaps between two
// formats or clocks would otherwise get a file for each frame.
class RotationAllowance {
public:
    explicit RotationAllowance(std::function<uint64_t()> tickMs);
    // Whether one more may begin now; if so, it counts.
    bool Take();

private:
    std::function<uint64_t()> tickMs_;
    uint64_t lastMs_;
    uint64_t creditMs_;
};

class Mp4Recorder {
public:
    // `settings` is asked before each file. `tickMs` is a clock that only runs forward, and `utcMs` the host's
    // calendar.
    explicit Mp4Recorder(
        std::function<Mp4Settings()> settings, std::function<uint64_t()> tickMs = [] { return OSTime_GetTickMs64(); },
        std::function<uint64_t()> utcMs = [] { return OSTime_GetUtcMs(); })
        : loadSettings_{std::move(settings)}, tickMs_{tickMs}, utcMs_{std::move(utcMs)}, allowance_{std::move(tickMs)}
    {}
    Mp4Recorder(const Mp4Recorder&) = delete;
    ~Mp4Recorder() { CloseFile(); }

    // Each of these gives the recording's first failure, if it has had one.
    Mp4Failure Start();
    // With video, every file starts at a key frame, which the recording waits for. Key frames (or, without video,
    // sound) that keep coming while none can be stored end the recording, which would otherwise seem to record.
    Mp4Failure Write(const MediaFrame& frame, bool mediaHasVideo);
    Mp4Failure Stop();

    bool IsRecording() const { return writer_ != nullptr || file_.has_value(); }

private:
    struct Format {
        CodecId codec = CodecId::None;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t sampleRate = 0;
        uint32_t channels = 0;

        bool operator==(const Format&) const = default;
    };

    struct Track {
        FileClock::Medium medium;
        Format format;
        uint32_t streamId = 0; // 0 until the current file has this track
    };

    struct Sample {
        int64_t stamp = 0;
        bool keyFrame = true;
        ByteView data;
    };

    template <typename Body>
    Mp4Failure Guarded(Body&& body);
    int64_t StampOf(const MediaFrame& frame);
    void NoteProgress(bool stored, bool couldBegin);
    void Fail(Mp4Failure failure);
    void OpenFile(bool continuation);
    Result CreateWriter();
    void CloseFile();
    void Rotate();

    void WriteVideo(const MediaFrame& frame);
    void WriteAudio(const MediaFrame& frame);
    void WriteAac(const MediaFrame& frame);
    void WriteAmr(const MediaFrame& frame);
    void SkipAudio(CodecId codec);
    Format VideoFormat(const MediaFrame& frame) const;
    enum class Change { None, Made, Refused };
    // Refused when the track is in the file and no new file may begin yet: the format stays.
    Change ChangeFormat(Track& track, const Format& format, bool newConfiguration = false);
    bool HasNewVideoConfiguration(const MediaFrame& frame, const std::optional<Mpeg4Headers>& headers);

    void Put(Track& track, const Sample& sample);
    bool CanTake(const Track& track, const Sample& sample) const;
    Result Store(Track& track, const Sample& sample, int64_t time);
    std::vector<uint8_t> SetupPacket(const Format& format) const;
    void CheckDisk();

    const std::function<Mp4Settings()> loadSettings_;
    const std::function<uint64_t()> tickMs_;
    const std::function<uint64_t()> utcMs_;
    Mp4Settings settings_;
    Mp4Failure failure_ = Mp4Failure::None;
    bool mediaHasVideo_ = true;

    // The file that the next sample begins. Until then, a file of a name that was not claimed stays as it was.
    struct NextFile {
        std::string name;
        bool claimed = false;
    };
    std::optional<NextFile> file_;
    HIsom writer_ = nullptr;      // once the file has begun
    std::wstring writerFile_;     // from the root: the host may change its current folder while the file is open
    uint64_t placeCheckedMs_ = 0; // when the writer's file was last seen where it was opened
    uint32_t nextStreamId_ = 1;
    bool limitReached_ = false;
    FileClock clock_;
    RotationAllowance allowance_;
    // A server that plays a file or a stored recording counts from its start. Such times are moved onto the host's
    // calendar, by the same amount throughout the recording.
    std::optional<int64_t> positionShift_;
    uint64_t samplesStored_ = 0;
    // When the frames that could have begun a file but were not stored began, since the last sample.
    std::optional<uint64_t> unstoredSinceMs_;
    // When frames of any kind began to come without one being stored.
    std::optional<uint64_t> waitingSinceMs_;

    Track video_{FileClock::Medium::Video};
    Track audio_{FileClock::Medium::Audio};
    // A new sound format that waits for the next file, which begins at a key frame. Its sound is passed over until
    // then.
    std::optional<Format> pendingAudioFormat_;
    // Some servers send these only once, so they outlast a file.
    std::optional<std::vector<uint8_t>> mpeg4Headers_;
    H264ParameterSets h264Sets_;
    // What the video track of the current file was set up with.
    std::vector<uint8_t> trackMpeg4Layer_;
    H264ParameterSets trackH264Sets_;
    std::vector<uint8_t> frameMpeg4Layer_;

    std::vector<uint8_t> converted_;
    std::vector<uint8_t> packet_;
};

} // namespace korvane
