// Gathers, frame by frame, what a record's entry and its track index file will say.
#pragma once

#include "mediadb/frame.h"

namespace korvane::mediadb {

class RecordIndex {
public:
    void Begin(uint32_t indexSize, uint8_t inputMask, bool continuation);
    // The frame's codec is recordable. One without a code gives its kind no track, but its events count.
    void Add(const Frame& frame, uint32_t offset);

    const std::array<TrackSummary, kMediaKinds>& Tracks() const { return tracks_; }
    CodecId Codec(MediaKind kind) const { return codecs_[kind]; } // None before the first key frame or audio frame
    bool Empty() const { return !tracks_[kVideo].present && !tracks_[kAudio].present; }
    bool Full() const;

    // The track index file, with running events closed. The record can still go on, or be closed again.
    Buffer Encode(bool continuation, bool nextFollows) const;

private:
    struct SeekPoint {
        uint32_t time = 0xFFFFFFFF;
        uint32_t offset = 0xFFFFFFFF;
    };
    struct Event {
        uint32_t time;
        uint16_t word;
        SeekPoint from;
    };
    struct Window {
        std::vector<Event> events; // starts and ends in turn
        bool alarm = false;
        uint8_t level = 0;
        SeekPoint began;
    };

    void AddVideo(const Frame& frame, uint32_t offset);
    void AddAudio(const Frame& frame, uint32_t offset);
    void BeginTrack(const Frame& frame, uint32_t offset);
    void TrackMotion(Window& window, const MotionWindow& seen, uint32_t time, const SeekPoint& point);
    void TrackInputs(const Frame& frame);
    std::vector<Event> ClosedMotion(const Window& window) const;
    std::vector<Event> ClosedInput(size_t input, bool continuation, bool nextFollows) const;
    size_t Capacity() const;

    uint32_t indexSize_ = 0;
    uint8_t inputMask_ = 0;
    bool continuation_ = false;
    std::array<TrackSummary, kMediaKinds> tracks_;
    std::array<CodecId, kMediaKinds> codecs_{};
    std::array<std::vector<SeekPoint>, kMediaKinds> seekPoints_;
    SeekPoint firstFrame_; // where events point before there is a video track
    SeekPoint latestVideoPoint_;
    SeekPoint latestPicture_; // where decoding can begin for the newest video frame
    std::array<Window, kMotionWindowCount> windows_;
    std::array<std::vector<Event>, kDigitalInputs> inputEvents_;
    uint8_t lastInputs_ = 0; // outlives the record
    uint32_t lastSeconds_ = 0;
    uint16_t lastMilliseconds_ = 0;
};

// Says in a closed record's track index file whether its last input events run on in the next record.
void MarkInputsRunning(const std::string& trackFile, bool running);

} // namespace korvane::mediadb
