// The privacy-mask editor as the rest of the control sees it. Each function has its twin in motion_editor.h.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct MaskEditorState {
    SharedText darwinExtraPath;
    std::atomic<bool> flip{false};
    std::atomic<bool> mirror{false};
};

bool IsMaskEditMode(const CKorvaneCtrl& ctrl);

void CreateMaskEditPanel(CKorvaneCtrl& ctrl);
void DestroyMaskEditor(CKorvaneCtrl& ctrl);
void ApplyMaskEditTexts(CKorvaneCtrl& ctrl);
bool LayoutMaskEditor(CKorvaneCtrl& ctrl, SIZE& client);
void PlaceMaskWindows(CKorvaneCtrl& ctrl);
void ShowMaskPanel(CKorvaneCtrl& ctrl);
bool RepaintMaskWindows(CKorvaneCtrl& ctrl);

void ReadMasks(CKorvaneCtrl& ctrl);
void ClearMasks(CKorvaneCtrl& ctrl);
void RequestMaskReload(CKorvaneCtrl& ctrl);

MessageHandler OnMaskEditorMessage;

} // namespace korvane
