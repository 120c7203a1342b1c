// A platform without screen or speaker: it remembers the last scene painted, and its player plays when it is told to.
#pragma once

#include "avsync/support/rig.h"

#include <atomic>

namespace korvane::test {

struct FakeDevices {
    struct Painted {
        int count = 0;
        int pictures = 0;
        Scene scene;
        Image image;
    };

    Painted LastPaint()
    {
        const std::lock_guard guard{lock};
        return painted;
    }

    // One half of the player's buffer; empty while nothing plays.
    Bytes PlayHalf()
    {
        const std::lock_guard guard{soundLock};
        Bytes half(playing ? player.halfBytes : 0);
        if (playing)
            player.source->Refill(half);
        return half;
    }

    bool hasSound = true;
    std::atomic<int> soundTries{0};     // by the engine, of the device
    std::atomic<bool> unplugged{false}; // the sound device, after the engine's start
    std::mutex lock;
    Painted painted;
    std::mutex soundLock;
    TAudioPlayerParam player;
    bool playing = false;
    int32_t volume = 1;
    std::atomic<int> renderThreads{0}; // running now
};

class FakePlatform final : public Platform {
public:
    explicit FakePlatform(FakeDevices& devices) : devices_{devices} {}

    Result OpenDisplay(WindowHandle, uint32_t, std::unique_ptr<Display>& display) override
    {
        display = std::make_unique<FakeDisplay>(devices_);
        return kOk;
    }

    std::unique_ptr<SoundOutput> OpenSound(WindowHandle) override
    {
        ++devices_.soundTries;
        return devices_.hasSound ? std::make_unique<FakeOutput>(devices_) : nullptr;
    }

    void HostRenderThread(const std::function<void()>& loop) override
    {
        ++devices_.renderThreads;
        loop();
        --devices_.renderThreads;
    }

private:
    struct FakeView final : View {
        explicit FakeView(FakeDevices& devices) : devices{devices} {}
        void SetWindow(WindowHandle) override {}
        AvSyncRenderMode RenderMode() const override { return AvSyncRenderMode::GdiDrawDib; }
        Result CopyWindow(const RowPlacer&) override { return kAvSyncErrNoTarget; }
        Result Paint(const Scene& scene) override
        {
            const std::lock_guard guard{devices.lock};
            auto& [count, pictures, last, image] = devices.painted;
            ++count;
            last = scene;
            if (!scene.picture)
                return kOk;
            ++pictures;
            image.size = scene.picture->Extent();
            image.rgb.resize(3 * image.size.width * image.size.height);
            const Result result = scene.picture->WriteTo(
                PixelBuffer::Packed(PictureFormat::Swapped24, image.size.width, image.size.height,
                                    reinterpret_cast<uint8_t*>(image.rgb.data())));
            if (TAvSyncDrawInfo info; scene.style.onDraw)
                IgnoreResult(scene.style.onDraw(scene.style.drawContext, &info));
            return result;
        }
        FakeDevices& devices;
    };

    struct FakeDisplay final : Display {
        explicit FakeDisplay(FakeDevices& devices) : devices{devices} {}
        Result CreateView(WindowHandle, std::function<void()>, std::unique_ptr<View>& view) override
        {
            view = std::make_unique<FakeView>(devices);
            return kOk;
        }
        Result SetFlags(uint32_t) override { return kOk; }
        bool GdiOnly() const override { return false; }
        bool Watch(uint32_t) override { return false; }
        std::shared_ptr<StillPicture> ReadBitmap(BitmapHandle) override { return nullptr; }
        std::shared_ptr<StillPicture> ReadBitmapFile(const char*) override { return nullptr; }
        FakeDevices& devices;
    };

    struct FakePlayer final : SoundPlayer {
        explicit FakePlayer(FakeDevices& devices) : devices{devices} {}
        ~FakePlayer() override { IgnoreResult(Stop()); }
        Result Start() override { return devices.unplugged ? kFailed : Store(devices.playing, true); }
        bool Broken() const override { return devices.unplugged; }
        Result Stop() override { return Store(devices.playing, false); }
        Result Hold() override { return Stop(); }
        Result SetVolume(int32_t volume) override { return Store(devices.volume, volume); }
        Result Pause(bool) override { return kErrNotSupported; }
        Result SetPan(int32_t) override { return kErrNotSupported; }
        Result SetFrequency(uint32_t) override { return kErrNotSupported; }

        template <typename Value>
        Result Store(Value& field, Value value)
        {
            const std::lock_guard guard{devices.soundLock};
            field = value;
            return kOk;
        }
        FakeDevices& devices;
    };

    struct FakeOutput final : SoundOutput {
        explicit FakeOutput(FakeDevices& devices) : devices{devices} {}
        Result CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player) override
        {
            auto created = std::make_unique<FakePlayer>(devices);
            IgnoreResult(created->Store(devices.player, param));
            player = std::move(created);
            return kOk;
        }
        FakeDevices& devices;
    };

    FakeDevices& devices_;
};

struct FakeEngine : Engine {
    explicit FakeEngine(FakeDevices& devices, uint32_t flags = 0, uint32_t renderThreadRestMs = kRenderThreadRestMs)
        : Engine{std::make_unique<FakePlatform>(devices), reinterpret_cast<WindowHandle>(&devices), flags,
                 renderThreadRestMs}
    {}
};

} // namespace korvane::test
