#include "control/windows/region_editor.h"

#include "control/connection.h"
#include "control/display.h"
#include "control/features/engine.h"
#include "control/features/warnings.h"
#include "control/http_requests.h"
#include "control/server.h"
#include "control/texts.h"

namespace korvane {
namespace {

// Whatever IgnoreBorder and IgnoreCaption say.
constexpr Point kPictureOrigin{kBorderWidth, kCaptionHeight + kBorderWidth};
constexpr int kPanelGap = 2;

// Far more than a sound reply needs, so that one bloated value does not cost the regions behind it.
constexpr size_t kLongestReply = 64 * 1024;
constexpr size_t kLongestConfirmation = 1024;
constexpr int kUnknownReply = -9;

constexpr RegionRect kFirstNewRegion{32, 32, 96, 80};
constexpr int kNewRegionStep = 10;

Rect InControl(const RegionRect& rect)
{
    return Rect::At(rect.x + kPictureOrigin.x, rect.y + kPictureOrigin.y, {rect.width, rect.height});
}

RegionRect InPicture(const Rect& rect)
{
    return {rect.left - kPictureOrigin.x, rect.top - kPictureOrigin.y, rect.Width(), rect.Height()};
}

Rect PictureArea(const RegionView& view)
{
    return InControl({0, 0, view.display.width, view.display.height});
}

RoundingMode GetCoordRoundingMode(const CKorvaneCtrl& ctrl)
{
    auto mode = AvSyncRenderMode::GdiDrawDib;
    if (!ctrl.engine.channel || Failed(AvSync_GetRenderMode(ctrl.engine.channel.get(), &mode)))
        return RoundingMode::DrawDib;
    if (mode == AvSyncRenderMode::DirectDraw)
        return RoundingMode::DirectDraw;
    return mode == AvSyncRenderMode::GdiStretchBlt ? RoundingMode::StretchBlt : RoundingMode::DrawDib;
}

} // namespace

RegionView RegionEditor::View() const
{
    const SIZE reference = ctrl_.display.referenceSize;
    const SIZE display = ctrl_.display.videoArea;
    return {{reference.cx, reference.cy}, {display.cx, display.cy}, GetCoordRoundingMode(ctrl_)};
}

void RegionEditor::Create()
{
    Panel().Create(ctrl_.ControlWindow());
    view_ = View();
}

void RegionEditor::Destroy()
{
    Clear();
    Panel().Destroy();
}

void RegionEditor::ApplyTexts()
{
    Panel().ApplyTexts(ctrl_);
}

bool RegionEditor::Layout(SIZE& client)
{
    if (!IsActive())
        return false;
    // The video window makes up for the margins that the renderer leaves out.
    const int border = kBorderWidth - GetBorderWidth(ctrl_);
    const int caption = kCaptionHeight - GetCaptionHeight(ctrl_);
    client.cx = Panel().Layout(client, caption) - kPanelGap;
    MoveWindow(ctrl_.display.videoWindow, border, border + caption, std::max<int>(client.cx - 2 * border, 0),
               std::max<int>(client.cy - 2 * border - caption, 0), TRUE);
    return true;
}

void RegionEditor::ShowPanel()
{
    Show(Panel().Handle(), IsActive());
}

bool RegionEditor::RepaintWindows()
{
    for (const Slot& slot : slots_)
        com::Invalidate(slot.window.Handle());
    return FirstSlot(true).has_value();
}

void RegionEditor::PlaceWindows()
{
    const RegionView view = View();
    view_.mode = view.mode;
    if (view == view_)
        return;
    const bool adoptAgain = view.reference != view_.reference || view_.Empty();
    view_ = view;
    for (Slot& slot : slots_) {
        if (!slot.region)
            continue;
        if (adoptAgain && slot.asRead) {
            Adopt(slot);
        } else {
            PlaceWindow(slot);
            slot.rescaled = true;
        }
    }
    ShowSelectedRect();
}

void RegionEditor::PlaceWindow(Slot& slot)
{
    slot.window.SetBounds(PictureArea(view_));
    slot.window.SetInnerRect(InControl(ReferenceToDisplay(LimitedTo(slot.region->rect, view_.reference), view_)));
    Show(slot.window.Handle(), !view_.Empty());
}

void RegionEditor::Adopt(Slot& slot)
{
    slot.region->rect = LimitedTo(*slot.asRead, view_.reference);
    slot.rescaled = false;
    PlaceWindow(slot);
    AlignToGrid(slot);
}

void RegionEditor::AlignToGrid(Slot& slot)
{
    if (kind_ != RegionKind::Mask || slot.rescaled || view_.Empty())
        return;
    const Rect before = slot.window.GetInnerRect();
    slot.window.AlignToGrid();
    const Rect aligned = slot.window.GetInnerRect().Within(PictureArea(view_));
    // A mask smaller than half a cell must not vanish.
    slot.window.SetInnerRect(aligned.Empty() ? before : aligned);
    if (slot.window.GetInnerRect() != before)
        TakeRectFromWindow(slot);
}

void RegionEditor::TakeRectFromWindow(Slot& slot)
{
    view_.mode = GetCoordRoundingMode(ctrl_);
    slot.region->rect = DisplayToReference(InPicture(slot.window.GetInnerRect()), view_);
}

std::optional<size_t> RegionEditor::FirstSlot(bool inUse) const
{
    for (size_t index = 0; index < SlotCount(); ++index) {
        if (slots_[index].region.has_value() == inUse)
            return index;
    }
    return std::nullopt;
}

std::optional<size_t> RegionEditor::SelectedSlot() const
{
    const int selected = selected_;
    return selected < 0 ? std::nullopt : std::optional<size_t>{selected};
}

RegionEditor::Slot* RegionEditor::Selected()
{
    const auto index = SelectedSlot();
    return index ? &slots_[*index] : nullptr;
}

void RegionEditor::Select(std::optional<size_t> index)
{
    if (Slot* before = Selected())
        before->window.SetActive(false);
    selected_ = index ? static_cast<int>(*index) : -1;
    Slot* slot = Selected();
    if (slot)
        slot->window.SetActive(true);
    Panel().SetRecord(slot ? &*slot->region : nullptr);
    ShowSelectedRect();
}

void RegionEditor::ShowSelectedRect()
{
    if (const Slot* slot = Selected())
        Panel().ShowRect(InPicture(slot->window.GetInnerRect()));
}

void RegionEditor::UpdateButtons(bool modified)
{
    Panel().EnableNew(IsWindowEnabled(Panel().Handle()) && FirstSlot(false));
    Panel().SetModified(modified);
}

void RegionEditor::Clear()
{
    if (!Panel().Handle())
        return;
    Select(std::nullopt);
    for (Slot& slot : slots_) {
        slot.region.reset();
        slot.window.Destroy();
    }
    color_ = 0;
    EnableWindow(Panel().Handle(), FALSE);
    UpdateButtons(false);
}

void RegionEditor::Read()
{
    if (ctrl_.IsDesignMode() || !Panel().Handle())
        return;
    if (!IsActive())
        return Clear();
    if (ctrl_.connection.status != ctrlRunning)
        return;
    // Saving writes every slot, so nothing may be saved unless the server's regions are known.
    EnableWindow(Panel().Handle(), FALSE);
    int result = 0;
    for (const std::string& url : ReadUrls()) {
        result = Fetch(url);
        if (result >= 0)
            return;
    }
    UpdateButtons(false);
    PostWarning(ctrl_, static_cast<Warning>(result));
}

void RegionEditor::ReadFrom(const std::string& url)
{
    if (url.empty())
        return Read();
    if (!Panel().Handle() || !IsActive())
        return;
    if (const int result = Fetch(url); result < 0)
        PostWarning(ctrl_, static_cast<Warning>(result));
}

int RegionEditor::Fetch(const std::string& url)
{
    std::string reply;
    const int size = HttpRequestSync(ctrl_, RegionPageRequest(url, ctrl_.server.camera),
                                     {.answer = &reply, .maxAnswerSize = kLongestReply + 1});
    if (size < 0)
        return size;
    const auto regions = reply.size() <= kLongestReply ? ParseRegionReply(kind_, reply) : std::nullopt;
    if (!regions)
        return kUnknownReply;
    Load(*regions);
    return 0;
}

void RegionEditor::Load(const RegionSet& regions)
{
    PlaceWindows();
    color_ = regions.color.value_or(color_);
    std::optional<size_t> first;
    for (size_t index = 0; index < SlotCount(); ++index) {
        const std::optional<Region>& read = regions.slots[index];
        Slot& slot = slots_[index];
        if (!read)
            continue;
        if (slot.region) {
            slot.region = Region{read->name, slot.region->rect, read->percentage, read->sensitivity};
            slot.window.SetName(com::ToWide(read->name));
        } else {
            Add(index, *read);
        }
        if (!first && slot.region)
            first = index;
    }
    if (first)
        Select(first);
    EnableWindow(Panel().Handle(), TRUE);
    UpdateButtons(false);
}

void RegionEditor::Add(size_t index, const Region& region)
{
    Slot& slot = slots_[index];
    const CTransWnd::Options options{.caption = true,
                                     .snapToGrid = kind_ == RegionKind::Mask,
                                     .syncNotify = true,
                                     .kind = static_cast<WORD>(kind_),
                                     .index = static_cast<WORD>(index)};
    slot.window.SetName(com::ToWide(region.name));
    slot.window.SetFont(GetEditorFont(ctrl_));
    if (!slot.window.Create(ctrl_.ControlWindow(), options, InControl({})))
        return;
    slot.region = region;
    slot.asRead = region.rect;
    Adopt(slot);
}

void RegionEditor::OnNew()
{
    const auto index = FirstSlot(false);
    if (!index)
        return;
    Region region{.name = {}, .rect = kFirstNewRegion};
    region.rect.x += kNewRegionStep * static_cast<int>(*index);
    region.rect.y += kNewRegionStep * static_cast<int>(*index);
    Add(*index, region);
    if (!slots_[*index].region)
        return;
    Select(index);
    UpdateButtons(true);
    Panel().FocusName();
}

void RegionEditor::OnEdited()
{
    Slot* slot = Selected();
    if (!slot)
        return;
    const Region before = *slot->region;
    Panel().GetRecord(*slot->region);
    if (*slot->region == before)
        return;
    slot->window.SetName(com::ToWide(slot->region->name));
    Panel().SetModified(true);
}

void RegionEditor::OnRegionMessage(UINT id, size_t index)
{
    if (index >= SlotCount() || !slots_[index].region)
        return;
    Slot& slot = slots_[index];
    if (id == UM_REGION_ACTIVATE && index != SelectedSlot()) {
        Select(index);
    } else if (id == UM_REGION_MOVED) {
        TakeRectFromWindow(slot);
        slot.asRead.reset();
        slot.rescaled = false;
        ShowSelectedRect();
        Panel().SetModified(true);
    } else if (id == UM_REGION_DESTROY) {
        slot.region.reset();
        Select(FirstSlot(true));
        UpdateButtons(true);
    }
}

bool RegionEditor::Write()
{
    if (view_.Empty() || !IsWindowEnabled(Panel().Handle()))
        return false;
    RegionSet regions{.slots = {}, .color = color_};
    regions.slots.resize(SlotCount());
    for (size_t index = 0; index < SlotCount(); ++index) {
        Slot& slot = slots_[index];
        if (!slot.region)
            continue;
        AlignToGrid(slot);
        Region& sent = regions.slots[index].emplace(*slot.region);
        sent.name = StrUtil_UrlEncode(com::ToWide(sent.name));
        sent.rect = LimitedTo(sent.rect, view_.reference);
    }
    ShowSelectedRect();

    for (const std::string& url : WriteUrls()) {
        const std::string request = RegionPageRequest(url, ctrl_.server.camera) + RegionParameters(kind_, regions);
        std::string reply;
        if (HttpRequestSync(ctrl_, request, {.answer = &reply, .maxAnswerSize = kLongestConfirmation}) > 0)
            return ConfirmsSave(kind_, reply);
    }
    return false;
}

bool RegionEditor::OnSave()
{
    const auto alive = ctrl_.KeepAlive();
    const Text title = kind_ == RegionKind::Mask ? Text::PrivateMask : Text::MotionDetection;
    if (std::ranges::any_of(slots_, [](const Slot& slot) { return slot.region && slot.region->name.empty(); })) {
        LangMessageBox(ctrl_, Text::NameAllWindows, title);
        if (Panel().Handle())
            Panel().FocusName();
        return false;
    }
    const bool saved = Write();
    if (saved)
        Panel().SetModified(false);
    LangMessageBox(ctrl_, saved ? Text::WindowSaved : Text::WindowSaveFailed, title);
    return saved;
}

com::Handled RegionEditor::OnMessage(const com::Message& message)
{
    const PanelMessages& fromPanel = Panel().Messages();
    const bool fromRegion = message.id >= UM_REGION_ACTIVATE && message.id <= UM_REGION_MOVED;
    if (message.id == fromPanel.save)
        return OnSave();
    if (message.id == fromPanel.add)
        OnNew();
    else if (message.id == fromPanel.edited)
        OnEdited();
    else if (fromRegion && HIWORD(message.wParam) == static_cast<WORD>(kind_))
        OnRegionMessage(message.id, LOWORD(message.wParam));
    else
        return com::kUnhandled;
    return 0;
}

} // namespace korvane
