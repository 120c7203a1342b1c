// The three dialogs in which a user chooses a controller and gives its buttons their actions.
#include "control/windows/joystick_dialogs.h"

#include "control/registry_settings.h"
#include "control/texts.h"
#include "control/windows/joystick_session.h"
#include "control/windows/shell_library.h"
#include "control/windows/system_file.h"

#include <commctrl.h>

#include <vector>

namespace korvane {
namespace {

constexpr int kNoAction = -1;

// The common base routes dialog messages to OnOpen and OnCommand and wraps the control calls. The
// dialogs share the session and, through map_, one button map, so what one dialog changes the next
// one reads at once.
class JoystickDialog : public com::Dialog {
public:
    explicit JoystickDialog(JoystickSession& session) : session_(session), map_(session.ctrl.registry.joystickMap) {}

protected:
    virtual void OnOpen() = 0;
    virtual void OnCommand(int id, WORD notification) = 0;

    com::Handled OnMessage(const com::Message& message) override
    {
        if (message.id == WM_INITDIALOG) {
            OnOpen();
            // TRUE lets Windows put the focus on the first control.
            return TRUE;
        }
        if (message.id != WM_COMMAND)
            return com::kUnhandled;
        OnCommand(LOWORD(message.wParam), HIWORD(message.wParam));
        return 0;
    }

    std::wstring Translated(Text text) const { return GetLangText(session_.ctrl, text); }
    void SetText(int id, const std::wstring& text) const { SetWindowTextW(Item(id), text.c_str()); }
    void SetTexts(Text title, std::initializer_list<std::pair<int, Text>> items) const
    {
        SetWindowTextW(Handle(), Translated(title).c_str());
        for (const auto& [id, text] : items)
            SetText(id, Translated(text));
    }
    void Enable(int id, bool enabled) const
    {
        // The keyboard would be dead with the focus on a disabled button.
        if (!enabled && GetFocus() == Item(id))
            SendMessageW(Handle(), WM_NEXTDLGCTL, 0, FALSE);
        EnableWindow(Item(id), enabled);
    }
    // For messages whose lParam is 0; the result is the control's own answer, such as a row number
    // or -1 for no selection.
    int Ask(int id, UINT message, WPARAM wParam = 0) const { return SendMessageW(Item(id), message, wParam, 0); }
    void AddRow(int id, UINT message, const std::wstring& text) const
    {
        SendMessageW(Item(id), message, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // The map has letters for 35 buttons only, so further ones on a large controller are not
    // offered.
    int ButtonCount() const { return std::min<int>(session_.reader.ButtonCount(), kMostAssignableButtons); }
    std::wstring ButtonName(int button) const { return Translated(Text::Button) + std::to_wstring(button); }
    // Empty for a button that is free.
    std::wstring ActionNameOf(int button) const
    {
        return session_.GetActionName(ActionOfButton(map_, button).value_or(kNoAction));
    }

    JoystickSession& session_;
    // Refers to the registry settings' own string, not a copy. An edit therefore takes effect
    // before it is saved, and cancelling has to put the old text back.
    std::wstring& map_;
};

// Lets the user pick the button for one action. It writes to the map only on OK and ends with TRUE
// then, which tells the caller to refresh its lists.
class AssignButtonDialog final : public JoystickDialog {
public:
    // `pressed` is the button that opened the dialog, or 0.
    AssignButtonDialog(JoystickSession& session, int action, int pressed)
        : JoystickDialog(session), action_(action), pressed_(pressed)
    {}

private:
    void OnOpen() override
    {
        SetTexts(
            Text::AssignButton,
            {{IDC_ASSIGN_PROMPT, Text::SelectButton}, {IDC_ASSIGN_OK, Text::Ok}, {IDC_ASSIGN_CANCEL, Text::Cancel}});
        SetText(IDC_ASSIGN_GROUP, session_.GetActionName(action_));
        // Row 0 stands for no button, which makes each later row's number equal to its button
        // number. ShowNote and the OK branch rely on that.
        AddRow(IDC_ASSIGN_CHOICE, CB_ADDSTRING, Translated(Text::Cancel));
        for (int button = 1; button <= ButtonCount(); ++button)
            AddRow(IDC_ASSIGN_CHOICE, CB_ADDSTRING, ButtonName(button));
        const int button = pressed_ ? pressed_ : ButtonOfAction(map_, action_);
        // The map may name a button that this controller lacks; the choice then falls back to row
        // 0.
        Ask(IDC_ASSIGN_CHOICE, CB_SETCURSEL, button <= ButtonCount() ? button : 0);
        if (pressed_)
            ShowNote();
    }

    void ShowNote() const
    {
        // Row 0 belongs to no action, so its name is empty and the note is cleared. The note also
        // appears when the button already belongs to the action being edited.
        const std::wstring taken = ActionNameOf(Ask(IDC_ASSIGN_CHOICE, CB_GETCURSEL));
        SetText(IDC_ASSIGN_NOTE,
                taken.empty() ? taken : FormatLangText(session_.ctrl, Text::ButtonAlreadyAssigned, taken));
    }

    void OnCommand(int id, WORD notification) override
    {
        if (id == IDC_ASSIGN_CHOICE && notification == CBN_SELCHANGE) {
            ShowNote();
        } else if (id == IDC_ASSIGN_OK) {
            // The row goes in as the button number: row 3 gives the action button 3 and takes it
            // from any other action, while row 0 leaves the action without a button.
            AssignButton(map_, action_, Ask(IDC_ASSIGN_CHOICE, CB_GETCURSEL));
            End(TRUE);
        } else if (id == IDC_ASSIGN_CANCEL || id == IDCANCEL) {
            End(FALSE);
        }
    }

    const int action_;
    const int pressed_;
};

// Shows the actions as a tree and the buttons as a list, and edits the map through
// AssignButtonDialog. A choice can start from the Assign button, a double click in the tree or a
// press on the controller; all three end in Assign. Edits stay in the shared map until Save stores
// them or Cancel undoes them.
class ButtonsConfigDialog final : public JoystickDialog {
public:
    using JoystickDialog::JoystickDialog;

private:
    void OnOpen() override
    {
        SetTexts(Text::ButtonsConfiguration, {{IDC_BUTTONS_GROUP, Text::AssignActions},
                                              {IDC_BUTTONS_ASSIGN, Text::Assign},
                                              {IDC_BUTTONS_CLEAR, Text::ClearSelected},
                                              {IDC_BUTTONS_OK, Text::Ok},
                                              {IDC_BUTTONS_CANCEL, Text::Cancel},
                                              {IDC_BUTTONS_APPLY, Text::Apply}});
        SetText(IDC_BUTTONS_ACTION_HEADING, L' ' + Translated(Text::Actions));
        SetText(IDC_BUTTONS_BUTTON_HEADING, L' ' + Translated(Text::Button));
        SetText(IDC_BUTTONS_ASSIGNED_HEADING, L' ' + Translated(Text::AssignedActions));
        session_.RestartReader(Handle());
        // The session can now hand a controller button to this dialog. The function holds a
        // pointer to the dialog, so it has to be removed before the dialog is gone; WM_DESTROY
        // does that.
        session_.assigner = [this](int button) {
            if (button <= ButtonCount())
                Assign(button);
        };
        // The tree comes first, since ShowAssignments goes through the items collected here.
        FillActionTree();
        ShowAssignments();
    }

    // The text is taken by value because the item structure wants a writable buffer. The action id
    // travels as the item's lParam and comes back when the item is selected.
    HTREEITEM AddTreeItem(HTREEITEM parent, std::wstring text, int action) const
    {
        TVINSERTSTRUCTW insertion{.hParent = parent, .hInsertAfter = TVI_LAST};
        insertion.item = {.mask = TVIF_TEXT | TVIF_PARAM, .pszText = text.data(), .lParam = action};
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(Item(IDC_BUTTONS_TREE), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insertion)));
    }

    void FillActionTree()
    {
        // Items are added in order of their ids, so items_[i] is the item of action i. The two
        // headings below stay out of items_, or every later index would be off.
        for (int action = 0; action < kFixedActionCount; ++action)
            items_.push_back(AddTreeItem(TVI_ROOT, session_.GetActionName(action), action));
        const HTREEITEM presets = AddTreeItem(TVI_ROOT, Translated(Text::Preset), kNoAction);
        const HTREEITEM electronic = AddTreeItem(TVI_ROOT, Translated(Text::EPreset), kNoAction);
        // Ids run without gaps from 12, so the first one that Find does not know ends the loop.
        for (int action = kFixedActionCount; const auto preset = session_.presets.Find(action); ++action)
            items_.push_back(
                AddTreeItem(preset->stream ? electronic : presets, session_.GetActionName(action), action));
    }

    void ShowAssignments() const
    {
        // The list is built anew after each change; button n lands in row n - 1.
        Ask(IDC_BUTTONS_LIST, LB_RESETCONTENT);
        for (int button = 1; button <= ButtonCount(); ++button) {
            const std::wstring gap(button < 10 ? 10 : 8, L' '); // a digit is as wide as two spaces
            AddRow(IDC_BUTTONS_LIST, LB_ADDSTRING, ButtonName(button) + gap + ActionNameOf(button));
        }
        for (size_t action = 0; action < items_.size(); ++action) {
            // An action is bold even if its button is one that this controller does not have. The
            // state mask limits the change to the bold bit, so selection and expansion stay as
            // they are.
            const UINT state = ButtonOfAction(map_, action) ? TVIS_BOLD : 0;
            TVITEMW item{.mask = TVIF_STATE, .hItem = items_[action], .state = state, .stateMask = TVIS_BOLD};
            SendMessageW(Item(IDC_BUTTONS_TREE), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        // Emptying the list lost its selection, so it is set again.
        SelectButtonOfAction();
    }

    void SelectButtonOfAction() const
    {
        const int button = ButtonOfAction(map_, action_);
        // Button 4 selects row 3. Without a button the row is -1, which removes the selection, as
        // it does for a button beyond the list.
        Ask(IDC_BUTTONS_LIST, LB_SETCURSEL, button <= ButtonCount() ? button - 1 : -1);
        // Depends on the map and not on the list, so an assignment to a button this controller
        // lacks can still be cleared.
        Enable(IDC_BUTTONS_CLEAR, button != 0);
    }

    void OnMapChanged() const
    {
        Enable(IDC_BUTTONS_APPLY, true);
        ShowAssignments();
    }

    void Assign(int pressed)
    {
        // The modal dialog below keeps handling messages, so another press can arrive while it is
        // open; the flag makes that one do nothing. The action is tested first, so that a call
        // without an action does not leave the flag set.
        if (action_ == kNoAction || std::exchange(assigning_, true))
            return;
        if (AssignButtonDialog{session_, action_, pressed}.RunModal(IDD_JOYSTICK_ASSIGN, Handle()) == TRUE)
            OnMapChanged();
        assigning_ = false;
    }

    void Save()
    {
        session_.ctrl.registry.SaveJoystickMap();
        // From now on Cancel returns to this state and no longer to the one at opening.
        appliedMap_ = map_;
    }

    void OnCommand(int id, WORD) override
    {
        switch (id) {
        // 0 means that no controller button was pressed, so the dialog starts from the action's
        // present button.
        case IDC_BUTTONS_ASSIGN: return Assign(0);
        case IDC_BUTTONS_CLEAR: AssignButton(map_, action_, 0); return OnMapChanged();
        case IDC_BUTTONS_APPLY: Save(); return Enable(IDC_BUTTONS_APPLY, false);
        case IDC_BUTTONS_OK: Save(); return End(TRUE);
        case IDC_BUTTONS_CANCEL:
        // Edits went straight into the shared map, so the last saved text is copied back.
        case IDCANCEL: map_ = appliedMap_; return End(FALSE);
        }
    }

    com::Handled OnMessage(const com::Message& message) override
    {
        // Only the session's callback is dropped here; the message still goes on to the base
        // class.
        if (message.id == WM_DESTROY)
            session_.assigner = nullptr;
        if (message.id != WM_NOTIFY || message.wParam != IDC_BUTTONS_TREE)
            return JoystickDialog::OnMessage(message);
        const auto& news = *reinterpret_cast<const NMTREEVIEWW*>(message.lParam);
        if (news.hdr.code == TVN_SELCHANGEDW) {
            // A heading carries kNoAction, as does an empty selection. The Assign button is
            // enabled for them too, but Assign returns at once.
            action_ = news.itemNew.hItem ? news.itemNew.lParam : kNoAction;
            Enable(IDC_BUTTONS_ASSIGN, true);
            SelectButtonOfAction();
        } else if (news.hdr.code == NM_DBLCLK) {
            // Not from inside the tree's own handling of the click.
            PostMessageW(Handle(), WM_COMMAND, IDC_BUTTONS_ASSIGN, 0);
        }
        return 0;
    }

    std::vector<HTREEITEM> items_; // by action
    // Copied when the dialog is constructed, before any edit; the base class has bound map_ by
    // then.
    std::wstring appliedMap_ = map_;
    int action_ = kNoAction;
    bool assigning_ = false;
};

// The entry dialog: it picks the controller and leads to the button configuration. A newly chosen
// controller takes effect only with Apply or OK.
class JoystickSettingsDialog final : public JoystickDialog {
public:
    using JoystickDialog::JoystickDialog;

private:
    void OnOpen() override
    {
        SetTexts(Text::JoystickSettings, {{IDC_SETTINGS_GROUP, Text::JoystickSettings},
                                          {IDC_SETTINGS_LABEL, Text::SelectedJoystick},
                                          {IDC_SETTINGS_CALIBRATE, Text::Calibrate},
                                          {IDC_SETTINGS_BUTTONS, Text::ConfigureButtons},
                                          {IDC_SETTINGS_OK, Text::Ok},
                                          {IDC_SETTINGS_CANCEL, Text::Cancel},
                                          {IDC_SETTINGS_APPLY, Text::Apply}});
        const CJoystick& reader = session_.reader;
        for (size_t device = 0; device < reader.DeviceCount(); ++device) {
            const std::wstring name = reader.DeviceName(device);
            // A controller without a name still gets a row, because Apply uses the row number as
            // the device index.
            AddRow(IDC_SETTINGS_DEVICES, CB_ADDSTRING, name.empty() ? L"  " : name);
        }
        Ask(IDC_SETTINGS_DEVICES, CB_SETCURSEL, reader.Selected());
        Enable(IDC_SETTINGS_BUTTONS, reader.DeviceCount() > 0);
    }

    void Apply() const
    {
        // With no controllers there is no selection, and the reader is left alone.
        if (const int device = Ask(IDC_SETTINGS_DEVICES, CB_GETCURSEL); device != CB_ERR)
            session_.reader.Select(device);
        Enable(IDC_SETTINGS_APPLY, false);
    }

    void ConfigureButtons() const
    {
        // The names must be there before the next dialog opens, because it builds its tree from
        // them only once.
        if (session_.presetsOutdated)
            session_.LoadPresetNames();
        ButtonsConfigDialog{session_}.RunModal(IDD_JOYSTICK_BUTTONS, Handle());
        // The dialog had restarted the reader with its own window, which no longer exists.
        session_.RestartReader();
    }

    void OnCommand(int id, WORD notification) override
    {
        switch (id) {
        case IDC_SETTINGS_DEVICES:
            // The combo box reports other events too, such as opening its list; only a new
            // selection is worth applying.
            if (notification == CBN_SELCHANGE)
                Enable(IDC_SETTINGS_APPLY, true);
            return;
        case IDC_SETTINGS_CALIBRATE:
            // Calibration is left to Windows' own game controller panel, Joy.cpl.
            ShellOpen(Handle(), SystemFile(L"rundll32.exe").c_str(), L"shell32.dll, Control_RunDLL Joy.cpl, 0",
                      SystemFile(L"").c_str(), SW_SHOW);
            return;
        case IDC_SETTINGS_BUTTONS: return ConfigureButtons();
        case IDC_SETTINGS_APPLY: return Apply();
        // Cancel after Apply does not bring back the earlier controller, since Apply has already
        // selected it.
        case IDC_SETTINGS_OK: Apply(); return End(TRUE);
        case IDC_SETTINGS_CANCEL:
        case IDCANCEL: return End(FALSE);
        }
    }
};

} // namespace

void RunJoystickDialogs(JoystickSession& session)
{
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_TREEVIEW_CLASSES};
    // Registers the tree view class, without which the button dialog's template could not create
    // its tree.
    InitCommonControlsEx(&classes);
    session.RestartReader(); // for a controller that was plugged in meanwhile
    JoystickSettingsDialog{session}.RunModal(IDD_JOYSTICK_SETTINGS, session.ctrl.ControlWindow());
    session.RestartReader();
}

} // namespace korvane
