#include "control/timed_message_box.h"

#include "com/base.h"
#include "foundation/os/owner.h"
#include "foundation/os/sync.h"

#include <algorithm>

#include <vector>

namespace korvane {
namespace {

constexpr UINT kTickMs = 1000;
constexpr UINT kTickSlackMs = 100; // ticks come a little early or late
constexpr size_t kMaxTextLength = 512;
constexpr size_t kMaxCaptionLength = 128;

class CTimedMessageBox {
public:
    CTimedMessageBox(std::wstring_view text, std::wstring_view countdown, UINT timeoutMs, int defaultButton)
        : text_(text),
          countdown_(countdown),
          timeoutMs_(timeoutMs),
          defaultButton_(defaultButton),
          shown_(TextWith(timeoutMs / kTickMs))
    {
        const Lock guard{lock_};
        boxes_.push_back(this);
    }

    ~CTimedMessageBox()
    {
        const Lock guard{lock_};
        std::erase(boxes_, this);
    }

    int Run(HWND owner, const std::wstring& caption, UINT style)
    {
        // MessageBox does not tell its window, and the thread may have other dialogs: watch it being created.
        const Owner<HHOOK, UnhookWindowsHookEx> hook{SetWindowsHookExW(WH_CBT, OnWindowEvent, nullptr, thread_)};
        timer_ = SetTimer(nullptr, 0, kTickMs, OnTimer);
        const int result = MessageBoxW(owner, shown_.c_str(), caption.c_str(), style);
        KillTimer(nullptr, timer_);
        return result;
    }

    bool TimedOut() const { return timedOut_; }

private:
    template <typename Test>
    static CTimedMessageBox* FindOnThisThread(Test test)
    {
        const Lock guard{lock_};
        const auto found = std::ranges::find_if(
            boxes_, [&](const CTimedMessageBox* box) { return box->thread_ == GetCurrentThreadId() && test(*box); });
        return found == boxes_.end() ? nullptr : *found;
    }

    static LRESULT CALLBACK OnWindowEvent(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto window = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_CREATEWND && GetClassLongW(window, GCW_ATOM) == reinterpret_cast<ULONG_PTR>(WC_DIALOG)) {
            if (auto* box = FindOnThisThread([](const CTimedMessageBox& box) { return !box.dialog_; }))
                box->dialog_ = window;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR timer, DWORD)
    {
        com::Guarded([&] {
            if (auto* box = FindOnThisThread([&](const CTimedMessageBox& box) { return box.timer_ == timer; }))
                box->Tick();
            return S_OK;
        });
    }

    std::wstring TextWith(UINT seconds) const
    {
        std::wstring tail = countdown_;
        if (const size_t at = tail.find(L"%d"); at != tail.npos)
            tail.replace(at, 2, std::to_wstring(seconds));
        return text_ + tail;
    }

    void Tick()
    {
        if (!dialog_)
            return;
        const ULONGLONG elapsed = GetTickCount64() - start_ + kTickSlackMs;
        if (elapsed >= timeoutMs_) {
            PressDefaultButton();
        } else if (!countdown_.empty()) {
            if (!label_)
                label_ = FindWindowExW(dialog_, nullptr, L"STATIC", shown_.c_str());
            SetWindowTextW(label_, TextWith((timeoutMs_ - elapsed + 2 * kTickSlackMs) / kTickMs).c_str());
        }
    }

    void PressDefaultButton()
    {
        const auto isShown = [](HWND button) { return GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE; };
        HWND button = GetDlgItem(dialog_, defaultButton_);
        if (!button || !isShown(button)) {
            button = nullptr;
            do
                button = FindWindowExW(dialog_, button, L"BUTTON", nullptr);
            while (button && !isShown(button));
        }
        timedOut_ = true;
        PostMessageW(dialog_, WM_COMMAND, GetDlgCtrlID(button), reinterpret_cast<LPARAM>(button));
    }

    static inline CritSec lock_;
    static inline std::vector<CTimedMessageBox*> boxes_;

    const std::wstring text_;
    const std::wstring countdown_;
    const UINT timeoutMs_;
    const int defaultButton_;
    const std::wstring shown_;
    const DWORD thread_ = GetCurrentThreadId();
    const ULONGLONG start_ = GetTickCount64();
    UINT_PTR timer_ = 0;
    HWND dialog_ = nullptr;
    HWND label_ = nullptr;
    bool timedOut_ = false;
};

} // namespace

int TimedMessageBoxW(UINT style, const wchar_t* text, const wchar_t* caption, UINT timeoutMs, int defaultButton,
                     HWND owner, const wchar_t* countdown, bool* answered)
{
    CTimedMessageBox box{com::View(text).substr(0, kMaxTextLength), com::View(countdown).substr(0, kMaxCaptionLength),
                         timeoutMs, defaultButton};
    const int result = box.Run(owner, std::wstring{com::View(caption).substr(0, kMaxCaptionLength)}, style);
    if (answered)
        *answered = !box.TimedOut();
    return result;
}

int TimedMessageBoxA(UINT style, const char* text, const char* caption, UINT timeoutMs, int defaultButton, HWND owner,
                     const char* countdown, bool* answered)
{
    const auto wide = [](const char* ansi) { return com::ToWide(ansi ? ansi : ""); };
    return TimedMessageBoxW(style, wide(text).c_str(), wide(caption).c_str(), timeoutMs, defaultButton, owner,
                            wide(countdown).c_str(), answered);
}

} // namespace korvane
