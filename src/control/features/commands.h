// Camera, preset, input/output and serial commands: CGI queries on the family's pages. Window thread only.
#pragma once

#include "control/display.h"
#include "control/family.h"
#include "control/http_requests.h"

#include <array>
#include <optional>

namespace korvane {

struct CommandState {
    // A 3K server deletes presets by their place in its list. The first entry names preset 1.
    std::array<std::string, 20> presetNames3K;
};

// What the commands need of the control: the pages and the server they address, where the picture lies for a click,
// the requests that carry them, and the host's event for requests of electronic pan and tilt. The members of
// IKorvaneCtrl, the shell and the windows build one around the control; it is one reference, passed by value.
class CommandReach {
public:
    explicit CommandReach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    std::string PageUrl(Page page) const;
    LONG Camera() const;
    LONG ViewStream() const;
    bool IsServerFamily(Family family) const;
    bool IsEffectiveFamily(Family family) const;
    bool IsFourChannelServer() const;
    bool PtzUrlIsEPtz() const;
    bool RecallUrlIsERecall() const;
    // A 3K pan and tilt model keeps its presets on another page.
    void SetPresetPage(const wchar_t* page) const;

    // Where the picture lies, for a click on it.
    int BorderWidth() const;
    int CaptionHeight() const;
    SIZE VideoArea() const;
    SIZE PictureSize() const;
    SIZE ReferenceSize() const;
    bool Stretch() const;
    std::optional<RECT> FullScreenPicture() const;
    PictureRects PictureRectsFor(SIZE picture) const;

    // As HttpRequestDispatch, HttpRequestAsync and HttpRequestSync.
    int Dispatch(std::string_view request) const;
    int Async(std::string_view request, HttpCompletion completion = HttpCompletion::Silent) const;
    int Sync(std::string_view request, const HttpRequestOptions& options) const;
    void FireEPtzSend(com::Bstr& request) const;

private:
    CKorvaneCtrl& ctrl_;
};

// Whether a command that does not wait for its answer waits until it has gone out.
enum class Confirmation { AwaitSent, None };
// As IKorvaneCtrl's methods of the same names, which wait.
LONG SendCameraCommand(CommandReach reach, BSTR command, Confirmation confirmation);
LONG SendCameraCommandMap(CommandReach reach, POINT point, Confirmation confirmation);

void SendWheelZoom(CommandReach reach, int wheelDelta);
// For the joystick, which has passed the name through StrUtil_UrlEncode.
void RecallPresetByName(CommandReach reach, std::string_view encodedName, LONG video, LONG stream);
// Sends an assignment such as "do0=1" without waiting. Returns 0, or -1 when it was not started.
int SendDigitalOutQuery(CommandReach reach, std::string_view query, HttpCompletion completion);

// "cam=1", or what stands for it on a dual-stream server.
std::string CameraSelector(CommandReach reach);
// Tells the host of a request that was sent, if PtzURL names the page of electronic pan and tilt.
void FireEPtzSend(CommandReach reach, std::string_view request);

} // namespace korvane
