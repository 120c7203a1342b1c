// What the H.263 and the MPEG-4 decoder have in common above the picture layer: set-up, time, options and output.
#pragma once

#include "codecs/video/h263/reconstructor.h"
#include "foundation/probe/h263_header.h"

namespace korvane::video {

struct PictureTime {
    uint32_t seconds = 0;
    uint32_t ticks = 0;
};

class MotionDecoder : public VideoDecoder {
public:
    template <class Options>
    static DecoderSettings SettingsFrom(const Options& options, const VideoKernels& kernels)
    {
        auto settings = DecoderSettings::From(options, kernels);
        // Only the value 1 turns deringing on, as in SetOwnOption, while any nonzero value selects
        // luma-only deblocking.
        settings.deringing = options.deringing == 1;
        settings.lumaOnlyDeblocking = options.lumaOnlyDeblocking != 0;
        return settings;
    }

protected:
    static constexpr uint32_t kH263TicksPerSecond = 30000;

    MotionDecoder(const DecoderSettings& settings, const Reconstructor::Buffers& buffers)
        : VideoDecoder(settings), picture_(settings_.kernels, buffers)
    {}

    bool HasSize(PictureSize size) const
    {
        return size == PictureSize{static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
    }

    // Starts anew with pictures of this size. When it is refused, `needsSetUp_` stays set.
    bool SetUp(PictureSize size)
    {
        needsSetUp_ = !AdoptFormat(size.width, size.height, ChromaSampling::Yuv420);
        if (needsSetUp_)
            return false;
        picture_.SetSize(width_, height_);
        // Time and temporal reference restart together, so the first H.263 picture's time is
        // counted from a reference of 0.
        time_ = {};
        temporalReference_ = 0;
        return true;
    }

    void FinishPicture(PictureTime time, uint32_t quantiser)
    {
        picture_.FinishPicture();
        time_ = time;
        // Kept because filtering happens later, when FilteredPicture is called.
        filterQuantiser_ = quantiser;
    }

    // The temporal reference counts periods of 29.97 Hz in eight bits.
    void FinishH263Picture(const TH263PictureHeader& header)
    {
        constexpr uint32_t kTicksPerPeriod = 1001;
        // The cast keeps the difference modulo 256, so a step from 250 to 4 counts as 10 periods.
        const uint32_t periods = static_cast<uint8_t>(header.temporalReference - temporalReference_);
        // At most 255 periods, or 255255 ticks, are added at once. Whole seconds are carried
        // below: 29000 + 10010 = 39010 ticks become one second and 9010 ticks.
        const uint32_t ticks = time_.ticks + periods * kTicksPerPeriod;
        temporalReference_ = header.temporalReference;
        FinishPicture({time_.seconds + ticks / kH263TicksPerSecond, ticks % kH263TicksPerSecond}, header.quantiser);
    }

    template <class Info>
    void DescribePicture(Info& info) const
    {
        info.seconds = time_.seconds;
        info.ticks = time_.ticks;
        info.pictureValid = 1;
    }

    Reconstructor picture_;
    // Set from the start and again by a restart; only a successful SetUp clears it.
    bool needsSetUp_ = true;

private:
    // Filters with the settings in force at the call, not those in force when the picture was
    // decoded.
    Picture FilteredPicture() final { return picture_.Filtered(settings_, static_cast<int>(filterQuantiser_)); }

    Result SetOwnOption(const VideoCodecOption& option) final
    {
        if (option.id == VideoOptionId::Deringing) {
            settings_.deringing = option.a == 1;
            return kOk;
        }
        // Or-ing keeps a pending set-up alive when some other option arrives. The restart itself
        // still goes on to the base class.
        needsSetUp_ |= option.id == VideoOptionId::Restart;
        return VideoDecoder::SetOwnOption(option);
    }

    PictureTime time_;
    uint32_t temporalReference_ = 0;
    uint32_t filterQuantiser_ = 0;
};

} // namespace korvane::video
