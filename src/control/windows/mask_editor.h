// The privacy-mask editor's place in the control. Window thread only, unless a function says otherwise.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

class RegionEditor;

struct MaskEditorState {
    explicit MaskEditorState(CKorvaneCtrl& ctrl);
    ~MaskEditorState();

    const std::unique_ptr<RegionEditor> editor;
    SharedText darwinExtraPath;
    std::atomic<bool> flip{false};
    std::atomic<bool> mirror{false};
};

// Any thread.
bool IsMaskEditMode(const CKorvaneCtrl& ctrl);

// When a connection has been made.
void RequestMaskReload(CKorvaneCtrl& ctrl);

MessageHandler OnMaskEditorMessage;

} // namespace korvane
