// The server's family, set by the host or detected, and the CGI paths that go with it.
#pragma once

#include "control/korvane_ctrl.h"

#include <array>

namespace korvane {

enum class Family { K2, K3, K456, K7, K7DualStream };

// The pages of a server. Each has a property that overrides the family's path.
enum class Page {
    Video,
    DigitalIn,
    DigitalOut,
    Ptz,
    Uart,
    Preset,
    Recall,
    GetMotion,
    SetMotion,
    GetMask,
    SetMask,
    Jpeg
};
inline constexpr size_t kPageCount = 12;

struct PageTable : std::array<SharedText, kPageCount> {
    SharedText& operator[](Page page) { return data()[static_cast<size_t>(page)]; }
};

struct FamilyState {
    std::atomic<EServerModelType> modelType{esrv456KServer};
    std::atomic<EServerModelType> effectiveType{esrv456KServer}; // whose protocol is spoken: never dual stream
    std::atomic<bool> autoModelType{false};
    std::atomic<bool> namePassOption{false};
    SharedText detectedModel;

    PageTable defaultUrls;
    PageTable hostUrls; // the video's is ServerState::url
};

// By ServerModelType, and by EffectiveModelType.
bool IsServerFamily(const CKorvaneCtrl& ctrl, Family family);
bool IsEffectiveFamily(const CKorvaneCtrl& ctrl, Family family);

// The host's URL for a page when it gave one, else the family's path. Empty when the family has no such page.
std::wstring GetEffectiveUrl(const CKorvaneCtrl& ctrl, Page page);

// Whether PtzURL and RecallURL name the pages of electronic pan and tilt.
bool PtzUrlIsEPtz(const CKorvaneCtrl& ctrl);
bool RecallUrlIsERecall(const CKorvaneCtrl& ctrl);

// A change of family makes ControlPort stale, and in design mode the host's URLs, unless they come along with it.
enum class GivenValues { Reset, Keep };
void SetServerModelType(CKorvaneCtrl& ctrl, EServerModelType type, GivenValues given);

void FillUrlTable(CKorvaneCtrl& ctrl);

// On a thread of the stream manager. `flags` are its kDetected* bits.
void OnServerModelDetected(CKorvaneCtrl& ctrl, std::string_view model, uint32_t flags);

MessageHandler OnFamilyMessage;

} // namespace korvane
