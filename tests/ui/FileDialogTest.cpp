// The desktop's file dialogs on the display: what each filter lists, the
// folder a dialog opens in, and the look of the button Enter presses.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/filedlg.h>

#include "DesktopUser.h"
#include "GtkWidgets.h"
#include "GuiTestSupport.h"
#include "TempFiles.h"
#include "TextConversion.h"
#include "WDruvoConvertDlg.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class FileDialogTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::Toolkit().IsOpen()) << "no display"; }

    test::TempDir folder;
};

wxFileDialog& Window(ui::CFileDialog& dialog) { return *static_cast<wxFileDialog*>(dialog.GetWxWindow()); }

// What the dialog lists once it shows `expected` (or after the time-out).
Names ListingOnceItShows(ui::CFileDialog& dialog, const Names& expected)
{
    Names listed;
    test::WaitUntil([&] {
        listed = test::OnUi([&] { return test::ListedFileNames(Window(dialog)); });
        return listed == expected;
    });
    return listed;
}

// The folder the chooser shows, as the file system names it.
std::wstring ShownFolder(ui::CFileDialog& dialog)
{
    return test::OnUi([&] {
        std::unique_ptr<char, decltype(&g_free)> folder(gtk_file_chooser_get_current_folder(Window(dialog).GetHandle()),
                                                        &g_free);
        return folder ? kernel::FileNameToWide(folder.get()) : std::wstring();
    });
}

void Cancel(ui::CFileDialog& dialog)
{
    test::OnUi([&] { Window(dialog).EndModal(wxID_CANCEL); });
}

struct FilterCase {
    int type; // counted from 1, as in the filter string
    Names listed;
};

TEST_F(FileDialogTest, EveryFilterListsItsNamesInAnyCase)
{
    const Names files = {"Block.IqBin", "CAPTURE.WV", "Mixed.Wv", "Notes.TXT", "SCAN.SIQD", "TEXT.IQTXT",
                         "WV",          "capture.wv.bak", "other.DAT", "plain.wv", "wave.Mat"};
    for (const std::string& name : files) {
        test::WriteAll(folder / name, "x");
    }
    const FilterCase cases[] = {
        {1, {"Block.IqBin", "CAPTURE.WV", "Mixed.Wv", "Notes.TXT", "SCAN.SIQD", "TEXT.IQTXT", "plain.wv", "wave.Mat"}},
        {2, {"CAPTURE.WV", "Mixed.Wv", "plain.wv"}},
        {3, {"SCAN.SIQD"}},
        {4, {"Block.IqBin"}},
        {5, {"TEXT.IQTXT"}},
        {6, {"Notes.TXT"}},
        {7, {"wave.Mat"}},
    };
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open dialog" : "save dialog");
        ui::CFileDialog dialog(open ? TRUE : FALSE, nullptr, test::Wide(folder.path() / "").c_str(),
                               ui::OFN_PATHMUSTEXIST, kIQFileFilter);
        std::vector<Names> listed;
        test::Driver driver;
        test::FileDialogShownHook hook([&](ui::CFileDialog& shown) {
            driver.Start([&] {
                for (const FilterCase& c : cases) {
                    test::OnUi([&] { Window(shown).SetFilterIndex(c.type - 1); });
                    listed.push_back(ListingOnceItShows(shown, c.listed));
                }
                Cancel(shown);
            });
        });
        EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
        driver.Join();
        ASSERT_EQ(listed.size(), std::size(cases));
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i], cases[i].listed) << "type " << cases[i].type;
        }
    }
}

// Shows the dialog, records the folder it opens in and, when `choose` is
// given, types that name into it and presses Return; else cancels.
struct OpenedDialog {
    ui::INT_PTR result;
    std::wstring folder;
    std::wstring path;
    std::wstring offeredName; // the save dialog's name box as it opened
};

OpenedDialog RunDialog(ui::CFileDialog& dialog, const char* title, const std::string& choose)
{
    OpenedDialog seen{};
    test::Driver driver;
    test::FileDialogShownHook hook([&](ui::CFileDialog& shown) {
        driver.Start([&] {
            seen.folder = ShownFolder(shown);
            if (ui::IFileSaveDialog* box = test::OnUi([&] { return shown.GetIFileSaveDialog(); })) {
                seen.offeredName = test::OnUi([&] { return box->GetFileName(); });
            }
            if (choose.empty()) {
                Cancel(shown);
                return;
            }
            const auto window = test::WaitForWindow(title, 20);
            ASSERT_TRUE(window) << title << " did not appear";
            // Ctrl+L opens the location box in the open dialog; the save
            // dialog's name box has the focus already.
            test::PressKeys(*window, "ctrl+l ctrl+a BackSpace");
            test::TypeText(*window, choose);
            test::PressKeys(*window, "Return");
            // A dialog that did not take the name would keep DoModal from
            // returning: it fails the test and is cancelled instead.
            if (!test::WaitForWindowGone(title, std::chrono::seconds(20))) {
                ADD_FAILURE() << title << " stayed open after " << choose;
                if (const auto error = test::WaitForWindow("^Error$", 1)) {
                    test::PressKeys(*error, "Return");
                    test::WaitForWindowGone("^Error$", std::chrono::seconds(5));
                }
                Cancel(shown);
            }
        });
    });
    seen.result = dialog.DoModal();
    driver.Join();
    seen.path = dialog.GetPathName();
    return seen;
}

// Runs a dialog given `start` (a folder ending in '/', or a name in it) in
// which `name` is chosen: it must open in `folder` and give `name` there.
void ExpectChosenIn(bool open, const std::wstring& folder, const std::wstring& start, const std::string& name)
{
    ui::CFileDialog dialog(open ? TRUE : FALSE, nullptr, start.c_str(),
                           open ? ui::OFN_FILEMUSTEXIST : ui::OFN_OVERWRITEPROMPT, kIQFileFilter);
    const OpenedDialog seen = RunDialog(dialog, open ? "^Open$" : "^Save As$", name);
    ASSERT_EQ(seen.result, ui::IDOK);
    EXPECT_EQ(seen.folder, folder);
    EXPECT_EQ(seen.path, folder + L"/" + kernel::Utf8ToWide(name));
}

TEST_F(FileDialogTest, ADialogGivenNoFolderOpensWhereTheLastFileWasChosen)
{
    fs::create_directory(folder / "first");
    fs::create_directory(folder / "second");
    test::WriteAll(folder / "first" / "capture.wv", "x");
    const std::wstring first = test::Wide(folder / "first");
    const std::wstring second = test::Wide(folder / "second");

    // A file chosen in the first folder.
    ExpectChosenIn(true, first, first + L"/", "capture.wv");

    // No name at all, as the input Browse: the folder of that file.
    ui::CFileDialog noName(TRUE, nullptr, nullptr, ui::OFN_FILEMUSTEXIST, kIQFileFilter);
    EXPECT_EQ(RunDialog(noName, "^Open$", "").folder, first);

    // A name with a folder opens there; the file saved there moves the
    // folder of the next dialog without one.
    ExpectChosenIn(false, second, second + L"/out.txt", "saved.iqbin");

    // A cancelled dialog leaves it alone; a bare name opens there too.
    ui::CFileDialog cancelled(TRUE, nullptr, (first + L"/").c_str(), ui::OFN_FILEMUSTEXIST, kIQFileFilter);
    EXPECT_EQ(RunDialog(cancelled, "^Open$", "").folder, first);
    ui::CFileDialog bareName(FALSE, nullptr, L"out.txt", ui::OFN_OVERWRITEPROMPT, kIQFileFilter);
    EXPECT_EQ(RunDialog(bareName, "^Save As$", "").folder, second);
}

TEST_F(FileDialogTest, AFolderWhoseNameIsNotUtf8IsOpenedAndChosenIn)
{
    struct OddFolder {
        const char* what;
        const char* leaf;
    };
    const OddFolder cases[] = {
        {"0xFF, which never stands in UTF-8", "\xff.mat"},
        {"a two-byte character, then a lead byte alone", "m\xc3\xa4\xc3"},
    };
    for (const OddFolder& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path odd = folder / c.leaf;
        fs::create_directory(odd);
        test::WriteAll(odd / "in.iqbin", "x");
        const std::wstring oddFolder = test::Wide(odd);
        ASSERT_NE(kernel::WideToUtf8(oddFolder), odd.string());

        // The folder given, and the typed name completed in it.
        ExpectChosenIn(true, oddFolder, oddFolder + L"/", "in.iqbin");

        // The next dialog without a folder opens in the one last chosen.
        ui::CFileDialog noName(TRUE, nullptr, nullptr, ui::OFN_FILEMUSTEXIST, kIQFileFilter);
        EXPECT_EQ(RunDialog(noName, "^Open$", "").folder, oddFolder);

        // Save: the folder and a name given, another name typed.
        ExpectChosenIn(false, oddFolder, oddFolder + L"/start.wv", "out.wv");

        // The name box holds text: a byte of the given name that is not
        // UTF-8 shows as a replacement character.
        ui::CFileDialog oddName(FALSE, nullptr, (oddFolder + L"/\xDCFF.wv").c_str(), ui::OFN_OVERWRITEPROMPT,
                                kIQFileFilter);
        const OpenedDialog offered = RunDialog(oddName, "^Save As$", "");
        EXPECT_EQ(offered.folder, oddFolder);
        EXPECT_EQ(offered.offeredName, L"\xFFFD.wv");
    }
}

TEST_F(FileDialogTest, TheButtonEnterPressesCarriesTheDefaultActionMark)
{
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open dialog" : "save dialog");
        ui::CFileDialog dialog(open ? TRUE : FALSE, nullptr, test::Wide(folder.path() / "").c_str(),
                               ui::OFN_PATHMUSTEXIST, kIQFileFilter);
        bool accept = false;
        bool cancel = true;
        test::Driver driver;
        test::FileDialogShownHook hook([&](ui::CFileDialog& shown) {
            driver.Start([&] {
                test::OnUi([&] {
                    void* handle = Window(shown).GetHandle();
                    accept = ui::gtk::HasDefaultActionMark(gtk_dialog_get_widget_for_response(handle, ui::gtk::kResponseAccept));
                    cancel = ui::gtk::HasDefaultActionMark(gtk_dialog_get_widget_for_response(handle, ui::gtk::kResponseCancel));
                });
                Cancel(shown);
            });
        });
        dialog.DoModal();
        driver.Join();
        EXPECT_TRUE(accept);
        EXPECT_FALSE(cancel);
    }
}

} // namespace
