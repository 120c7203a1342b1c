// Camera, preset, input/output and serial commands: CGI queries on the family's pages. Window thread only.
#pragma once

#include "control/http_requests.h"

#include <array>

namespace korvane {

struct CommandState {
    // A 3K server deletes presets by their place in its list. The first entry names preset 1.
    std::array<std::string, 20> presetNames3K;
};

// Whether a command that does not wait for its answer waits until it has gone out.
enum class Confirmation { AwaitSent, None };
// As IKorvaneCtrl's methods of the same names, which wait.
LONG SendCameraCommand(CKorvaneCtrl& ctrl, BSTR command, Confirmation confirmation);
LONG SendCameraCommandMap(CKorvaneCtrl& ctrl, POINT point, Confirmation confirmation);

void SendWheelZoom(CKorvaneCtrl& ctrl, int wheelDelta);
// For the joystick, which has passed the name through StrUtil_UrlEncode.
void RecallPresetByName(CKorvaneCtrl& ctrl, std::string_view encodedName, LONG video, LONG stream);
// Sends an assignment such as "do0=1" without waiting. Returns 0, or -1 when it was not started.
int SendDigitalOutQuery(CKorvaneCtrl& ctrl, std::string_view query, HttpCompletion completion);

// "cam=1", or what stands for it on a dual-stream server.
std::string CameraSelector(const CKorvaneCtrl& ctrl);
// Tells the host of a request that was sent, if PtzURL names the page of electronic pan and tilt.
void FireEPtzSend(CKorvaneCtrl& ctrl, std::string_view request);

} // namespace korvane
