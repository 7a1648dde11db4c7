/*
 * Routes each message box through the user-interface thread: MessageBoxW turns null strings into
 * empty views, then runs the presenter fetched at that moment, or prints to standard error when
 * none is installed. SetMessageBoxPresenter may swap the presenter from any thread.
 */
#include "ModalSeam.h"

#include <cstdio>
#include <string>
#include <utility>

#include "PresenterSlot.h"
#include "TextConversion.h"
#include "UiDispatcher.h"

namespace ui {
namespace {

PresenterSlot<MessageBoxPresenter> g_presenter;

int WriteToStandardError(std::wstring_view text, std::wstring_view caption)
{
    std::fprintf(stderr, "%s: %s\n", kernel::WideToUtf8(caption).c_str(), kernel::WideToUtf8(text).c_str());
    return IDOK;
}

} // namespace

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, unsigned flags)
{
    const std::wstring_view textView = text ? text : L"";
    const std::wstring_view captionView = caption ? caption : L"";
    // Stays IDOK when EndUiCalls makes RunOnUiThread return without running the call; the
    // by-reference captures are fine because it returns only after the call finished or was
    // dropped.
    int answer = IDOK;
    RunOnUiThread([&] {
        if (MessageBoxPresenter presenter = g_presenter.Get()) {
            answer = presenter(owner, textView, captionView, flags);
        } else {
            answer = WriteToStandardError(textView, captionView);
        }
    });
    return answer;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { g_presenter.Set(std::move(presenter)); }

} // namespace ui
