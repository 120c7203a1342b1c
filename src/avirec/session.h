// The objects behind HAviRecSettings and HAviRec.
#pragma once

#include "avirec/avi_writer.h"
#include "avirec/input.h"
#include "avirec/timeline.h"

namespace korvane {

struct AviChoiceCounters {
    uint32_t video = 0;
    uint32_t audio = 0;
};

struct AviRecSettings {
    void* owner;
    AviRecOwnerCallbacks callbacks;
    AviChoices choices{};
    AviChoiceCounters changes{};
};

struct AviRecSession final : private AviTimelineSink {
public:
    AviRecSession(const AviRecSettings& settings, const TAviRecParam& param) : settings{settings}, param_{param} {}

    Result Start(const TAviRecStartParam& start);
    Result Stop();
    bool Takes(AviRecKind kind) const;
    Result Input(AviRecKind kind, const AviRecMedia& media);
    // Where the owner's decoder delivers, and a session fed with pictures is fed.
    static Result InputDecoded(void* session, AviRecKind kind, const AviRecMedia* media);
    // For a session fed with packets: the owner's decoder, which hands its pictures and sound to InputDecoded.
    Result CreateDecoder();
    // A packet of a kind that the session does not take is passed over.
    Result InputPacket(const TDataPacketInfo& packet);
    void Set(avirec_option::LocalTime localTime) { withLocalTime_ = localTime.on; }
    void Set(avirec_option::SizeLimit limit);
    void Set(avirec_option::TimeLimit limit);
    uint64_t FileBytes() const { return writer_.Container().FinishedBytes(); }
    AviRecFileSize FileSize() const;

    const AviRecSettings& settings;
    void* decoder = nullptr; // the owner's, in a session that is fed with packets
    AviChoices choices;
    AviChoiceCounters adopted; // the settings' counters when `choices` last took or overrode theirs

private:
    void AdoptSettings();
    Result OpenFile(const std::string& path, FileMode mode);
    Result CloseFile();
    bool IsFull() const;
    Result Split();
    Result PrepareStream(AviRecKind kind);
    Result Render(ByteView& pixels);

    Result FillSlot(Slot content) override;
    Result WriteSound(std::span<const int16_t> samples) override;

    const TAviRecParam param_;
    bool withLocalTime_ = param_.localTime;
    uint64_t sizeLimit_ = 0; // 0 for none
    std::optional<uint64_t> timeLimitSeconds_;

    TAviRecStartParam start_;
    uint32_t splits_ = 0;
    // What the files' streams are made for: from the start, or else from the first input.
    std::optional<AviPictureShape> pictureSource_;
    std::optional<AviPcmShape> soundSource_;

    AviWriter writer_;
    std::optional<AviTimeline> timeline_;
    std::unique_ptr<PictureCanvas> canvas_;
    PictureInput pictureInput_;
    SoundInput soundInput_;

    // The picture that the timeline is placing.
    const AviRecMedia* media_ = nullptr;
    DibPicture picture_{};
};

} // namespace korvane
