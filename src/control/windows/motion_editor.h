// The motion-window editor as the rest of the control sees it. Window thread only, unless a function says otherwise.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct MotionEditorState {
    std::atomic<bool> editMode{false};
};

// Any thread.
bool IsMotionEditMode(const CKorvaneCtrl& ctrl);

// The destruction may come without a creation.
void CreateMotionEditPanel(CKorvaneCtrl& ctrl);
void DestroyMotionEditor(CKorvaneCtrl& ctrl);
void ApplyMotionEditTexts(CKorvaneCtrl& ctrl);
// In its edit mode: places the panel and the video window, narrows `client` to the latter and returns true.
bool LayoutMotionEditor(CKorvaneCtrl& ctrl, SIZE& client);
// After the video area or the reference size has changed.
void PlaceMotionWindows(CKorvaneCtrl& ctrl);
void ShowMotionPanel(CKorvaneCtrl& ctrl);
void RefreshMotionTrackbars(CKorvaneCtrl& ctrl);
// True when there is any.
bool RepaintMotionWindows(CKorvaneCtrl& ctrl);

void ReadMotionWindows(CKorvaneCtrl& ctrl);
// When an attempt to connect begins, and when it has succeeded.
void ClearMotionWindows(CKorvaneCtrl& ctrl);
void RequestMotionReload(CKorvaneCtrl& ctrl);

// The three windows' levels and alert flags for every picture, on the render thread.
void HandleMotionAlertData(CKorvaneCtrl& ctrl, const uint32_t* levels, const uint32_t* alerts);

MessageHandler OnMotionEditorMessage;

} // namespace korvane
