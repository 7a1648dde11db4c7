// The dialog layer itself on the display: controls placed from a template
// in dialog units, Tab in template order, Enter and Escape, ending a modal
// dialog, the modeless messages, list and combo messages, the quit message
// and the message box.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/window.h>

#include "DesktopUser.h"
#include "DialogResources.h"
#include "GtkWidgets.h"
#include "GtkCalls.h"
#include "GuiTestSupport.h"
#include "ModalSeam.h"
#include "TextConversion.h"

namespace {

using namespace ui;

// Control ids the tests pass to GetDlgItem and SendDlgItemMessage. Items with id -1 have none and
// are reached only as the dialog's children, in template order.
constexpr int kName = 100;
constexpr int kKind = 101;
constexpr int kList = 102;
constexpr int kApply = 103;
constexpr int kNote = 104;

// The order matters. The placement test walks the dialog's children in this order, and Tab follows
// it. The list box has no WS_TABSTOP, so Tab skips it. The read-only note keeps its tab stop. The
// combo's cy of 60 includes its drop-down, so the placement test expects 12 instead. The group box
// encloses all the others and is left out of the overlap check.
constexpr DialogItem kItems[] = {
    {ItemKind::Static, -1, L"Name", 10, 10, 40, 12, WS_CHILD | WS_VISIBLE | SS_RIGHT},
    {ItemKind::Edit, kName, L"", 55, 10, 100, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {ItemKind::Static, -1, L"Kind", 10, 28, 40, 12, WS_CHILD | WS_VISIBLE | SS_RIGHT},
    {ItemKind::ComboBox, kKind, nullptr, 55, 28, 100, 60, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {ItemKind::ListBox, kList, nullptr, 10, 46, 145, 40, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL},
    {ItemKind::Button, kApply, L"Apply", 10, 94, 50, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {ItemKind::Edit, kNote, L"note", 65, 94, 40, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_READONLY},
    {ItemKind::Button, IDOK, L"OK", 110, 94, 45, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {ItemKind::Button, -1, L"Group", 4, 2, 157, 110, WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
};

// The client size is 165 by 116 dialog units, which the first test checks in pixels. WS_VISIBLE
// makes Create show it, and the modeless test copies it without that style. RunWithKeys finds the
// window by the caption "Layer Test".
constexpr DialogTemplate kTemplate{
    L"LayerTestDialog", L"Layer Test", 0, 0, 165, 116,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0, L"MS Shell Dlg", 8, kItems,
};

// A dialog with a message map; it records what reaches its handlers.
class CLayerTestDlg : public CDialog {
public:
    // With closeHandler false, the message map drops the WM_CLOSE entry, so a close request gets
    // the framework's default handling.
    explicit CLayerTestDlg(bool closeHandler = true) : CDialog(kTemplate), handleClose(closeHandler) {}

    // Counted by OnApply; the Enter test checks it for each key case.
    int applyClicks = 0;
    int closeRequests = 0;
    // One pair of show flag and status per WM_SHOWWINDOW, in the order they arrive.
    std::vector<std::pair<BOOL, UINT>> showMessages;
    int endInInit = 0; // non-zero: OnInitDialog ends the dialog with it

    BOOL OnInitDialog() override
    {
        // The base call comes first so the controls are set up before EndDialog can end the
        // dialog. The modal test expects a dialog ended here to return that code from DoModal and
        // never to be shown.
        CDialog::OnInitDialog();
        if (endInInit != 0) {
            EndDialog(endInInit);
        }
        return TRUE;
    }

protected:
    MessageMap GetMessageMap() const override
    {
        // Static, so all instances share one array. The WM_CLOSE entry must stay last for first(2)
        // to drop exactly it and keep the other two.
        static constexpr MessageMapEntry withClose[] = {
            OnBnClicked<&CLayerTestDlg::OnApply>(kApply),
            OnWmShowWindow<&CLayerTestDlg::OnShow>(),
            OnWmClose<&CLayerTestDlg::OnCloseRequest>(),
        };
        return handleClose ? MessageMap(withClose) : MessageMap(withClose).first(2);
    }

private:
    void OnApply() { ++applyClicks; }
    void OnShow(BOOL show, UINT status)
    {
        // The default handling runs before the record, so the window still shows or hides as
        // usual.
        CWnd::OnShowWindow(show, status);
        showMessages.emplace_back(show, status);
    }
    void OnCloseRequest() { ++closeRequests; }

    bool handleClose;
};

class DialogLayerTest : public testing::Test {
protected:
    // An ASSERT in SetUp ends the test, so no test runs without a display.
    void SetUp() override { ASSERT_TRUE(test::Toolkit().IsOpen()) << "no display"; }
};

// The rectangle is in pixels, relative to the dialog's client area.
wxRect RectOf(CDialog& dialog, int id) { return dialog.GetDlgItem(id)->GetWxWindow()->GetRect(); }

// Integer halving: y 10 and height 13 give 16. The one-pixel tolerance in the checks absorbs this
// rounding.
int CentreY(const wxRect& r) { return r.y + r.height / 2; }

TEST_F(DialogLayerTest, PlacesControlsInDialogUnitsWithLabelsOnTheirControlsCentre)
{
    CLayerTestDlg dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    wxWindow& window = *dialog.GetWxWindow();
    // The template's size in dialog units, converted with the dialog's own font, must equal the
    // client size exactly.
    EXPECT_EQ(window.GetClientSize(), window.ConvertDialogToPixels(wxSize(165, 116)));

    std::vector<std::pair<const DialogItem*, wxRect>> placed;
    // The dialog's children are its controls in template order.
    const wxWindowList& children = window.GetChildren();
    // Every item, labels and the group box included, becomes one child.
    ASSERT_EQ(children.size(), std::size(kItems));
    auto child = children.begin();
    for (const DialogItem& item : kItems) {
        const wxRect expected(window.ConvertDialogToPixels(wxPoint(item.x, item.y)),
                              window.ConvertDialogToPixels(wxSize(item.cx, item.kind == ItemKind::ComboBox ? 12 : item.cy)));
        wxWindow* control = *child++;
        // Items with id -1 cannot be looked up by id, so only their position is checked.
        if (item.id != -1) {
            EXPECT_EQ(control, dialog.GetDlgItem(item.id)->GetWxWindow());
        }
        const wxRect r = control->GetRect();
        SCOPED_TRACE("control " + std::to_string(item.id) + " at " + std::to_string(r.x) + "," + std::to_string(r.y));
        // Taller than the template only where the theme needs it, always
        // about the template's own centre.
        EXPECT_NEAR(CentreY(r), CentreY(expected), 1);
        // Labels only need some height; other controls need at least the template's height.
        EXPECT_GE(r.height, item.kind == ItemKind::Static ? 1 : expected.height);
        // Buttons are left free in x and width; only their vertical centre and height are checked.
        if (item.kind != ItemKind::Button) {
            EXPECT_EQ(r.x, expected.x);
            EXPECT_EQ(r.width, expected.width);
        }
        EXPECT_TRUE(wxRect(window.GetClientSize()).Contains(r));
        // The group box is kept out of placed. As a result placed[0] is the Name label, placed[1]
        // the edit and placed[2] the Kind label, which the row checks below rely on.
        if (!(item.kind == ItemKind::Button && (item.style & BS_TYPEMASK) == BS_GROUPBOX)) {
            for (const auto& [other, otherRect] : placed) {
                EXPECT_FALSE(r.Intersects(otherRect)) << "overlaps control " << other->id;
            }
            placed.emplace_back(&item, r);
        }
    }
    // Each label sits on the vertical centre of the control in its row.
    EXPECT_NEAR(CentreY(placed[0].second), CentreY(RectOf(dialog, kName)), 1);
    EXPECT_NEAR(CentreY(placed[2].second), CentreY(RectOf(dialog, kKind)), 1);
}

TEST_F(DialogLayerTest, OnlyTheDefaultPushButtonCarriesTheDesktopsDefaultActionMark)
{
    // This layer's test template and every template of the program, the main
    // window's and the error dialog's among them.
    std::vector<const DialogTemplate*> templates{&kTemplate};
    // The test template joins every template the program ships, so the count below covers them
    // all.
    for (const DialogTemplate* programTemplate : resources::DialogTemplates()) {
        templates.push_back(programTemplate);
    }
    int defaultButtons = 0;
    for (const DialogTemplate* dialogTemplate : templates) {
        CDialog dialog;
        ASSERT_TRUE(dialog.Create(*dialogTemplate)) << kernel::WideToUtf8(dialogTemplate->name);
        for (const DialogItem& item : dialogTemplate->items) {
            const std::uint32_t type = item.style & BS_TYPEMASK;
            // Only push-style buttons count; non-buttons and group boxes are skipped.
            if (item.kind != ItemKind::Button || type == BS_GROUPBOX) {
                continue;
            }
            SCOPED_TRACE(kernel::WideToUtf8(dialogTemplate->name) + " / " + kernel::WideToUtf8(item.text));
            defaultButtons += type == BS_DEFPUSHBUTTON ? 1 : 0;
            // The desktop's mark must appear on exactly the BS_DEFPUSHBUTTON buttons and on no
            // other.
            EXPECT_EQ(gtk::HasDefaultActionMark(dialog.GetDlgItem(item.id)->GetWxWindow()->GetHandle()),
                      type == BS_DEFPUSHBUTTON);
        }
        // Each dialog is destroyed before the next one is made.
        dialog.DestroyWindow();
    }
    EXPECT_EQ(defaultButtons, 3); // OK here, Convert and the error dialog's OK
}

// Drives a modal run of the dialog with keys; returns DoModal's result.
INT_PTR RunWithKeys(CLayerTestDlg& dialog, const std::function<void(unsigned long window)>& keys)
{
    // DoModal blocks this thread, so the keys run on a driver thread started once the dialog is
    // shown. keys must end the dialog, or DoModal never returns and Join is never reached.
    test::Driver driver;
    test::DialogShownHook hook([&](CDialog&) {
        driver.Start([&] {
            // Waits for the top-level window titled exactly "Layer Test"; if none appears, the
            // keys are not pressed.
            const auto window = test::WaitForWindow("^Layer Test$", 20);
            ASSERT_TRUE(window);
            keys(*window);
        });
    });
    const INT_PTR result = dialog.DoModal();
    driver.Join();
    return result;
}

int FocusedId(CDialog& dialog)
{
    // The focus is read on the UI thread, because the callers run on the driver thread. The result
    // is 0 when no item has the focus.
    return test::OnUi([&] {
        const CWnd* focus = dialog.GetFocusedItem();
        return focus ? focus->GetDlgCtrlID() : 0;
    });
}

TEST_F(DialogLayerTest, TabFollowsTheTemplateOrderOverTabStopsOnly)
{
    CLayerTestDlg dialog;
    std::vector<int> focused;
    RunWithKeys(dialog, [&](unsigned long window) {
        // The first tab stop has the focus at the start.
        test::WaitUntil([&] { return FocusedId(dialog) == kName; });
        focused.push_back(FocusedId(dialog));
        // Five Tabs from kName reach kKind, kApply, kNote and IDOK, then wrap to kName. Waiting
        // for a change after each press keeps presses from running ahead of the focus.
        for (int i = 0; i < 5; ++i) {
            test::PressKeys(window, "Tab");
            const int before = focused.back();
            test::WaitUntil([&] { return FocusedId(dialog) != before; }, std::chrono::seconds(2));
            focused.push_back(FocusedId(dialog));
        }
        test::PressKeys(window, "shift+Tab");
        // The focus was on kName, so any change means shift+Tab has moved it, back to IDOK.
        test::WaitUntil([&] { return FocusedId(dialog) != kName; }, std::chrono::seconds(2));
        focused.push_back(FocusedId(dialog));
        // Ends the modal run so RunWithKeys can return.
        test::PressKeys(window, "Escape");
    });
    // The list box has no tab stop; the labels and the group box take no
    // focus; the empty drop-down list is a tab stop all the same.
    EXPECT_EQ(focused, (std::vector<int>{kName, kKind, kApply, kNote, IDOK, kName, IDOK}));
}

TEST_F(DialogLayerTest, EnterPressesTheFocusedOrDefaultButtonAndEscapeCancels)
{
    struct KeyCase {
        const char* keys;
        INT_PTR result;
        int applyClicks;
    };
    // In "Tab Tab Return Escape", the two Tabs move from kName to kKind and then Apply. Return
    // clicks Apply without ending the dialog, and Escape then ends it with IDCANCEL. Keypad Enter
    // acts like Return.
    const KeyCase cases[] = {
        {"Return", IDOK, 0},                // focus in the edit: the default button
        {"Tab Tab Return Escape", IDCANCEL, 1}, // focus on Apply: Apply
        {"KP_Enter", IDOK, 0},
        {"Escape", IDCANCEL, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh dialog per case, so applyClicks starts at zero each time.
        CLayerTestDlg dialog;
        const INT_PTR result = RunWithKeys(dialog, [&](unsigned long window) {
            test::WaitUntil([&] { return FocusedId(dialog) == kName; });
            test::PressKeys(window, c.keys);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.applyClicks, c.applyClicks);
    }
}

TEST_F(DialogLayerTest, ModalRunEndsWithTheResultGivenToEndDialog)
{
    CLayerTestDlg shown;
    int hookRuns = 0;
    {
        // The hook ends the dialog as soon as it is shown. DoModal returns 7, the window is gone,
        // and exactly one show message arrived.
        test::DialogShownHook hook([&](CDialog& dialog) {
            ++hookRuns;
            dialog.EndDialog(7);
        });
        EXPECT_EQ(shown.DoModal(), 7);
        EXPECT_EQ(shown.GetSafeHwnd(), nullptr);
        EXPECT_EQ(shown.showMessages, (std::vector<std::pair<BOOL, UINT>>{{TRUE, 0}}));

        // Ended while it is being set up: never shown.
        CLayerTestDlg endedEarly;
        endedEarly.endInInit = 42;
        EXPECT_EQ(endedEarly.DoModal(), 42);
        EXPECT_TRUE(endedEarly.showMessages.empty());
    }
    // The hook ran once in all: the dialog ended in OnInitDialog never reached it.
    EXPECT_EQ(hookRuns, 1);

    // A template name that the program does not have.
    CDialog missing(L"NoSuchDialog");
    // An unknown template name makes DoModal return -1.
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(DialogLayerTest, ModelessDialogGetsShowAndCloseMessagesAndStaysUntilDestroyed)
{
    for (const bool closeHandler : {true, false}) {
        SCOPED_TRACE(closeHandler ? "with a close handler" : "without a close handler");
        // Without WS_VISIBLE, Create neither shows the window nor sends a show message.
        constexpr DialogTemplate hidden{kTemplate.name, kTemplate.caption, 0, 0, 165, 116,
                                        kTemplate.style & ~WS_VISIBLE, 0, kTemplate.fontName, 8, kItems};
        CLayerTestDlg dialog(closeHandler);
        ASSERT_TRUE(dialog.Create(hidden));
        EXPECT_FALSE(dialog.Create(hidden)) << "a second window for the same dialog";
        EXPECT_FALSE(dialog.IsWindowVisible());
        EXPECT_TRUE(dialog.showMessages.empty());

        // ShowWindow returns the earlier visibility: FALSE here, and TRUE at the SW_HIDE below.
        EXPECT_FALSE(dialog.ShowWindow(SW_SHOW));
        EXPECT_TRUE(dialog.IsWindowVisible());
        // The handle maps back to this same object.
        EXPECT_EQ(CWnd::FromHandle(dialog.GetSafeHwnd()), &dialog);

        // The window manager's close request.
        dialog.GetWxWindow()->Close();
        if (closeHandler) {
            EXPECT_EQ(dialog.closeRequests, 1);
            EXPECT_TRUE(dialog.IsWindowVisible());
            EXPECT_TRUE(dialog.ShowWindow(SW_HIDE));
            EXPECT_EQ(dialog.showMessages, (std::vector<std::pair<BOOL, UINT>>{{TRUE, 0}, {FALSE, 0}}));
        } else {
            // The framework's default: IDCANCEL, which hides a modeless dialog.
            EXPECT_FALSE(dialog.IsWindowVisible());
        }
        EXPECT_NE(dialog.GetSafeHwnd(), nullptr);
        // The handle stays until DestroyWindow. A second destroy finds none and fails.
        EXPECT_TRUE(dialog.DestroyWindow());
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
        EXPECT_FALSE(dialog.DestroyWindow());
    }
}

TEST_F(DialogLayerTest, ListAndComboMessagesAndItemTexts)
{
    CLayerTestDlg dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    const auto text = [](const wchar_t* s) { return reinterpret_cast<LPARAM>(s); };

    // LB_ADDSTRING returns the new line's index: 0, then 1.
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_ADDSTRING, 0, text(L"first")), 0);
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_ADDSTRING, 0, text(L"second")), 1);
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_GETCOUNT), 2);
    EXPECT_EQ(test::ListBoxLines(dialog, kList), (std::vector<std::wstring>{L"first", L"second"}));
    // Index 2 is past the two lines, so LB_ERR.
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_GETTEXTLEN, 2), LB_ERR);
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_SETCURSEL, 1), 1);
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_GETCURSEL), 1);
    dialog.SendDlgItemMessage(kList, LB_RESETCONTENT);
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_GETCOUNT), 0);
    // Clearing the list also clears the selection.
    EXPECT_EQ(dialog.SendDlgItemMessage(kList, LB_GETCURSEL), LB_ERR);

    for (const wchar_t* entry : {L"ADRV9009 VSA", L"Agilent VSA", L"Time I Q"}) {
        dialog.SendDlgItemMessage(kKind, CB_ADDSTRING, 0, text(entry));
    }
    EXPECT_EQ(dialog.SendDlgItemMessage(kKind, CB_GETCOUNT), 3);
    EXPECT_EQ(dialog.SendDlgItemMessage(kKind, CB_GETCURSEL), CB_ERR);
    EXPECT_EQ(dialog.SendDlgItemMessage(kKind, CB_SETCURSEL, 2), 2);
    EXPECT_EQ(dialog.SendDlgItemMessage(kKind, CB_GETCURSEL), 2);
    // Three entries hold indexes 0 to 2, so 3 fails with CB_ERR.
    EXPECT_EQ(dialog.SendDlgItemMessage(kKind, CB_SETCURSEL, 3), CB_ERR);
    // The length excludes the terminator, hence the +1. "Agilent VSA" has 11 characters.
    std::wstring entry(dialog.SendDlgItemMessage(kKind, CB_GETLBTEXTLEN, 1) + 1, L'\0');
    EXPECT_EQ(dialog.SendDlgItemMessage(kKind, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry.data())), 11);
    EXPECT_EQ(entry.c_str(), std::wstring(L"Agilent VSA"));

    // Texts by id: a buffer cut to its size, and R&S shown as written.
    dialog.SetDlgItemText(kName, L"R&S \u00b5sec");
    // Four wide characters hold three plus the terminator, so the text is cut to "R&S" and 3 is
    // returned.
    wchar_t small[4];
    EXPECT_EQ(dialog.GetDlgItemText(kName, small, 4), 3u);
    EXPECT_EQ(std::wstring(small), L"R&S");
    std::wstring whole;
    // R, &, S, space, µ, s, e and c make 8. The ampersand stays as written.
    EXPECT_EQ(dialog.GetDlgItemText(kName, whole), 8);
    EXPECT_EQ(whole, L"R&S \u00b5sec");
    // For an absent id, the item is null, the message result is 0 and the text length is 0.
    EXPECT_EQ(dialog.GetDlgItem(999), nullptr);
    EXPECT_EQ(dialog.SendDlgItemMessage(999, LB_GETCOUNT), 0);
    EXPECT_EQ(dialog.GetDlgItemText(999, whole), 0);
}

// A plain CWinApp subclass, so the test can make one and run its loop.
class CQuitTestApp : public CWinApp {};

TEST_F(DialogLayerTest, QuitFromAnotherThreadEndsTheLoopOnlyOnceAModalDialogIsClosed)
{
    CQuitTestApp app;
    CLayerTestDlg dialog;
    bool openAfterQuit = false;
    test::Driver driver;
    test::DialogShownHook hook([&](CDialog& shown) {
        driver.Start([&] {
            // The quit, with exit code 5, is posted from a thread that is neither the UI thread
            // nor the driver.
            std::thread([&] { app.PostThreadMessage(WM_QUIT, 5, 0); }).join();
            // Give the quit its turn in the dialog's loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The dialog must still be open after the quit had its turn.
            openAfterQuit = test::OnUi([&] { return shown.IsWindowVisible() != FALSE; });
            test::OnUi([&] { shown.EndDialog(IDOK); });
        });
    });
    // DoModal is queued to run inside app.Run's loop, so the quit arrives while the dialog's loop
    // is running.
    wxTheApp->CallAfter([&] { dialog.DoModal(); });
    EXPECT_EQ(app.Run(), 5);
    driver.Join();
    EXPECT_TRUE(openAfterQuit);
    EXPECT_EQ(AfxGetApp(), &app);
    // Once Run has returned, posting to the application fails.
    EXPECT_EQ(app.PostThreadMessage(WM_CLOSE, 0, 0), FALSE);
}

TEST_F(DialogLayerTest, MessageBoxFromAWorkerIsAnsweredOnTheDisplay)
{
    std::atomic<bool> done{false};
    int answer = 0;
    // MessageBoxW is called off the UI thread and blocks the worker until the box is answered.
    std::thread worker([&] {
        answer = MessageBoxW(nullptr, L"Conversion finished.", L"Layer Box", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
        done = true;
    });
    bool okMarked = false;
    std::thread user([&] {
        const auto window = test::WaitForWindow("^Layer Box$", 20);
        if (window) {
            // OK, which Enter presses, carries the default button's mark.
            test::WaitUntil([&] {
                // The GTK dialog is queried on the UI thread. Its OK response button must carry
                // the mark before Return is pressed.
                okMarked = test::OnUi([] {
                    return gtk::HasDefaultActionMark(
                        gtk_dialog_get_widget_for_response(test::ToplevelTitled("Layer Box"), gtk::kResponseOk));
                });
                return okMarked;
            });
            test::PressKeys(*window, "Return");
        }
    });
    // This thread pumps the UI until the worker has its answer, so the box can appear and take the
    // key.
    EXPECT_TRUE(test::PumpUntil([&] { return done.load(); }));
    worker.join();
    user.join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(okMarked);
}

} // namespace
