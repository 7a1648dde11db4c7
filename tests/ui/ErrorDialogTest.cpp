// The error dialog on the display: the message lines and the call stack as
// listed, the error-details files of Write to File, Enter and Escape, and a
// report from a worker thread shown by the user-interface thread.

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "DesktopUser.h"
#include "GuiTestSupport.h"
#include "KelvoError.h"
#include "KelvoErrorDlg.h"
#include "KelvoErrorReport.h"
#include "TempFiles.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::wstring>;

// Control identifiers in the error dialog that the tests read or press: the list box holding the
// message lines, then the OK, Show Details and Write to File buttons.
constexpr int kList = 1001;
constexpr int kOk = 1002;
constexpr int kShowDetails = 1003;
constexpr int kWriteToFile = 1004;

// Each test starts with the error dialog installed as the report presenter. TearDown hands
// SetErrorReportPresenter an empty function, so the dialog presenter does not carry over past the
// fixture.
class ErrorDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test tries to open a
        // dialog without a display.
        ASSERT_TRUE(test::Toolkit().IsOpen()) << "no display";
        InstallErrorDialog();
    }
    void TearDown() override { SetErrorReportPresenter({}); }
};

// Reports the error and lets `answer` read and press the dialog's buttons;
// the answer must end the dialog.
void ReportAnswering(CKelvoError* error, const std::function<void(ui::CDialog&)>& answer)
{
    // Counts how often the hook fires. Exactly one call means Report showed one modal dialog and
    // ran `answer` inside it. If `answer` never ends the dialog, Report does not return.
    int shown = 0;
    test::DialogShownHook hook([&](ui::CDialog& dialog) {
        ++shown;
        answer(dialog);
    });
    CKelvoError::Report(error);
    EXPECT_EQ(shown, 1);
}

// A null message builds the error through CreateEmpty, which the listing shows as "No error
// information". Stack entries are appended in the order given. The returned pointer goes straight
// to Report, which takes it over.
CKelvoError* ErrorWith(const wchar_t* message, std::initializer_list<const char*> stack = {})
{
    auto* error = message ? new CKelvoError(message) : CKelvoError::CreateEmpty();
    for (const char* entry : stack) {
        error->AddToCallStack(entry);
    }
    return error;
}

struct ListedCase {
    const char* name;
    const wchar_t* message; // null: no message
    std::initializer_list<const char*> stack;
    bool reportNull;        // Report(nullptr) instead of an error
    Lines shown;
    Lines details;          // after Show Details, pressed twice
};

TEST_F(ErrorDialogTest, ListsTheMessageLinesAndOnRequestTheCallStack)
{
    // The message is split only at '\n'. So "A\r\nB" keeps its '\r', a trailing '\n' adds an empty
    // last line, and an empty message still gives one empty line. In the "call stack" case,
    // message "A" with entries X and Y details as A, " ", "Call stack:", X, Y, "". The empty line
    // appears because every stack entry ends with a line feed. A null error and an empty error
    // list the same text, but only the empty error can carry a stack.
    const ListedCase cases[] = {
        {"null error", nullptr, {}, true, {L"No error information"}, {L"No error information"}},
        {"no message", nullptr, {"X"}, false, {L"No error information"}, {L"No error information", L" ", L"Call stack:", L"X", L""}},
        {"two lines", L"A\nB", {}, false, {L"A", L"B"}, {L"A", L"B"}},
        {"trailing line feed", L"A\n", {}, false, {L"A", L""}, {L"A", L""}},
        {"empty message", L"", {}, false, {L""}, {L""}},
        {"call stack", L"A", {"X", "Y"}, false, {L"A"}, {L"A", L" ", L"Call stack:", L"X", L"Y", L""}},
        {"carriage return kept", L"A\r\nB", {}, false, {L"A\r", L"B"}, {L"A\r", L"B"}},
        {"wide characters", L"Datei \u00e4\u20ac\U0001F600", {}, false, {L"Datei \u00e4\u20ac\U0001F600"},
         {L"Datei \u00e4\u20ac\U0001F600"}},
    };
    for (const ListedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lines shown;
        Lines details;
        Lines detailsAgain;
        // Each case builds a fresh error, because Report takes over the one it is given.
        ReportAnswering(c.reportNull ? nullptr : ErrorWith(c.message, c.stack), [&](ui::CDialog& dialog) {
            shown = test::ListBoxLines(dialog, kList);
            test::Click(dialog, kShowDetails);
            details = test::ListBoxLines(dialog, kList);
            test::Click(dialog, kShowDetails);
            detailsAgain = test::ListBoxLines(dialog, kList);
            test::Click(dialog, kOk);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(details, c.details);
        EXPECT_EQ(detailsAgain, c.details);
    }
}

TEST_F(ErrorDialogTest, ShowsLongLinesWhole)
{
    // Longer than any fixed line buffer, with characters outside the basic plane.
    std::wstring longLine;
    // 700 repetitions make the line thousands of characters long. The emoji also forces surrogate
    // handling wherever wchar_t is 16 bits.
    for (int i = 0; i < 700; ++i) {
        longLine += L"ab\u00e9\U0001F600";
    }
    Lines shown;
    ReportAnswering(ErrorWith((longLine + L"\nend").c_str()), [&](ui::CDialog& dialog) {
        shown = test::ListBoxLines(dialog, kList);
        EXPECT_EQ(dialog.SendDlgItemMessage(kList, ui::LB_GETHORIZONTALEXTENT), 800);
        test::Click(dialog, kOk);
    });
    EXPECT_EQ(shown, (Lines{longLine, L"end"}));
}

// Reads an unpadded number (no leading zero unless it is 0) ending in `end`.
std::optional<int> Field(std::string_view& text, char end)
{
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    // Rejects a field with no digits, more than four digits, a leading zero in a multi-digit
    // number, digits that run to the end, or the wrong terminator. Only on success is `text`
    // advanced past the terminator. For "12-5 …" with '-', it returns 12 and leaves "5 …". A field
    // such as "05-" is refused.
    if (digits == 0 || digits > 4 || (digits > 1 && text[0] == '0') || digits >= text.size() || text[digits] != end) {
        return std::nullopt;
    }
    const int value = std::stoi(std::string(text.substr(0, digits)));
    text.remove_prefix(digits + 1);
    return value;
}

// The whole file but its time line, which must have the unpadded
// day-month-year hour:minute:seconds.milliseconds form of the current UTC time.
std::string WithoutTimeLine(const std::string& contents)
{
    std::string_view text = contents;
    constexpr std::string_view prefix = "Time: ";
    const bool hasPrefix = text.starts_with(prefix);
    // Without the prefix, nothing is removed and parsing goes on. The combined check at 155 still
    // reports the failure.
    text.remove_prefix(hasPrefix ? prefix.size() : 0);
    const auto day = Field(text, '-');
    const auto month = Field(text, '-');
    const auto year = Field(text, ' ');
    const auto hour = Field(text, ':');
    const auto minute = Field(text, ':');
    const auto seconds = Field(text, '.');
    // The milliseconds must be exactly three digits followed by "\r\n". substr(5) at 165 then
    // drops those five characters, so the rest of the file starts at its next line.
    const bool millis = text.size() >= 5 && text.substr(3, 2) == "\r\n" &&
                        std::all_of(text.begin(), text.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    if (!hasPrefix || !day || !month || !year || !hour || !minute || !seconds || !millis) {
        ADD_FAILURE() << "no time line in: " << contents;
        // Returning the whole contents makes the caller's EXPECT_EQ print the full file as well.
        return contents;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Only the year is compared with the clock. The other fields are range-checked, with seconds
    // allowed up to 60 for a leap second.
    EXPECT_EQ(*year, utc.tm_year + 1900);
    EXPECT_TRUE(*day >= 1 && *day <= 31 && *month >= 1 && *month <= 12);
    EXPECT_TRUE(*hour <= 23 && *minute <= 59 && *seconds <= 60);
    return std::string(text.substr(5));
}

TEST_F(ErrorDialogTest, WriteToFileNumbersTheFilesAcrossDialogsAndSaysWhenOneCannotBeWritten)
{
    test::TempDir folder;
    // Write to File writes into the current directory, so the test moves into its own temporary
    // folder.
    test::CurrentDirectory inFolder(folder.path());
    // A folder where the third file would go: that file cannot be written.
    fs::create_directory(folder / "Error Details 3.txt");

    std::vector<Lines> afterWrite;
    const auto writeThenOk = [&](ui::CDialog& dialog) {
        test::Click(dialog, kWriteToFile);
        afterWrite.push_back(test::ListBoxLines(dialog, kList));
        test::Click(dialog, kOk);
    };
    // The constructor's function name becomes the first call-stack entry, and AddToCallStack
    // appends the second one. The error code alone supplies the message "Error allocating
    // memory.".
    auto* memory = new CKelvoError(ErrorAllocatingMemory, "CKelvoArrayMath::AllocComplex");
    memory->AddToCallStack("CKelvoCArray::Set");
    ReportAnswering(memory, writeThenOk);
    ReportAnswering(nullptr, writeThenOk);
    ReportAnswering(ErrorWith(L"A"), writeThenOk);

    ASSERT_EQ(afterWrite.size(), 3u);
    EXPECT_EQ(afterWrite[0], (Lines{L"Error details written to the file:", L"Error Details 1.txt"}));
    EXPECT_EQ(afterWrite[1], (Lines{L"Error details written to the file:", L"Error Details 2.txt"}));
    // The numbering counts on across separate dialogs. It reaches 3 even though that name is taken
    // by a folder, and the dialog then reports the failure under that name.
    EXPECT_EQ(afterWrite[2], (Lines{L"Error details could not be written to the file:", L"Error Details 3.txt"}));

    EXPECT_EQ(WithoutTimeLine(test::ReadAll(folder / "Error Details 1.txt")),
              "Error: Error allocating memory.\r\n"
              "Call Stack: CKelvoArrayMath::AllocComplex\r\nCKelvoCArray::Set\r\n\r\n\r\n\r\n");
    // A null report still writes a file, with "None specified" for both the error and the call
    // stack. The third "file" is a folder, so it is not read.
    EXPECT_EQ(WithoutTimeLine(test::ReadAll(folder / "Error Details 2.txt")),
              "Error: None specified\r\nCall Stack: None specified\r\n\r\n\r\n");
}

TEST_F(ErrorDialogTest, EnterPressesOkAndEscapeCancels)
{
    struct KeyCase {
        const char* keys;
        ui::INT_PTR result;
    };
    for (const KeyCase& c : {KeyCase{"Return", 1}, KeyCase{"Escape", ui::IDCANCEL}}) {
        SCOPED_TRACE(c.keys);
        // The dialog is run directly instead of through Report, so DoModal's own return value can
        // be checked.
        CKelvoErrorDlg dialog;
        dialog.error.reset(ErrorWith(L"Press a key"));
        test::Driver driver;
        test::DialogShownHook hook([&](ui::CDialog&) {
            // The keys come from a driver thread, because the hook runs on the UI thread before
            // DoModal's loop is serving input.
            driver.Start([&] {
                const auto window = test::WaitForWindow("^An Error Occurred$", 20);
                ASSERT_TRUE(window);
                test::PressKeys(*window, c.keys);
            });
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
    }
}

TEST_F(ErrorDialogTest, AReportFromAWorkerIsShownByTheUserInterfaceThreadAndWaitsForTheAnswer)
{
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<bool> reportReturned{false};
    std::optional<std::thread::id> shownOn;
    bool returnedWhileOpen = true;
    Lines shown;
    test::DialogShownHook hook([&](ui::CDialog& dialog) {
        shownOn = std::this_thread::get_id();
        shown = test::ListBoxLines(dialog, kList);
        // The pause gives a Report that returned without waiting time to set the flag before it is
        // read.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        returnedWhileOpen = reportReturned.load();
        test::Click(dialog, kOk);
    });
    std::thread worker([&] {
        CKelvoError::Report(ErrorWith(L"From the worker", {"CWorker::OnIdle"}));
        reportReturned = true;
    });
    EXPECT_TRUE(test::PumpUntil([&] { return reportReturned.load(); }));
    worker.join();
    EXPECT_EQ(shownOn, uiThread);
    EXPECT_FALSE(returnedWhileOpen);
    EXPECT_EQ(shown, (Lines{L"From the worker"}));
}

} // namespace
