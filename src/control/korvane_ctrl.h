// CKorvaneCtrl, the module's one COM class. It only holds the features together: each keeps its state in a struct of
// its own, and its functions and its members of IKorvaneCtrl in its own files. docs/internals/control.md has the map,
// the threads and the locks.
//
// COM calls, messages, timers and events all run on the window thread. Workers read the atomics and SharedTexts of the
// state structs, and reach the window thread through PostCtrlMessage only: they never send a message.
#pragma once

#include "com/ole_control.h"
#include "control/korvane_decoder.h"
#include "control/messages.h"
#include "control/outcomes.h"
#include "control/shared_text.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace korvane {

class CKorvaneCtrl final : public com::DualControl<IKorvaneCtrl> {
    struct Features;
    const std::unique_ptr<Features> features_;

public:
    static const com::ControlClass kClass;

    explicit CKorvaneCtrl(IUnknown* outer);

    // Each is declared in the header of its name, so that a change to one rebuilds only its users.
    struct AviState& avi;
    struct BackgroundState& background;
    struct BarState& bar;
    struct CommandState& commands;
    struct ConnectionState& connection;
    struct DisplayState& display;
    struct EngineState& engine;
    struct FamilyState& family;
    struct FrameState& frames;
    struct FullScreenState& fullScreen;
    struct HttpRequestState& http;
    struct InputState& input;
    struct JoystickState& joystick;
    struct MaskEditorState& maskEditor;
    struct MediaStoreState& mediaStore;
    struct MotionEditorState& motionEditor;
    struct Mp4State& mp4;
    struct NotificationState& notifications;
    struct OverlayState& overlay;
    struct PlaybackState& playback;
    struct PollingState& polling;
    struct ProxyState& proxy;
    class CRegistrySettings& registry;
    struct ServerState& server;
    struct ServerConfigState& serverConfig;
    struct SnapshotState& snapshots;
    struct TalkState& talk;
    struct TextState& texts;
    struct WarningState& warnings;
    struct ZoomState& zoom;

    // What the features may ask of the windows, and what the core tells the features: the only ways down those layers.
    class WindowsFace& windowsFace;
    class FeatureFace& featureFace;

    // Set while the window is being destroyed or gone, and from the start of destruction: workers give up.
    std::atomic<bool> closing{false};
    // Set once the window's creation is complete.
    bool windowCreated = false;
    // Set while a stream or property bag is being loaded.
    bool loadingProperties = false;

    // From any thread. False when there is no window, or for news of a frame while the host is far behind with those.
    bool PostCtrlMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // From any thread. Asks for a repaint of the control's window, if there is one.
    void Repaint() const { com::Invalidate(ControlWindow()); }
    // From any thread. True on the thread that owns the control's window, which must never wait for the others.
    bool OnWindowThread() const { return GetWindowThreadProcessId(ControlWindow(), nullptr) == GetCurrentThreadId(); }
    void StartTimer(TimerId timer, UINT milliseconds) const;
    void StopTimer(TimerId timer) const;
    // The host may do anything in its handler, even destroy the window.
    void Fire(HostEvent event, std::initializer_list<com::Variant> arguments = {})
    {
        FireEvent(static_cast<DISPID>(event), arguments);
    }

    STDMETHODIMP SetClientSite(IOleClientSite* site) override;

    // Every member of IKorvaneCtrl, as korvane_decoder.idl lists them.
#include "control/korvane_decoder_members.inc"

private:
    ~CKorvaneCtrl() override;

    // The three frames of those members. They check and clear the result, hold the control and catch exceptions.
    template <typename Body>
    HRESULT Run(Body&& body)
    {
        const auto alive = KeepAlive();
        return com::Guarded([&] {
            body();
            return S_OK;
        });
    }

    // `body` returns the outcome for plRet, or nothing when it always succeeds.
    template <typename Body>
    HRESULT Method(LONG* outcome, Body&& body)
    {
        if (!outcome)
            return E_POINTER;
        *outcome = kDone;
        if constexpr (std::is_void_v<decltype(body())>)
            return Run(body);
        else
            return Run([&] { *outcome = body(); });
    }

    // `read` returns a text for a BSTR, a bool for a VARIANT_BOOL, or a number.
    template <typename Value, typename Read>
    HRESULT Getter(Value* out, Read&& read)
    {
        if (!out)
            return E_POINTER;
        *out = {};
        return Run([&] {
            if constexpr (std::is_same_v<Value, BSTR>)
                *out = com::Bstr{read()}.Detach();
            else if constexpr (std::is_same_v<Value, VARIANT_BOOL>)
                *out = com::ToVariantBool(read());
            else
                *out = static_cast<Value>(read());
        });
    }

    static std::wstring ValueOf(const SharedText& text)
    {
        return text.Get();
    }
    template <typename Value>
    static Value ValueOf(const std::atomic<Value>& value)
    {
        return value;
    }
    template <typename Value>
    static Value ValueOf(const Value& value)
    {
        return value;
    }

    com::Handled OnControlMessage(const com::Message& message) override;
    void OnDraw(HDC dc, const RECT& bounds) override;
    void FinalRelease() override;
    HRESULT LoadStream(IStream& stream) override;
    HRESULT SaveStream(IStream& stream) override;
    HRESULT LoadBag(IPropertyBag& bag, IErrorLog* log) override;
    HRESULT SaveBag(IPropertyBag& bag) override;

    mutable std::atomic<int> waitingFrameNews_{0};
};

// Stores a value and tells whether that changed anything.
template <typename Value>
bool Change(std::atomic<Value>& setting, std::type_identity_t<Value> value)
{
    return setting.exchange(value) != value;
}

// Whether the process runs below medium integrity, as a browser's protected mode does.
bool IsRestrictedProcess();

} // namespace korvane

// Define the members of IKorvaneCtrl that do nothing but read or store.
#define KORVANE_GETTER(Type, Name, value)                                                                              \
    STDMETHODIMP CKorvaneCtrl::get_##Name(Type* pVal)                                                                  \
    {                                                                                                                  \
        return Getter(pVal, [&] { return ValueOf(value); });                                                           \
    }
#define KORVANE_PROPERTY(Type, Name, setting)                                                                          \
    KORVANE_GETTER(Type, Name, setting)                                                                                \
    STDMETHODIMP CKorvaneCtrl::put_##Name(Type newVal)                                                                 \
    {                                                                                                                  \
        return Run([&] { setting = newVal; });                                                                         \
    }
#define KORVANE_BOUNDED_TEXT(Name, setting, maxLength)                                                                 \
    KORVANE_GETTER(BSTR, Name, setting)                                                                                \
    STDMETHODIMP CKorvaneCtrl::put_##Name(BSTR newVal)                                                                 \
    {                                                                                                                  \
        return Run([&] { setting.SetBounded(newVal, maxLength); });                                                    \
    }
// A put that changes the value then calls `apply` with the control.
#define KORVANE_APPLIED_PROPERTY(Type, Name, setting, apply)                                                           \
    KORVANE_GETTER(Type, Name, setting)                                                                                \
    STDMETHODIMP CKorvaneCtrl::put_##Name(Type newVal)                                                                 \
    {                                                                                                                  \
        return Change(setting, newVal) ? Run([&] { apply(*this); }) : S_OK;                                            \
    }
