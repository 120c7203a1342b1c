/*
 * Ties the control together: its COM class data, the state of its features, its start and
 * shutdown, and the message and timer helpers that other sources call. The constructor allocates
 * one Features object and binds the control's reference members to the states inside it, then runs
 * the start-up calls that need those references. FinalRelease stops the workers while that state
 * still exists. Messages and timers go to the control's window, so the helpers do nothing when
 * there is none.
 */
#include "control/korvane_ctrl.h"

#include "control/connection.h"
#include "control/display.h"
#include "control/dll/resource.h"
#include "control/family.h"
#include "control/features/avi.h"
#include "control/features/background.h"
#include "control/features/commands.h"
#include "control/features/engine.h"
#include "control/features/feature_side.h"
#include "control/features/frames.h"
#include "control/features/media_store.h"
#include "control/features/mp4.h"
#include "control/features/notifications.h"
#include "control/features/overlay.h"
#include "control/features/playback.h"
#include "control/features/polling.h"
#include "control/features/server_config.h"
#include "control/features/snapshots.h"
#include "control/features/talk.h"
#include "control/features/warnings.h"
#include "control/http_requests.h"
#include "control/proxy.h"
#include "control/registry_settings.h"
#include "control/server.h"
#include "control/shell/input.h"
#include "control/texts.h"
#include "control/windows/bar.h"
#include "control/windows/full_screen.h"
#include "control/windows/joystick.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"
#include "control/windows/windows_side.h"
#include "control/windows/zoom.h"

namespace korvane {
namespace {

// A thread's queue holds 10,000 posted messages. Were it filled while the host is busy, the message that schedules a
// reconnection would be lost, and the host's own too.
constexpr int kMaxWaitingFrameNews = 100;

} // namespace

// OLEMISC_SETCLIENTSITEFIRST asks the container to call SetClientSite before it loads the
// properties, so that ReadPageAddress has run by the time the property bag or stream is read.
const com::ControlClass CKorvaneCtrl::kClass{
    .clsid = CLSID_KorvaneCtrl,
    .dualInterface = IID_IKorvaneCtrl,
    .eventInterface = DIID__IKorvaneCtrlEvents,
    .typeLibrary = LIBID_KORVANEDECODERLib,
    .description = L"KorvaneCtrl Class",
    .progId = L"KorvaneDecoder.KorvaneCtrl",
    .windowClass = L"KorvaneCtrl",
    .toolboxBitmap = IDB_TOOLBOX,
    .miscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
                  OLEMISC_SETCLIENTSITEFIRST,
    .create = Create<CKorvaneCtrl>,
};

// Holds the state of the features by value in one allocation. Members are built in the order below
// and destroyed in reverse, so windowsSide and featureSide, which come last, are gone before any
// state above them is.
struct CKorvaneCtrl::Features {
    explicit Features(CKorvaneCtrl& ctrl) : maskEditor(ctrl), motionEditor(ctrl), windowsSide(ctrl), featureSide(ctrl)
    {}

    AviState avi;
    BackgroundState background;
    BarState bar;
    CommandState commands;
    ConnectionState connection;
    DisplayState display;
    EngineState engine;
    FamilyState family;
    FrameState frames;
    FullScreenState fullScreen;
    HttpRequestState http;
    InputState input;
    JoystickState joystick;
    MaskEditorState maskEditor;
    MediaStoreState mediaStore;
    MotionEditorState motionEditor;
    Mp4State mp4;
    NotificationState notifications;
    OverlayState overlay;
    PlaybackState playback;
    PollingState polling;
    ProxyState proxy;
    CRegistrySettings registry;
    ServerState server;
    ServerConfigState serverConfig;
    SnapshotState snapshots;
    TalkState talk;
    TextState texts;
    WarningState warnings;
    ZoomState zoom;

    WindowsSide windowsSide;
    FeatureSide featureSide;
};

// features_ has to be initialized before the references, because each of them binds to a member of
// the object it points to. While Features is being built the references are not bound yet, so the
// constructors that receive the control there must not reach state through them.
CKorvaneCtrl::CKorvaneCtrl(IUnknown* outer)
    : DualControl(kClass, outer),
      features_(new Features{*this}),
      avi(features_->avi),
      background(features_->background),
      bar(features_->bar),
      commands(features_->commands),
      connection(features_->connection),
      display(features_->display),
      engine(features_->engine),
      family(features_->family),
      frames(features_->frames),
      fullScreen(features_->fullScreen),
      http(features_->http),
      input(features_->input),
      joystick(features_->joystick),
      maskEditor(features_->maskEditor),
      mediaStore(features_->mediaStore),
      motionEditor(features_->motionEditor),
      mp4(features_->mp4),
      notifications(features_->notifications),
      overlay(features_->overlay),
      playback(features_->playback),
      polling(features_->polling),
      proxy(features_->proxy),
      registry(features_->registry),
      server(features_->server),
      serverConfig(features_->serverConfig),
      snapshots(features_->snapshots),
      talk(features_->talk),
      texts(features_->texts),
      warnings(features_->warnings),
      zoom(features_->zoom),
      windowsFace(features_->windowsSide),
      featureFace(features_->featureSide)
{
    FillUrlTable(*this);
    AvSync_RegisterAll();
    // A module that cannot be registered says so when it is asked for.
    IgnoreResult(StreamMgr_RegisterModules());
    InitTalk();
    InitMediaStore(*this);
    InitSnapshots(snapshots);
}

// The window is gone by now, and with it the connection and the channel. What is left are the workers that also run
// without a window; all of them end before anything that they use is freed.
void CKorvaneCtrl::FinalRelease()
{
    closing = true;
    ReleaseDrawWindow(*this);
    StopPolling(polling);
    ShutDownSnapshots(snapshots);
    ShutDownTalk(talk);
    ShutDownMediaStore(*this);
    ShutDownHttpRequests(*this);
}

// Defined in this source because Features is a complete type only here.
CKorvaneCtrl::~CKorvaneCtrl()
{
    OutputDebugStringA("End of Destructor\n");
}

bool CKorvaneCtrl::PostCtrlMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    const HWND window = ControlWindow();
    if (!window)
        return false;
    if (!IsFrameNews(message))
        return PostMessageW(window, message, wParam, lParam);
    // The message is counted before the limit is tested, and a refusal takes the count back. With
    // 100 waiting, the next one makes 101, is not posted and leaves 100 again. A failed
    // PostMessageW takes the same way out, or the count would creep up until no frame news got
    // through.
    if (++waitingFrameNews_ <= kMaxWaitingFrameNews && PostMessageW(window, message, wParam, lParam))
        return true;
    --waitingFrameNews_;
    return false;
}

// Starting a timer that already runs replaces it and begins the wait anew, which the wheel
// handling relies on. With no callback given, the tick arrives as WM_TIMER in the window's own
// message handling.
void CKorvaneCtrl::StartTimer(TimerId timer, UINT milliseconds) const
{
    if (const HWND window = ControlWindow())
        SetTimer(window, static_cast<UINT_PTR>(timer), milliseconds, nullptr);
}

void CKorvaneCtrl::StopTimer(TimerId timer) const
{
    if (const HWND window = ControlWindow())
        KillTimer(window, static_cast<UINT_PTR>(timer));
}

STDMETHODIMP CKorvaneCtrl::SetClientSite(IOleClientSite* site)
{
    // The result of Run is dropped, so the base class gets the site even if reading the page
    // address fails.
    Run([&] { ReadPageAddress(*this, site); });
    return DualControl::SetClientSite(site);
}

STDMETHODIMP CKorvaneCtrl::hiddenFunction(LONG, LONG, LONG, LONG, LONG, LONG)
{
    return S_OK;
}

// Tells whether the process runs below medium integrity. The level is the last sub-authority of
// the label's SID: a low process has 0x1000, which is below 0x2000 and gives true, while a medium
// one gives false. If the token cannot be opened or queried, the answer is false.
bool IsRestrictedProcess()
{
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    // TokenIntegrityLevel returns the label and, behind it, the SID that its pointer refers to, so
    // the buffer needs room for both.
    struct {
        TOKEN_MANDATORY_LABEL label;
        BYTE sid[SECURITY_MAX_SID_SIZE];
    } level{};
    DWORD size = 0;
    const bool known = GetTokenInformation(token.get(), TokenIntegrityLevel, &level, sizeof level, &size);
    const PSID sid = level.label.Label.Sid;
    // The SID may only be followed once the query has succeeded; until then the pointer is null
    // from the zeroed buffer.
    return known && *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1) < SECURITY_MANDATORY_MEDIUM_RID;
}

} // namespace korvane
