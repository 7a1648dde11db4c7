// The save dialog of the output file, driven on the display: a name typed
// into the real file-name box, another file type chosen in the dialog, and
// the box read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <wx/filedlg.h>

#include "DesktopUser.h"
#include "GuiTestSupport.h"
#include "TempFiles.h"
#include "TextConversion.h"
#include "WDruvoSaveFileDlg.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kFilter =
    L"All Files|*.wv;*.siqd;*.iqbin;*.iqtxt;*.txt;*.mat|R&S wv Files|*.wv|Siq Files|*.siqd|IQBin Files|*.iqbin|"
    L"IQTxt Files|*.iqtxt|Generic Txt Files|*.txt|Matlab Files|*.mat||";
constexpr ui::DWORD kFlags = ui::OFN_OVERWRITEPROMPT | ui::OFN_PATHMUSTEXIST;

class SaveFileDialogTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::Toolkit().IsOpen()) << "no display"; }

    test::TempDir folder;
};

unsigned long SaveDialogWindow()
{
    const auto window = test::WaitForWindow("^Save As$", 20);
    if (!window) {
        throw std::runtime_error("the save dialog did not appear");
    }
    return *window;
}

// Replaces the text of the focused name box by typing, and waits until the
// dialog holds it. xdotool types a character missing from the keyboard map
// by remapping a spare key for a moment; on a busy machine the toolkit can
// read the map after it was put back and drop the character, so the typing
// is repeated a few times before the test gives up.
void TypeName(unsigned long window, ui::IFileSaveDialog& box, const std::string& name)
{
    const std::wstring wanted = kernel::Utf8ToWide(name);
    const auto holdsName = [&] { return test::OnUi([&] { return box.GetFileName(); }) == wanted; };
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        test::PressKeys(window, "ctrl+a BackSpace");
        if (!name.empty()) {
            test::TypeText(window, name);
        }
        typed = test::WaitUntil(holdsName, std::chrono::seconds(5));
    }
    EXPECT_TRUE(typed) << "typed " << name;
}

// Picks the file type (counted from 1) in the dialog's type list.
void ChooseType(ui::CFileDialog& dialog, int type)
{
    test::OnUi([&] { static_cast<wxFileDialog*>(dialog.GetWxWindow())->SetFilterIndex(type - 1); });
}

struct TypeChangeCase {
    const char* typed;
    int type;
    const char* shown;
};

TEST_F(SaveFileDialogTest, ChoosingAFileTypePutsItsExtensionOnTheTypedName)
{
    const std::string longStem(270, 'n');
    const std::string stemThatFitsAlone(256, 's');
    const TypeChangeCase cases[] = {
        {"data.txt", 2, "data.wv"},
        {"data", 4, "data.iqbin"},
        {"data.txt", 1, "data"},
        {"a.b.c", 6, "a.b.txt"},
        {"recording.iqbin", 3, "recording.siqd"},
        {"data.wv", 5, "data.iqtxt"},
        {"data", 7, "data.mat"},
        {"", 2, ""},
        // The cut is taken in the file's own name only: a '.' in a folder
        // is no extension.
        {"x.y/data", 6, "x.y/data.txt"},
        {"x.y/data.txt", 2, "x.y/data.wv"},
        {"m\xc3\xa4ssung.txt", 2, "m\xc3\xa4ssung.wv"},
        // Too long for the name buffer: the name stays as typed.
        {nullptr, 6, nullptr},
        {nullptr, 4, nullptr},
    };
    for (const TypeChangeCase& c : cases) {
        const bool tooLong = c.typed == nullptr;
        const std::string typed = tooLong ? (c.type == 6 ? longStem + ".wv" : stemThatFitsAlone + ".x") : c.typed;
        const std::string expected = tooLong ? typed : c.shown;
        SCOPED_TRACE(typed.substr(0, 40) + " / type " + std::to_string(c.type));

        CWDruvoSaveFileDlg dialog(FALSE, nullptr, test::Wide(folder / "start.txt").c_str(), kFlags, kFilter);
        std::optional<std::wstring> shown;
        test::Driver driver;
        test::FileDialogShownHook hook([&](ui::CFileDialog& open) {
            driver.Start([&] {
                ui::IFileSaveDialog& box = *test::OnUi([&] { return open.GetIFileSaveDialog(); });
                TypeName(SaveDialogWindow(), box, typed);
                ChooseType(open, c.type);
                shown = test::OnUi([&] { return box.GetFileName(); });
                test::OnUi([&] { static_cast<wxFileDialog*>(open.GetWxWindow())->EndModal(wxID_CANCEL); });
            });
        });
        EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
        driver.Join();
        EXPECT_EQ(shown, kernel::Utf8ToWide(expected));
    }
}

TEST_F(SaveFileDialogTest, SwitchingTypesBackAndForthReplacesTheLastExtension)
{
    CWDruvoSaveFileDlg dialog(FALSE, nullptr, test::Wide(folder / "data.txt").c_str(), kFlags, kFilter);
    std::vector<std::wstring> shown;
    test::Driver driver;
    test::FileDialogShownHook hook([&](ui::CFileDialog& open) {
        driver.Start([&] {
            ui::IFileSaveDialog& box = *test::OnUi([&] { return open.GetIFileSaveDialog(); });
            // Opening the dialog is no choice of the user's: the name is as given.
            shown.push_back(test::OnUi([&] { return box.GetFileName(); }));
            for (int type : {7, 2, 1, 4}) {
                ChooseType(open, type);
                shown.push_back(test::OnUi([&] { return box.GetFileName(); }));
            }
            test::OnUi([&] { static_cast<wxFileDialog*>(open.GetWxWindow())->EndModal(wxID_CANCEL); });
        });
    });
    dialog.DoModal();
    driver.Join();
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"data.txt", L"data.mat", L"data.wv", L"data", L"data.iqbin"}));
}

TEST_F(SaveFileDialogTest, SaveGivesTheFullPathOfTheTypedNameInTheStartingFolder)
{
    CWDruvoSaveFileDlg dialog(FALSE, nullptr, test::Wide(folder / "start.txt").c_str(), kFlags, kFilter);
    test::Driver driver;
    test::FileDialogShownHook hook([&](ui::CFileDialog& open) {
        driver.Start([&] {
            ui::IFileSaveDialog& box = *test::OnUi([&] { return open.GetIFileSaveDialog(); });
            const unsigned long window = SaveDialogWindow();
            TypeName(window, box, "plain");
            test::PressKeys(window, "Return");
        });
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    driver.Join();
    // No extension is added to the name as typed.
    EXPECT_EQ(dialog.GetPathName(), test::Wide(folder / "plain"));
    EXPECT_EQ(dialog.GetIFileSaveDialog(), nullptr);
}

} // namespace
