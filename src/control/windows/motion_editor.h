// The motion-window editor's place in the control. Window thread only, unless a function says otherwise.
#pragma once

#include "control/korvane_ctrl.h"

#include <span>

namespace korvane {

class RegionEditor;

struct MotionEditorState {
    explicit MotionEditorState(CKorvaneCtrl& ctrl);
    ~MotionEditorState();

    const std::unique_ptr<RegionEditor> editor;
    std::atomic<bool> editMode{false};
};

// Any thread.
bool IsMotionEditMode(const CKorvaneCtrl& ctrl);

// When a connection has been made.
void RequestMotionReload(CKorvaneCtrl& ctrl);
void RefreshMotionTrackbars(CKorvaneCtrl& ctrl);

// The three windows' levels and alert flags for every picture, on the render thread.
void HandleMotionAlertData(CKorvaneCtrl& ctrl, std::span<const uint32_t, 3> levels, std::span<const bool, 3> alerts);

MessageHandler OnMotionEditorMessage;

} // namespace korvane
