// The real program on a (virtual) display, driven only as a user drives it:
// names typed or picked with Browse, text formats chosen from the lists,
// Convert pressed, the success box answered, the window closed. Each
// converted file is read back with the format classes and compared with
// its input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "ChildProcesses.h"
#include "DesktopUser.h"
#include "SignalFiles.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using test::SignalFileKind;

const std::string kMainTitle = "^Kelvo File Converter$";
const std::string kSuccessTitle = "^Information$";
const std::string kErrorTitle = "^An Error Occurred$";

class ProgramTest : public testing::Test {
protected:
    // The program keeps its key store and data folder in the test's folder.
    std::vector<std::string> Environment() const
    {
        return {"XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "data").string()};
    }

    std::unique_ptr<test::RunningProgram> Start(const fs::path& executable = KELVO_PROGRAM,
                                               const std::vector<int>& ignoredSignals = {})
    {
        return std::make_unique<test::RunningProgram>(executable, dir.path(), Environment(), std::vector<std::string>{},
                                                      ignoredSignals);
    }

    // Starts the program (with those signals ignored) and waits for its window.
    unsigned long StartAndWaitForWindow(const std::vector<int>& ignoredSignals = {})
    {
        program = Start(KELVO_PROGRAM, ignoredSignals);
        const auto window = test::WaitForWindow(kMainTitle, 30, program->Pid());
        if (!window) {
            ADD_FAILURE() << "the main window did not appear";
            return 0;
        }
        return *window;
    }

    // Closes the window as a user does and expects the program to end
    // normally, without a sanitizer report (which would change its status).
    void CloseAndExpectCleanEnd(unsigned long window)
    {
        test::RequestClose(window);
        const auto status = program->WaitForEnd(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
        EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    // Answers the success box, which must appear exactly once.
    void ExpectOneSuccessBox()
    {
        const auto box = test::WaitForWindow(kSuccessTitle, 60, program->Pid());
        ASSERT_TRUE(box.has_value()) << "no success box";
        test::PressKeys(*box, "Return");
        ASSERT_TRUE(test::WaitForWindowGone(kSuccessTitle));
        EXPECT_FALSE(test::WaitForWindow(kSuccessTitle, 1, program->Pid()).has_value()) << "a second success box";
    }

    void ExpectMatlabWaveformConvertedToSiq(unsigned long window, const fs::path& source);

    test::TempDir dir;
    std::unique_ptr<test::RunningProgram> program;
};

// The focus starts on the input Browse button; Tab follows the template:
// input Browse, Convert, input name, the three read-only value fields,
// output Browse, output name, input format list, output format list.
void TypeNamesChooseFormatsAndConvert(unsigned long window, const fs::path& input, const fs::path& output,
                                      int inputFormat, int outputFormat)
{
    test::PressKeys(window, "Tab Tab");
    test::TypeText(window, input.string());
    test::PressKeys(window, "Tab Tab Tab Tab Tab");
    test::TypeText(window, output.string());
    std::string keys = "Tab Home";
    for (int i = 0; i < inputFormat; ++i) {
        keys += " Down";
    }
    keys += " Tab Home";
    for (int i = 0; i < outputFormat; ++i) {
        keys += " Down";
    }
    // Back to the output name, where Enter presses the default button.
    keys += " shift+Tab shift+Tab Return";
    test::PressKeys(window, keys);
}

// Presses the error dialog's Write to File (OK has the focus; Write to File
// is two tab stops on) and returns the details file once it is complete.
std::string WriteErrorDetails(unsigned long errorDialog, const fs::path& folder)
{
    test::PressKeys(errorDialog, "Tab Tab Return");
    const fs::path details = folder / "Error Details 1.txt";
    std::string text;
    for (int i = 0; i < 200 && text.find("Call Stack:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = fs::exists(details) ? test::ReadAll(details) : std::string();
    }
    return text;
}

void ExpectSamplesNear(const CKelvoCArrayTD& expected, const CKelvoCArrayTD& actual, double tolerance)
{
    ASSERT_EQ(actual.GetNumPoints(), expected.GetNumPoints());
    double worst = 0.0;
    for (std::int32_t k = 0; k < expected.GetNumPoints(); ++k) {
        worst = std::max({worst, std::fabs(double(expected.GetData()[k].I) - actual.GetData()[k].I),
                          std::fabs(double(expected.GetData()[k].Q) - actual.GetData()[k].Q)});
    }
    EXPECT_LE(worst, tolerance);
}

TEST_F(ProgramTest, ConvertsTypedNamesWithChosenTextFormats)
{
    struct Row {
        SignalFileKind inputKind;
        const char* inputName;
        int inputFormat; // index in the input list
        SignalFileKind outputKind;
        const char* outputName;
        int outputFormat; // index in the output list
        double tolerance; // of a sample value, full scale 0.5
    };
    const Row rows[] = {
        {SignalFileKind::IQBin, "in.iqbin", 0, SignalFileKind::IQTxt, "out.iqtxt", 0, 1e-6},
        // "Time,I,Q" in, R&S waveform out (scaled to full scale on 16 bits).
        {SignalFileKind::TimeIQCsv, "in.csv", 3, SignalFileKind::Wv, "out.wv", 0, 0.5 / 32767 + 1e-5},
        // "Time I Q" text out.
        {SignalFileKind::IQBin, "in2.iqbin", 0, SignalFileKind::TimeIQText, "out.txt", 5, 1e-6},
    };
    const auto signal = test::ToneSignal(2000, 1e6);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.inputName) + " -> " + r.outputName);
        test::WriteSignalFile(r.inputKind, dir / r.inputName, *signal);
        const unsigned long window = StartAndWaitForWindow();
        ASSERT_NE(window, 0u);
        TypeNamesChooseFormatsAndConvert(window, dir / r.inputName, dir / r.outputName, r.inputFormat,
                                         r.outputFormat);
        ExpectOneSuccessBox();
        const auto in = test::ReadSignalFile(r.inputKind, dir / r.inputName);
        const auto out = test::ReadSignalFile(r.outputKind, dir / r.outputName);
        ASSERT_NE(out, nullptr);
        if (r.outputKind == SignalFileKind::Wv) {
            // The waveform file holds the samples scaled to a largest magnitude of 1.
            CKelvoCArrayTD scaled;
            scaled.Set(in.get());
            for (std::int32_t k = 0; k < scaled.GetNumPoints(); ++k) {
                scaled.GetData()[k].I *= 2.0f;
                scaled.GetData()[k].Q *= 2.0f;
            }
            ExpectSamplesNear(scaled, *out, 2.0 * r.tolerance);
        } else {
            ExpectSamplesNear(*in, *out, r.tolerance);
        }
        EXPECT_NEAR(out->sampleRate, in->sampleRate, in->sampleRate * 1e-6);
        CloseAndExpectCleanEnd(window);
    }
}

// The MATLAB waveform `source`, typed as input, converted to SIQ and
// compared with what the reader reads from it.
void ProgramTest::ExpectMatlabWaveformConvertedToSiq(unsigned long window, const fs::path& source)
{
    const fs::path input = dir / "wave.mat";
    fs::copy_file(source, input);
    TypeNamesChooseFormatsAndConvert(window, input, dir / "out.siqd", 0, 0);
    ExpectOneSuccessBox();

    CWReadMatlabFile reader;
    reader.format = MatlabFormatWavegen;
    reader.SetFileName(test::Wide(input).c_str());
    reader.ReadFromFile();
    const auto out = test::ReadSignalFile(SignalFileKind::Siq, dir / "out.siqd");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->sampleRate, reader.result->sampleRate);
    // 16-bit values on the recording's scale.
    float peak = 0.0f;
    for (std::int32_t k = 0; k < reader.result->GetNumPoints(); ++k) {
        peak = std::max({peak, std::fabs(reader.result->GetData()[k].I), std::fabs(reader.result->GetData()[k].Q)});
    }
    ExpectSamplesNear(*reader.result, *out, peak / 32767.0 + 1e-6);
}

TEST_F(ProgramTest, ConvertsAMatlabWaveformToSIQ)
{
    const unsigned long window = StartAndWaitForWindow();
    ASSERT_NE(window, 0u);
    ExpectMatlabWaveformConvertedToSiq(window, fs::path(KELVO_TEST_DATA_DIR) / "mat" / "wave.mat");
    CloseAndExpectCleanEnd(window);
}

// MAT 7.3 files are read in child processes whose exit status the program
// collects: started by a parent that ignores SIGCHLD, it handles SIGCHLD as
// usual and reads them.
TEST_F(ProgramTest, ConvertsAMatlab73WaveformWhenStartedWithChildSignalsIgnored)
{
    const unsigned long window = StartAndWaitForWindow({SIGCHLD});
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(test::IgnoresSignal(program->Pid(), SIGCHLD));
    ExpectMatlabWaveformConvertedToSiq(window, fs::path(KELVO_MATLAB73_CORPUS_DIR) / "wave.mat");
    CloseAndExpectCleanEnd(window);
}

// The child reading a 7.3 file on which HDF5 loops ends with the program
// when the program is killed, long before its own CPU time (5 s) is up.
TEST_F(ProgramTest, KilledWhileReadingAMatlab73FileLeavesNoChildBehind)
{
    const fs::path input = dir / "loop.mat";
    fs::copy_file(fs::path(KELVO_MATLAB73_CORPUS_DIR) / "hdf5-loop.mat", input);
    const test::OrphanReaper reaper;
    const unsigned long window = StartAndWaitForWindow();
    ASSERT_NE(window, 0u);
    TypeNamesChooseFormatsAndConvert(window, input, dir / "out.siqd", 0, 0);
    const pid_t reader = test::WaitForBusyChild(program->Pid(), std::chrono::milliseconds(300));
    ASSERT_GT(reader, 0) << "no child busy reading";
    ASSERT_EQ(::kill(program->Pid(), SIGKILL), 0);
    ASSERT_TRUE(program->WaitForEnd().has_value());
    const auto used = test::WaitForChildEnd(reader, std::chrono::seconds(60));
    ASSERT_TRUE(used.has_value()) << "the child outlived the program";
    EXPECT_LT(*used, std::chrono::seconds(4)) << "the child ended only when its CPU time was up";
}

TEST_F(ProgramTest, BadInputShowsTheErrorDialogWhichWritesItsDetails)
{
    test::WriteAll(dir / "bad.iqbin", "this is not an IQBin file");
    const unsigned long window = StartAndWaitForWindow();
    ASSERT_NE(window, 0u);
    TypeNamesChooseFormatsAndConvert(window, dir / "bad.iqbin", dir / "out.iqtxt", 0, 0);

    const auto errorDialog = test::WaitForWindow(kErrorTitle, 60, program->Pid());
    ASSERT_TRUE(errorDialog.has_value()) << "no error dialog";
    const std::string text = WriteErrorDetails(*errorDialog, dir.path());
    EXPECT_NE(text.find("IQ binary file"), std::string::npos) << text;
    EXPECT_NE(text.find("CKelvoIQBinFile::"), std::string::npos) << text;
    EXPECT_NE(text.find("CWDruvoEngineThread::OnIdle"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "out.iqtxt"));

    test::PressKeys(*errorDialog, "shift+Tab shift+Tab Return");
    ASSERT_TRUE(test::WaitForWindowGone(kErrorTitle));
    CloseAndExpectCleanEnd(window);
}

TEST_F(ProgramTest, AFileSizeLimitFailsTheWriteWithTheWritersMessage)
{
    // Some 5 MB of IQTxt output against a limit of 64 KiB.
    test::WriteSignalFile(SignalFileKind::IQBin, dir / "in.iqbin", *test::ToneSignal(200'000, 1e6));
    const unsigned long window = StartAndWaitForWindow();
    ASSERT_NE(window, 0u);
    // The running program gets the limit that `ulimit -f 64` in its shell
    // would have given it.
    rlimit limit{};
    ASSERT_EQ(::prlimit(program->Pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(::prlimit(program->Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    TypeNamesChooseFormatsAndConvert(window, dir / "in.iqbin", dir / "out.iqtxt", 0, 0);

    const auto errorDialog = test::WaitForWindow(kErrorTitle, 60, program->Pid());
    ASSERT_TRUE(errorDialog.has_value()) << (program->IsRunning() ? "no error dialog" : "the program ended");
    const std::string text = WriteErrorDetails(*errorDialog, dir.path());
    EXPECT_NE(text.find("Error while writing to a file."), std::string::npos) << text;
    EXPECT_NE(text.find("CKelvoIQTxtFile::WriteToFile"), std::string::npos) << text;
    // Neither the output nor the writer's temporary file is left.
    for (const auto& name : test::FileNamesIn(dir.path())) {
        EXPECT_TRUE(name == "in.iqbin" || name == "Error Details 1.txt" || fs::is_directory(dir / name)) << name;
    }

    test::PressKeys(*errorDialog, "shift+Tab shift+Tab Return");
    ASSERT_TRUE(test::WaitForWindowGone(kErrorTitle));
    CloseAndExpectCleanEnd(window);
}

TEST_F(ProgramTest, ClosingDuringALongConversionHidesTheWindowAtOnceAndEndsAfterTheStep)
{
    // Millions of samples written as text: a step of seconds, long enough
    // to close the window while the output is being written.
    constexpr std::int32_t kSamples = 4'000'000;
    const fs::path work = dir / "work";
    fs::create_directory(work);
    const auto signal = test::ToneSignal(kSamples, 1e6);
    test::WriteSignalFile(SignalFileKind::IQBin, work / "long.iqbin", *signal);
    const unsigned long window = StartAndWaitForWindow();
    ASSERT_NE(window, 0u);
    TypeNamesChooseFormatsAndConvert(window, work / "long.iqbin", work / "long.txt", 0, 4);

    // The output's temporary file appears beside the input when the writing
    // step begins.
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (test::FileNamesIn(work).size() < 2 && std::chrono::steady_clock::now() < waitUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(test::FileNamesIn(work).size(), 2u) << "the conversion did not begin writing";

    test::RequestClose(window);
    const auto closed = std::chrono::steady_clock::now();
    // Looked at again and again: the window must leave the screen within
    // 200 ms of the close, while the worker is still writing (the program
    // itself waits at least 500 ms before it ends).
    bool hidden = false;
    while (!hidden && std::chrono::steady_clock::now() - closed < std::chrono::milliseconds(200)) {
        hidden = !test::WindowViewable(window);
        if (!hidden) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_TRUE(hidden) << "the window was still on the screen 200 ms after it was closed";

    // The program ends once the step under way is done, without the success
    // box; the file that step wrote is whole, and nothing else is left.
    const auto status = program->WaitForEnd(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(test::FileNamesIn(work), (std::vector<std::string>{"long.iqbin", "long.txt"}));
    const auto out = test::ReadSignalFile(SignalFileKind::IQText, work / "long.txt");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetNumPoints(), kSamples);
    EXPECT_FALSE(test::WindowShown(kMainTitle));
}

TEST_F(ProgramTest, ASignalDuringTheWriteRemovesTheTemporaryFileAndKeepsThePreviousOutput)
{
    // Enough samples that writing them as IQTxt takes a second or more.
    constexpr std::int32_t kSamples = 20'000'000;
    const std::string previousOutput = "an output written before, which must stay as it is\n";
    const fs::path work = dir / "work";
    fs::create_directory(work);
    test::WriteSignalFile(SignalFileKind::IQBin, work / "in.iqbin", *test::ToneSignal(kSamples, 1e6));
    // A logout or shutdown, Ctrl+C in the terminal that started it, a closed terminal.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        test::WriteAll(work / "out.iqtxt", previousOutput);
        const unsigned long window = StartAndWaitForWindow();
        ASSERT_NE(window, 0u);
        TypeNamesChooseFormatsAndConvert(window, work / "in.iqbin", work / "out.iqtxt", 0, 0);
        ASSERT_TRUE(test::WaitForTemporaryFile(*program, work)) << "the conversion did not begin writing";

        ::kill(program->Pid(), signal);
        const auto status = program->WaitForEnd(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "status " << *status;
        EXPECT_EQ(test::FileNamesIn(work), (std::vector<std::string>{"in.iqbin", "out.iqtxt"}));
        EXPECT_EQ(test::ReadAll(work / "out.iqtxt"), previousOutput);
        EXPECT_FALSE(test::WindowShown(kMainTitle));
    }
}

// When the window is closed, relative to a conversion of some 1.5 million
// samples to text that the test measured beforehand.
struct CloseMoment {
    const char* what;
    double writtenShare;  // close once the temporary output holds this share of the whole output
    bool atEnd;           // close once the output has its name (the conversion has ended)
    bool writeFails;      // a file-size limit fails the write near its end
};

TEST_F(ProgramTest, ClosingNearTheEndOfAConversionShowsNoDialogAndEndsWithTheOutputWholeOrAbsent)
{
    constexpr std::int32_t kSamples = 1'500'000;
    const fs::path work = dir / "work";
    fs::create_directory(work);
    test::WriteSignalFile(SignalFileKind::IQBin, work / "in.iqbin", *test::ToneSignal(kSamples, 1e6));
    const std::vector<std::string> inputOnly{"in.iqbin"};
    const std::vector<std::string> inputAndOutput{"in.iqbin", "out.txt"};

    // The whole output, from a conversion left to finish.
    std::string whole;
    {
        const unsigned long window = StartAndWaitForWindow();
        ASSERT_NE(window, 0u);
        TypeNamesChooseFormatsAndConvert(window, work / "in.iqbin", work / "out.txt", 0, 4);
        ExpectOneSuccessBox();
        CloseAndExpectCleanEnd(window);
        whole = test::ReadAll(work / "out.txt");
        fs::remove(work / "out.txt");
    }
    ASSERT_GT(whole.size(), 10'000'000u);

    const CloseMoment moments[] = {
        {"half written", 0.5, false, false},
        {"nine tenths written", 0.9, false, false},
        {"all but the last buffers written", 0.97, false, false},
        {"output just named", 0.0, true, false},
        {"half written, the write failing", 0.5, false, true},
        {"just before the write fails", 0.88, false, true},
    };
    for (const CloseMoment& m : moments) {
        SCOPED_TRACE(m.what);
        const unsigned long window = StartAndWaitForWindow();
        ASSERT_NE(window, 0u);
        if (m.writeFails) {
            rlimit limit{};
            ASSERT_EQ(::prlimit(program->Pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
            limit.rlim_cur = whole.size() * 9 / 10;
            ASSERT_EQ(::prlimit(program->Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        TypeNamesChooseFormatsAndConvert(window, work / "in.iqbin", work / "out.txt", 0, 4);

        // Looked for every millisecond or two: the temporary file's size, or
        // the end of the write (the output named, or the temporary file gone).
        // On a busy machine the write may pass between two looks: its dialog,
        // looked for less often, then tells that it has ended.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto nextDialogLook = std::chrono::steady_clock::now();
        bool sawTemporary = false;
        bool atShare = false;
        bool writeEnded = false;
        while (!atShare && !writeEnded && std::chrono::steady_clock::now() < until) {
            std::error_code ignored;
            bool temporary = false;
            bool named = false;
            for (const auto& entry : fs::directory_iterator(work, ignored)) {
                const std::string name = entry.path().filename().string();
                named = named || name == "out.txt";
                if (name != "in.iqbin" && name != "out.txt") {
                    temporary = true;
                    const double written = double(entry.file_size(ignored));
                    atShare = atShare || (!m.atEnd && written >= m.writtenShare * double(whole.size()));
                }
            }
            sawTemporary = sawTemporary || temporary;
            writeEnded = named || (sawTemporary && !temporary);
            if (!atShare && !writeEnded && std::chrono::steady_clock::now() >= nextDialogLook) {
                writeEnded = test::WindowShown(kSuccessTitle) || test::WindowShown(kErrorTitle);
                nextDialogLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            }
            if (!atShare && !writeEnded) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_TRUE(atShare || writeEnded) << "the conversion did not get there";
        test::RequestClose(window);

        // Until the program ends, no box or error dialog may come up once
        // the close was taken, which hides the window at once. A dialog over
        // the window still on the screen came first (the write ended before
        // the close arrived, as on a busy machine it may): the window takes
        // no close while it is up, so the test answers it and closes again.
        bool dialogAfterClose = false;
        bool dialogFirst = false;
        std::optional<int> status;
        const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!status && !dialogAfterClose && !dialogFirst && std::chrono::steady_clock::now() < waitEnd) {
            if (test::WindowShown(kSuccessTitle) || test::WindowShown(kErrorTitle)) {
                dialogFirst = test::WindowViewable(window);
                dialogAfterClose = !dialogFirst;
            }
            status = program->WaitForEnd(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(dialogAfterClose) << "a dialog appeared after the window was closed";
        if (!status && (dialogFirst || dialogAfterClose)) {
            const auto box = test::WaitForWindow("^(Information|An Error Occurred)$", 5, program->Pid());
            if (box) {
                test::PressKeys(*box, "Return");
            }
            if (dialogFirst) {
                test::RequestClose(window);
            }
        }
        if (!status) {
            status = program->WaitForEnd(std::chrono::seconds(60));
        }
        ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
        EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);

        // The write under way when the window was closed was finished: its
        // output is whole, or absent when it failed, and no temporary file
        // is left beside it.
        const auto names = test::FileNamesIn(work);
        if (m.writeFails) {
            EXPECT_EQ(names, inputOnly);
        } else {
            EXPECT_EQ(names, inputAndOutput);
            EXPECT_TRUE(test::ReadAll(work / "out.txt") == whole) << "the output is not whole";
        }
        fs::remove(work / "out.txt");
    }
}

// The pixels of a PNG file laid out as a window's icon property: width,
// height, then one ARGB value per pixel, row by row.
std::vector<unsigned long> IconProperty(const fs::path& png)
{
    const std::string pam = test::Shell("pngtopam -alphapam " + test::Quoted(png.string()));
    const std::size_t header = pam.find("ENDHDR\n");
    if (pam.rfind("P7\n", 0) != 0 || header == std::string::npos ||
        pam.find("TUPLTYPE RGB_ALPHA") == std::string::npos || pam.find("MAXVAL 255") == std::string::npos) {
        ADD_FAILURE() << "pngtopam gave no RGBA image of " << png;
        return {};
    }
    auto number = [&](const char* key) {
        return std::stoul(pam.substr(pam.find(key) + std::strlen(key)));
    };
    const unsigned long width = number("WIDTH ");
    const unsigned long height = number("HEIGHT ");
    const auto* pixels = reinterpret_cast<const unsigned char*>(pam.data() + header + 7);
    std::vector<unsigned long> icon{width, height};
    for (unsigned long k = 0; k < width * height; ++k) {
        const unsigned char* p = pixels + 4 * k;
        icon.push_back((static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) |
                       (static_cast<unsigned long>(p[1]) << 8) | p[2]);
    }
    EXPECT_EQ(pam.size(), header + 7 + 4 * width * height);
    return icon;
}

TEST_F(ProgramTest, TheWindowAndItsDialogsShowTheProgramsIcon)
{
    const std::vector<unsigned long> icon = IconProperty(KELVO_ICON_PNG);
    ASSERT_EQ(icon.size(), 2 + 48 * 48);
    // The program runs from the build folder, where no icon is installed:
    // it carries its own.
    const unsigned long window = StartAndWaitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(test::WindowIcon(window), icon);

    // Convert with no names: the error dialog.
    test::PressKeys(window, "Tab Return");
    const auto errorDialog = test::WaitForWindow(kErrorTitle, 60, program->Pid());
    ASSERT_TRUE(errorDialog.has_value()) << "no error dialog";
    EXPECT_EQ(test::WindowIcon(*errorDialog), icon);
    test::PressKeys(*errorDialog, "Return");
    ASSERT_TRUE(test::WaitForWindowGone(kErrorTitle));
    CloseAndExpectCleanEnd(window);
}

TEST_F(ProgramTest, ARenamedProgramFailsStartUpWithTheVersionMessage)
{
    const fs::path renamed = dir / "renamed-converter";
    fs::copy_file(KELVO_PROGRAM, renamed);
    program = Start(renamed);
    const auto errorDialog = test::WaitForWindow(kErrorTitle, 30, program->Pid());
    ASSERT_TRUE(errorDialog.has_value()) << "no error dialog";
    EXPECT_FALSE(test::WindowShown(kMainTitle));
    const std::string text = WriteErrorDetails(*errorDialog, dir.path());
    EXPECT_NE(text.find("Error getting size of version information."), std::string::npos) << text;
    EXPECT_NE(text.find("CKelvoAppType::Initialize"), std::string::npos) << text;
    EXPECT_NE(text.find("CWDruvoApp::InitInstance"), std::string::npos) << text;

    test::PressKeys(*errorDialog, "shift+Tab shift+Tab Return");
    const auto status = program->WaitForEnd();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(test::WindowShown(kMainTitle));
}

TEST(ProgramWithoutDisplay, SaysThatItNeedsOneAndFails)
{
    int status = 0;
    const std::string out =
        test::Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + test::Quoted(KELVO_PROGRAM) + " 2>&1", &status);
    EXPECT_NE(out.find("graphical display"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

} // namespace
