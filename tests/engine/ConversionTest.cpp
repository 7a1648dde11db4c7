#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"
#include "KelvoSIQFile.h"
#include "VectorAllocatorScopes.h"

namespace {

using test::WorkerRun;

// One file format as the tests use it: its file name, the text-format
// choice that selects it, how closely it keeps a value of magnitude below 1,
// whether it stores the signal scaled to a largest value of 1, and whether
// it stores the sample rate.
struct Format {
    IQFileType type;
    const char* file;
    std::int32_t choice;
    double precision;
    bool normalises;
    bool storesRate;
};

constexpr double kSixDecimals = 1.0e-6;
constexpr double kHalfStep = 0.55 / 32767.0;

constexpr Format kSiq{FileTypeSiq, ".siqh", 0, kHalfStep, false, true};
constexpr Format kIQTxt{FileTypeIQTxt, ".iqtxt", 0, kSixDecimals, false, true};
constexpr Format kIQBin{FileTypeIQBin, ".iqbin", 0, 0.0, false, true};
constexpr Format kAgilent{FileTypeAgilentVsaTxt, "_agilent.txt", FileTypeAgilentVsaTxt, kSixDecimals, false, true};
constexpr Format kAdiVsa{FileTypeAdiVsaTxt, "_adi.txt", FileTypeAdiVsaTxt, kSixDecimals, false, true};
constexpr Format kTxtIQ{FileTypeTxtIQ, "_iq.txt", FileTypeTxtIQ, kSixDecimals, false, false};
constexpr Format kTxtTimeIQ{FileTypeTxtTimeIQ, "_time.txt", FileTypeTxtTimeIQ, kSixDecimals, false, true};
constexpr Format kCsv{FileTypeCsvTimeIQ, ".csv", FileTypeCsvTimeIQ, kSixDecimals, false, true};
constexpr Format kWv{FileTypeRsWv, ".wv", 0, kHalfStep, true, true};
constexpr Format kDpgInterleaved{FileTypeAdiDpgInterleaved, "_dpg1.txt", FileTypeAdiDpgInterleaved, kHalfStep, true, false};
constexpr Format kDpgBlocked{FileTypeAdiDpgBlocked, "_dpg2.txt", FileTypeAdiDpgBlocked, kHalfStep, true, false};
constexpr Format kMatlab{FileTypeMatlab, ".mat", 0, 0.0, false, true};

constexpr Format kInputs[] = {kSiq, kIQTxt, kIQBin, kAgilent, kAdiVsa, kTxtTimeIQ, kCsv, kWv, kMatlab};
constexpr Format kOutputs[] = {kSiq,     kIQTxt, kIQBin, kAgilent, kAdiVsa,         kTxtIQ,
                               kTxtTimeIQ, kCsv, kWv,    kMatlab,  kDpgInterleaved, kDpgBlocked};

void ExpectPoints(const std::vector<Complex>& got, const std::vector<Complex>& expected, double tolerance)
{
    ASSERT_EQ(got.size(), expected.size());
    double worst = 0.0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        worst = std::max({worst, std::fabs(double(got[k].I) - expected[k].I), std::fabs(double(got[k].Q) - expected[k].Q)});
    }
    EXPECT_LE(worst, tolerance);
}

// Reads the output back with its format class and compares it with the
// input's points as the input's reader gives them.
void ExpectConverted(const std::vector<Complex>& read, const Format& in, const Format& out,
                     const std::filesystem::path& outPath)
{
    test::ReadBack back;
    if (const test::ErrorPtr e = test::CatchError([&] { back = test::ReadWithFormatClass(out.type, outPath); })) {
        ADD_FAILURE() << "the output does not read as its type: " << test::Message(*e);
        return;
    }
    // Scaling to 1 magnifies the input's error by 1 / peak (below 1.3 here).
    const double tolerance = (in.precision + out.precision) * 1.3 + 1.0e-7;
    ExpectPoints(back.points, out.normalises ? test::Normalised(read) : read, tolerance);
    if (out.storesRate) {
        EXPECT_NEAR(back.rate, test::kSignalRate, test::kSignalRate * 1.0e-6);
    }
}

class Conversions : public ::testing::Test {
protected:
    // Converts and serves the worker's box; true when one more box than
    // before was shown and it is the success box.
    bool ConvertAndServe(const std::filesystem::path& in, std::int32_t inChoice, const std::filesystem::path& out,
                         std::int32_t outChoice)
    {
        const std::size_t errorsBefore = responder.Errors().size();
        const std::size_t before = responder.Boxes().size() + errorsBefore;
        test::StartConversion(in, inChoice, out, outChoice, owner);
        if (!responder.ServeUntilShown(before + 1)) {
            return false;
        }
        const auto boxes = responder.Boxes();
        return responder.Errors().size() == errorsBefore && !boxes.empty() &&
               boxes.back().text == test::kSuccessText && boxes.back().owner == owner;
    }

    // Converts and serves the worker's error dialog; the error, when one
    // more error and nothing else was shown.
    std::optional<test::RecordedError> ConvertExpectingError(const std::filesystem::path& in, std::int32_t inChoice,
                                                             const std::filesystem::path& out, std::int32_t outChoice)
    {
        const std::size_t errorsBefore = responder.Errors().size();
        const std::size_t before = responder.Boxes().size() + errorsBefore;
        test::StartConversion(in, inChoice, out, outChoice, owner);
        if (!responder.ServeUntilShown(before + 1) || responder.Errors().size() != errorsBefore + 1) {
            return std::nullopt;
        }
        return responder.Errors().back();
    }

    ui::HWND owner = reinterpret_cast<ui::HWND>(0x77);
    test::TempDir dir;
    test::ModalResponder responder;
};

TEST_F(Conversions, EveryInputFormatToEveryOutputFormat)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const auto source = test::SignalPoints();
    for (const Format& in : kInputs) {
        const auto inPath = dir / (std::string("in") + in.file);
        test::WriteInputFile(in.type, inPath, source);
        const auto read = in.normalises ? test::Normalised(source) : source;
        for (const Format& out : kOutputs) {
            SCOPED_TRACE(::testing::Message() << "input " << in.type << ", output " << out.type);
            const auto outPath = dir / ("out_" + std::to_string(in.type) + "_" + std::to_string(out.type) + out.file);
            ASSERT_TRUE(ConvertAndServe(inPath, in.choice, outPath, out.choice));
            ExpectConverted(read, in, out, outPath);
        }
    }
}

// The files a format's file name stands for: a SIQ recording is a pair.
std::vector<std::string> FilesOf(const Format& format, const std::string& stem)
{
    if (format.type == FileTypeSiq) {
        return {stem + ".siqd", stem + ".siqh"};
    }
    return {stem + format.file};
}

// Folders named like formats: each file's type is its own name's, the
// output lands in the folder named, the input's folder is left as it was,
// and nothing is written beside the output's folder (files there that a cut
// at the folder's last '.' would name keep their contents).
TEST_F(Conversions, FoldersNamedLikeFormatsNeitherChooseNorMoveTheFiles)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const auto source = test::SignalPoints();
    struct Case {
        const char* inFolder;
        Format in;
        const char* outFolder;
        Format out;
    };
    const Case cases[] = {
        {"plain", kIQBin, "my.material", kIQBin},
        {"plain", kIQBin, "old.wv_files", kIQBin},
        {"plain", kIQBin, "take.iqtxt.d", kIQBin},
        {"plain", kIQBin, "run.siqd.d", kIQTxt},
        {"plain", kIQBin, "run.siqd.d", kSiq},
        {"my.material", kIQBin, "plain", kIQTxt},
        {"old.wv_files", kIQBin, "plain", kIQTxt},
        {"a.mat.d", kSiq, "y.wv.d", kDpgBlocked},
        {"x.iqbin.d", kCsv, "notes.txt.d", kCsv},
        {"run.siqh.d", kAgilent, "z.mat.d", kWv},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inFolder << "/in" << c.in.file << " -> " << c.outFolder << "/out"
                                          << c.out.file);
        const auto parent = dir / ("case" + std::to_string(++caseNumber));
        const auto inFolder = parent / c.inFolder;
        const auto outFolder = parent / c.outFolder;
        std::filesystem::create_directories(inFolder);
        std::filesystem::create_directories(outFolder);
        const std::string outFolderStem = std::filesystem::path(c.outFolder).stem().string();
        const std::vector<std::string> decoys = {outFolderStem + ".siqd", outFolderStem + ".siqh"};
        for (const std::string& name : decoys) {
            test::WriteAll(parent / name, "previous");
        }
        const auto inPath = inFolder / ("in" + std::string(c.in.file));
        const auto outPath = outFolder / ("out" + std::string(c.out.file));
        test::WriteInputFile(c.in.type, inPath, source);

        if (!ConvertAndServe(inPath, c.in.choice, outPath, c.out.choice)) {
            ADD_FAILURE() << "no success box";
            continue;
        }
        ExpectConverted(c.in.normalises ? test::Normalised(source) : source, c.in, c.out, outPath);
        EXPECT_EQ(test::FileNamesIn(inFolder), FilesOf(c.in, "in"));
        EXPECT_EQ(test::FileNamesIn(outFolder), FilesOf(c.out, "out"));
        std::vector<std::string> beside = decoys;
        beside.insert(beside.end(), {c.inFolder, c.outFolder});
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(test::FileNamesIn(parent), beside);
        for (const std::string& name : decoys) {
            EXPECT_EQ(test::ReadAll(parent / name), "previous");
        }
    }
}

// A SIQ output name is cut once, at its last '.', and its pair takes the case
// of its SIQ extension: a name such as "meas.siqd.txt" (the natural name of a
// text export of "meas.siqd", which its SIQ extension makes a SIQ output
// whatever text format is chosen) writes a pair of its own, and the input
// pair stays byte for byte as it was.
TEST_F(Conversions, SiqOutputsWriteThePairTheirNameGives)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const auto source = test::SignalPoints();
    struct Case {
        const char* inHeader;
        const char* inData;
        const char* input;  // the input's name, one of its pair
        const char* output;
        std::int32_t outChoice;
        const char* outHeader;
        const char* outData;
    };
    const Case cases[] = {
        {"meas.siqh", "meas.siqd", "meas.siqd", "meas.siqd.txt", FileTypeTxtTimeIQ, "meas.siqd.siqh", "meas.siqd.siqd"},
        {"meas.siqh", "meas.siqd", "meas.siqh", "meas.siqd.txt", FileTypeTxtIQ, "meas.siqd.siqh", "meas.siqd.siqd"},
        {"rec.siqh", "rec.siqd", "rec.siqd", "rec.siqh.bak", 0, "rec.siqh.siqh", "rec.siqh.siqd"},
        // A pair kept in upper case (as removable media keep names) is read
        // through either name and written under its own names.
        {"REC.SIQH", "REC.SIQD", "REC.SIQD", "OUT.SIQH", 0, "OUT.SIQH", "OUT.SIQD"},
        {"REC.SIQH", "REC.SIQD", "REC.SIQH", "REC.SIQD.TXT", FileTypeTxtTimeIQ, "REC.SIQD.SIQH", "REC.SIQD.SIQD"},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input << " -> " << c.output);
        const auto folder = dir / ("case" + std::to_string(++caseNumber));
        std::filesystem::create_directories(folder);
        // The input pair is made in lower case and given its names.
        test::WriteInputFile(FileTypeSiq, folder / "made.siqh", source);
        std::filesystem::rename(folder / "made.siqh", folder / c.inHeader);
        std::filesystem::rename(folder / "made.siqd", folder / c.inData);
        // An old pair under the output's names is replaced.
        if (std::string(c.outHeader) != c.inHeader) {
            test::WriteAll(folder / c.outHeader, "previous");
            test::WriteAll(folder / c.outData, "previous");
        }
        const auto before = test::FolderState(folder);

        ASSERT_TRUE(ConvertAndServe(folder / c.input, 0, folder / c.output, c.outChoice));

        auto after = test::FolderState(folder);
        EXPECT_EQ(after[c.inHeader], before.at(c.inHeader));
        EXPECT_EQ(after[c.inData], before.at(c.inData));
        EXPECT_NE(after[c.outHeader], "previous");
        EXPECT_NE(after[c.outData], "previous");
        std::vector<std::string> names;
        for (const auto& entry : after) {
            names.push_back(entry.first);
        }
        std::vector<std::string> expected = {c.inHeader, c.inData, c.outHeader, c.outData};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        for (const char* name : {c.output, c.outHeader, c.outData}) {
            SCOPED_TRACE(name);
            ExpectConverted(source, kSiq, kSiq, folder / name);
        }
    }
}

// A link on one name of a SIQ output that leads to another pair is refused
// before anything is written: the pair it leads to keeps its recording.
TEST_F(Conversions, SiqOutputThroughALinkToAnotherPairIsRefused)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    test::WriteInputFile(FileTypeSiq, dir / "real.siqh", std::vector<Complex>(5, Complex{1.0f, -1.0f}));
    std::filesystem::create_symlink("real.siqh", dir / "ln.siqh");
    const auto before = test::FolderState(dir.path());

    const auto error = ConvertExpectingError(dir / "in.iqbin", 0, dir / "ln.siqh", 0);
    ASSERT_TRUE(error.has_value());
    const std::string real = std::filesystem::canonical(dir / "real.siqh").string();
    EXPECT_EQ(error->message,
              kernel::FileNameToWide("The SIQ header and data files cannot be written: through a symbolic link,\n"
                                     "their names lead to \"" +
                                     real + "\"\nand \"" + (dir / "ln.siqd").string() +
                                     "\",\nwhich are not the two files of one SIQ pair. Writing them would mix two "
                                     "recordings."));
    EXPECT_EQ(error->callStack, "CKelvoSIQFile::WriteHeader\nCWDruvoEngine::WriteOutputFile\n" + test::kStepStackTail);
    EXPECT_EQ(test::FolderState(dir.path()), before);
}

TEST_F(Conversions, SilentSignalIsWrittenAsZerosInEveryFormat)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const std::vector<Complex> silence(16, Complex{0.0f, 0.0f});
    test::WriteInputFile(FileTypeIQBin, dir / "silence.iqbin", silence);
    for (const Format& out : kOutputs) {
        SCOPED_TRACE(out.type);
        const auto outPath = dir / (std::string("silence_out") + out.file);
        ASSERT_TRUE(ConvertAndServe(dir / "silence.iqbin", 0, outPath, out.choice));
        ExpectPoints(test::ReadWithFormatClass(out.type, outPath).points, silence, 0.0);
    }
}

TEST_F(Conversions, RefusedFilesAreReportedOnce)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    const auto in = dir / "in.iqbin";
    const auto out = dir / "out.iqtxt";
    constexpr const char* kInputRefused = "The input file is not a supported file type.";
    constexpr const char* kOutputRefused = "The output file is not a supported file type.\nPlease change the file extension.";
    struct Case {
        std::filesystem::path input;
        std::int32_t inChoice;
        std::filesystem::path output;
        std::int32_t outChoice;
        const char* message;
    };
    const Case cases[] = {
        {dir / "a.txt", FileTypeTxtIQ, out, 0, kInputRefused},
        {dir / "a.txt", FileTypeAdiDpgInterleaved, out, 0, kInputRefused},
        {dir / "a.txt", FileTypeAdiDpgBlocked, out, 0, kInputRefused},
        {dir / "a.txt", 12, out, 0, kInputRefused},
        {dir / "a.xyz", 0, out, 0, kInputRefused},
        {"", 0, out, 0, kInputRefused},
        {in, 0, dir / "out.xyz", 0, kOutputRefused},
        {in, 0, dir / "out.csv", FileTypeTxtTimeIQ, kOutputRefused},
        {in, 0, dir / "out.txt", 0, kOutputRefused},
        {in, 0, "", 0, kOutputRefused},
    };
    std::size_t shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input << " " << c.inChoice << " -> " << c.output << " " << c.outChoice);
        test::StartConversion(c.input, c.inChoice, c.output, c.outChoice);
        ASSERT_TRUE(responder.ServeUntilShown(++shown));
        const auto errors = responder.Errors();
        ASSERT_EQ(errors.size(), shown);
        EXPECT_EQ(errors.back().message, kernel::Utf8ToWide(c.message));
        EXPECT_EQ(errors.back().callStack, test::kStepStackTail);
    }
    EXPECT_TRUE(responder.Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(out));
    // Nothing of the refused conversions is left queued: the next one runs normally.
    ASSERT_TRUE(ConvertAndServe(in, 0, out, 0));
    EXPECT_EQ(run.thread->count, 0);
}

TEST_F(Conversions, ErrorOfEachStepReachesTheErrorDialogOnceWithItsCallStack)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    test::WriteAll(dir / "broken.iqbin", "not an IQBin file");
    struct Case {
        const char* what;
        std::filesystem::path input;
        std::int32_t inChoice;
        std::filesystem::path output;
        std::string stackTail;
    };
    const Case cases[] = {
        {"file information", dir / "broken.iqbin", 0, dir / "a.iqtxt", "CWDruvoEngine::GetFileInfo\n" + test::kStepStackTail},
        {"read", dir / "missing.mat", 0, dir / "b.iqtxt", "CWDruvoEngine::ReadInputFile\n" + test::kStepStackTail},
        {"write", dir / "in.iqbin", 0, dir / "no-such-folder" / "d.iqtxt",
         "CWDruvoEngine::WriteOutputFile\n" + test::kStepStackTail},
    };
    std::size_t shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::StartConversion(c.input, c.inChoice, c.output, 0);
        ASSERT_TRUE(responder.ServeUntilShown(++shown));
        // The worker shows nothing more for this conversion: a request
        // queued behind it is answered with no further box or dialog.
        std::int32_t format = 0;
        CWUIThread::GetParam(&format, ParamInputTextFormat);
        const auto errors = responder.Errors();
        ASSERT_EQ(errors.size(), shown);
        ASSERT_TRUE(errors.back().callStack.has_value());
        EXPECT_TRUE(test::EndsWith(*errors.back().callStack, c.stackTail)) << *errors.back().callStack;
        // The format class's own names come first.
        EXPECT_GT(errors.back().callStack->size(), c.stackTail.size());
        EXPECT_TRUE(errors.back().message.has_value());
        EXPECT_EQ(run.thread->engine->state, StateIdle);
        EXPECT_EQ(run.thread->count, 0);
    }
    EXPECT_TRUE(responder.Boxes().empty());
}

TEST_F(Conversions, SetRequestWhileTheSuccessBoxIsOpenCompletesOnceItIsAnswered)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    test::UiCallWatch watch;
    test::StartConversion(dir / "in.iqbin", 0, dir / "out.iqbin", 0);
    // The worker waits in its success box; this thread has not shown it yet.
    ASSERT_TRUE(watch.WaitForQueued(1));
    EXPECT_TRUE(responder.Boxes().empty());
    CWUIThread::SetParam(L"/data/next.iqbin", ParamInputFileName);
    ASSERT_EQ(responder.Boxes().size(), 1u);
    EXPECT_EQ(responder.Boxes()[0].text, test::kSuccessText);
    const wchar_t* name = nullptr;
    CWUIThread::GetParam(&name, ParamInputFileName);
    EXPECT_STREQ(name, L"/data/next.iqbin");
}

// The requests of another thread (the dialog's part), while this thread
// lets the stepped worker take one message at a time.
class Requester {
public:
    template <class Body>
    explicit Requester(Body body) : thread([this, body] { error = test::CatchError(body); })
    {
    }
    ~Requester() { Join(); }
    void Join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }
    std::thread thread;
    test::ErrorPtr error;
};

TEST_F(Conversions, SetRequestIsServedBetweenTwoSteps)
{
    WorkerRun<test::SteppedEngineThread> run;
    ASSERT_TRUE(run.started);
    auto& worker = *run.thread;
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    {
        Requester dialog([&] { test::StartConversion(dir / "in.iqbin", 0, dir / "first.iqtxt", 0); });
        ASSERT_TRUE(worker.Handle(6)); // five sets and the start
        dialog.Join();
        ASSERT_EQ(dialog.error, nullptr);
    }
    ASSERT_TRUE(worker.Handle(4)); // start, check input, check output, read
    ASSERT_EQ(worker.engine->state, StateConvert);
    ASSERT_EQ(worker.engine->step, 2);

    Requester dialog([&] { CWUIThread::SetParam(test::Wide(dir / "second.iqtxt").c_str(), ParamOutputFileName); });
    ASSERT_TRUE(worker.WaitUntilQueued(MsgSetParam));
    ASSERT_TRUE(worker.Handle(1)); // the step message goes behind the request
    EXPECT_EQ(worker.engine->step, 2);
    EXPECT_TRUE(worker.IsMessageInQueue(MsgSessionContinue, false));
    ASSERT_TRUE(worker.Handle(1)); // the request
    dialog.Join();
    ASSERT_EQ(dialog.error, nullptr);
    ASSERT_TRUE(worker.Handle(3)); // measure, write, finish

    // The write step ran after the request and used the name it set.
    EXPECT_EQ(worker.engine->state, StateIdle);
    EXPECT_EQ(responder.Boxes().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "first.iqtxt"));
    ExpectPoints(test::ReadWithFormatClass(FileTypeIQTxt, dir / "second.iqtxt").points, test::SignalPoints(), 0.0);
    EXPECT_EQ(worker.count, 0);
}

TEST_F(Conversions, SecondConvertRestartsTheConversionUnderWay)
{
    WorkerRun<test::SteppedEngineThread> run;
    ASSERT_TRUE(run.started);
    auto& worker = *run.thread;
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    test::WriteInputFile(FileTypeIQTxt, dir / "other.iqtxt", test::Normalised(test::SignalPoints()));
    {
        Requester dialog([&] { test::StartConversion(dir / "in.iqbin", 0, dir / "first.iqtxt", 0); });
        ASSERT_TRUE(worker.Handle(6));
    }
    ASSERT_TRUE(worker.Handle(4)); // up to the read of the first conversion

    // The second Convert: each of its five sets is served between steps ...
    Requester dialog([&] { test::StartConversion(dir / "other.iqtxt", 0, dir / "second.iqbin", 0); });
    for (int set = 0; set < 5; ++set) {
        ASSERT_TRUE(worker.WaitUntilQueued(MsgSetParam));
        ASSERT_TRUE(worker.Handle(2)); // the step message steps aside, the set is served
    }
    // ... then the first conversion may run a step before the start arrives.
    ASSERT_TRUE(worker.WaitUntilQueued(MsgSessionStart));
    dialog.Join();
    ASSERT_EQ(dialog.error, nullptr);
    ASSERT_TRUE(worker.Handle(1));
    EXPECT_EQ(worker.engine->state, StateConvert);
    EXPECT_EQ(worker.engine->step, 3);
    ASSERT_TRUE(worker.Handle(1)); // the start drops the pending step and begins anew
    EXPECT_EQ(worker.engine->state, StateStart);
    EXPECT_EQ(worker.count, 1);

    worker.RunFreely();
    ASSERT_TRUE(responder.ServeUntilShown(1));
    std::int32_t format = 0;
    CWUIThread::GetParam(&format, ParamInputTextFormat); // the worker is idle again
    EXPECT_EQ(responder.Boxes().size(), 1u);
    EXPECT_TRUE(responder.Errors().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "first.iqtxt"));
    ExpectPoints(test::ReadWithFormatClass(FileTypeIQBin, dir / "second.iqbin").points,
                 test::Normalised(test::SignalPoints()), kSixDecimals);
}

TEST_F(Conversions, TwoStartsQueuedTogetherRunOneConversion)
{
    WorkerRun<test::SteppedEngineThread> run;
    ASSERT_TRUE(run.started);
    auto& worker = *run.thread;
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    {
        Requester dialog([&] { test::StartConversion(dir / "in.iqbin", 0, dir / "out.iqbin", 0); });
        ASSERT_TRUE(worker.Handle(5)); // the sets; the dialog's start stays queued
    }
    worker.PutMessage(MsgSessionStart, nullptr);
    ASSERT_TRUE(worker.Handle(1));
    EXPECT_FALSE(worker.IsMessageInQueue(MsgSessionStart, false));
    worker.RunFreely();
    ASSERT_TRUE(responder.ServeUntilShown(1));
    std::int32_t format = 0;
    CWUIThread::GetParam(&format, ParamInputTextFormat);
    EXPECT_EQ(responder.Boxes().size(), 1u);
}

TEST_F(Conversions, QuitLeavesTheMessagesBehindItUnhandled)
{
    WorkerRun<test::SteppedEngineThread> run;
    ASSERT_TRUE(run.started);
    auto& worker = *run.thread;
    worker.PutMessage(MsgQuit, nullptr);
    worker.PutMessage(MsgSessionStart, nullptr);
    worker.PutMessage(4, nullptr);
    ASSERT_TRUE(worker.Handle(1));
    EXPECT_TRUE(run.WaitForEnd());
    EXPECT_EQ(worker.count, 2);
    EXPECT_EQ(worker.engine->state, StateIdle);
    EXPECT_TRUE(responder.Boxes().empty());
    EXPECT_TRUE(responder.Errors().empty());
}

// The formats that store integers refuse a signal with an infinite or NaN
// sample and leave no file; the floating-point formats keep such values.
TEST_F(Conversions, InfiniteAndNaNSamplesAreRefusedByTheIntegerFormatsOnly)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const std::string siqRefusal = "The signal cannot be written to a SIQ file: it holds an infinite or NaN sample, "
                                   "which the file's 16-bit integers cannot store.";
    const std::string wvRefusal = "The signal cannot be written to an R&S wv file: it holds an infinite or NaN "
                                  "sample, which the file's 16-bit integers cannot store.";
    const std::string dpgRefusal = "The signal cannot be written to an ADI DPG text file: it holds an infinite or "
                                   "NaN sample, which the file's integers cannot store.";
    const std::pair<Format, std::string> refusing[] = {
        {kSiq, siqRefusal}, {kWv, wvRefusal}, {kDpgInterleaved, dpgRefusal}, {kDpgBlocked, dpgRefusal}};
    struct Case {
        const char* what;
        std::size_t point;
        float value;
    };
    const Case cases[] = {
        {"+inf", 3, std::numeric_limits<float>::infinity()},
        {"-inf", 0, -std::numeric_limits<float>::infinity()},
        {"NaN", 63, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto points = test::SignalPoints();
        points[c.point].Q = c.value;
        const auto in = dir / "bad.iqbin";
        test::WriteInputFile(FileTypeIQBin, in, points);
        for (const auto& [out, message] : refusing) {
            SCOPED_TRACE(out.type);
            const std::size_t errorsBefore = responder.Errors().size();
            test::StartConversion(in, 0, dir / (std::string("bad") + out.file), out.choice);
            ASSERT_TRUE(responder.ServeUntilShown(errorsBefore + responder.Boxes().size() + 1));
            const auto errors = responder.Errors();
            ASSERT_EQ(errors.size(), errorsBefore + 1);
            EXPECT_EQ(errors.back().message, kernel::Utf8ToWide(message));
            ASSERT_TRUE(errors.back().callStack.has_value());
            EXPECT_TRUE(test::EndsWith(*errors.back().callStack, "CWDruvoEngine::WriteOutputFile\n" + test::kStepStackTail));
        }
        EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"bad.iqbin"});

        ASSERT_TRUE(ConvertAndServe(in, 0, dir / "kept.iqbin", 0));
        const auto back = test::ReadWithFormatClass(FileTypeIQBin, dir / "kept.iqbin").points;
        ASSERT_EQ(back.size(), points.size());
        EXPECT_EQ(std::memcmp(back.data(), points.data(), points.size() * sizeof(Complex)), 0);
        std::filesystem::remove(dir / "kept.iqbin");
    }
}

// The 16-bit values of a file's stretch of bytes, little-endian.
std::vector<std::int16_t> Int16Values(const std::string& bytes)
{
    std::vector<std::int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), 2 * values.size());
    return values;
}

// A file's text without the date it was written on.
std::string WithoutDate(std::string bytes)
{
    for (const std::string_view tag : {"{DATE:", "FileDateTime:"}) {
        if (const std::size_t at = bytes.find(tag); at != std::string::npos) {
            bytes.erase(at, bytes.find_first_of("}\r\n", at) - at);
        }
    }
    return bytes;
}

// A signal however small is stored in proportion, its largest value at full
// scale (for SIQ, as near it as the stored single-precision scale allows),
// by every writer of 16-bit or scaled integers; signals whose scale has a
// finite reciprocal, the normal and the smallest of these peaks, are
// scaled as they always were. Each tiny signal is written as the same
// signal 2^64 times larger (an exact power of two) is, and SIQ's DataScale
// reads back as the scale that makes the stored integers the signal.
TEST_F(Conversions, TinySignalsAreStoredInProportionAtFullScale)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const float raise = std::ldexp(1.0f, 64);
    const float peaks[] = {0.75f, 1e-30f, 3.9e-34f, 1e-35f, 1e-38f, 1e-39f, 1e-44f, FLT_TRUE_MIN};
    for (const float peak : peaks) {
        SCOPED_TRACE(peak);
        std::vector<Complex> tiny;
        std::vector<Complex> larger;
        for (const Complex& p : test::SignalPoints()) {
            tiny.push_back({p.I / 0.78125f * peak, p.Q / 0.78125f * peak});
            larger.push_back({tiny.back().I * raise, tiny.back().Q * raise});
        }
        const float largest = test::LargestMagnitude(tiny);
        ASSERT_GT(largest, 0.0f);
        test::WriteInputFile(FileTypeIQBin, dir / "tiny.iqbin", tiny);
        test::WriteInputFile(FileTypeIQBin, dir / "larger.iqbin", larger);

        // SIQ: integers of the signal over the scale the header states.
        ASSERT_TRUE(ConvertAndServe(dir / "tiny.iqbin", 0, dir / "tiny.siqh", kSiq.choice));
        CKelvoSIQFile header;
        IQFileInfo info;
        header.SetFileName(test::Wide(dir / "tiny.siqh").c_str());
        header.GetFileInfo(&info);
        const double scale = info.dataScale;
        ASSERT_GT(scale, 0.0);
        const auto stored = Int16Values(test::ReadAll(dir / "tiny.siqd"));
        ASSERT_EQ(stored.size(), 2 * tiny.size());
        int topStored = 0;
        for (std::size_t k = 0; k < stored.size(); ++k) {
            const float value = k % 2 == 0 ? tiny[k / 2].I : tiny[k / 2].Q;
            EXPECT_NEAR(stored[k], value / scale, 0.5 + 1e-3) << "value " << k;
            topStored = std::max(topStored, std::abs(int{stored[k]}));
        }
        EXPECT_EQ(topStored, std::min(32767.0, std::nearbyint(largest / scale)));
        if (!std::isfinite(1.0f / (largest / 32767.0f))) {
            // The smallest scale that stores the peak within full scale.
            EXPECT_GE(scale * 32767.0, largest);
            EXPECT_LT(std::nextafter(static_cast<float>(scale), 0.0f) * 32767.0, largest);
        } else {
            EXPECT_EQ(topStored, 32767);
        }
        // The reader gives the signal back within half a step of the scale.
        const auto back = test::ReadWithFormatClass(FileTypeSiq, dir / "tiny.siqh").points;
        ExpectPoints(back, tiny, 0.5 * scale * (1 + 1e-6) + 2 * largest * FLT_EPSILON + FLT_TRUE_MIN);

        // The formats that scale the signal to a largest value of 1 first.
        for (const Format& out : {kWv, kDpgInterleaved, kDpgBlocked}) {
            SCOPED_TRACE(out.type);
            const auto tinyOut = dir / (std::string("tiny") + out.file);
            const auto largerOut = dir / (std::string("larger") + out.file);
            ASSERT_TRUE(ConvertAndServe(dir / "tiny.iqbin", 0, tinyOut, out.choice));
            ASSERT_TRUE(ConvertAndServe(dir / "larger.iqbin", 0, largerOut, out.choice));
            EXPECT_EQ(WithoutDate(test::ReadAll(tinyOut)), WithoutDate(test::ReadAll(largerOut)));
            ExpectPoints(test::ReadWithFormatClass(out.type, tinyOut).points, test::Normalised(tiny), kHalfStep);
        }
        // The level tag states the RMS and the peak of the samples written,
        // in dB below full scale, as for any signal.
        const std::string wv = test::ReadAll(dir / "tiny.wv");
        const auto values = Int16Values(wv.substr(wv.find('#') + 1, 4 * tiny.size()));
        double sum = 0.0;
        double topPower = 0.0;
        for (std::size_t k = 0; k < values.size(); k += 2) {
            const double i = values[k] / 32767.0;
            const double q = values[k + 1] / 32767.0;
            sum += i * i + q * q;
            topPower = std::max(topPower, i * i + q * q);
        }
        char level[80];
        std::snprintf(level, sizeof level, "{LEVEL OFFS:%.6f,%.6f}", -10 * std::log10(sum / tiny.size()),
                      -10 * std::log10(topPower) + 0.0);
        EXPECT_NE(wv.find(level), std::string::npos) << level;
        EXPECT_EQ(*std::max_element(values.begin(), values.end()), 32767);
    }
}

// An input that holds no samples is refused, whatever the output, with
// words that say so, and no output file is made: from the count its reader
// states before any buffer is sought, or, for a MATLAB input that no reader
// describes, once it is read. Generic text without a sample line is refused
// by the reader's own first pass.
TEST_F(Conversions, InputWithoutSamplesIsRefusedForEveryOutputFormat)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const std::string kNoSamples = "The input file holds no samples.";
    const std::string kNoTextData = "No valid data found in input file.";
    const std::string kTextInfoStack = "CKelvoGenericTxtIQInputFile::ReadFileParams\n"
                                       "CKelvoGenericTxtIQInputFile::GetFileInfo\n"
                                       "CWDruvoEngine::GetFileInfo\n" + test::kStepStackTail;
    struct Case {
        Format in;
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {kSiq, kNoSamples, test::kStepStackTail},
        {kIQTxt, kNoSamples, test::kStepStackTail},
        {kIQBin, kNoSamples, test::kStepStackTail},
        {kAgilent, kNoSamples, test::kStepStackTail},
        {kAdiVsa, kNoSamples, test::kStepStackTail},
        {kWv, kNoSamples, test::kStepStackTail},
        {kMatlab, kNoSamples, test::kStepStackTail},
        {kTxtTimeIQ, kNoTextData, kTextInfoStack},
        {kCsv, kNoTextData, kTextInfoStack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input " << c.in.type);
        const auto in = dir / (std::string("empty") + c.in.file);
        if (c.in.type == FileTypeMatlab) {
            // A waveform of 0 rows, written by scipy.
            std::filesystem::copy_file(std::filesystem::path(KELVO_TEST_DATA_DIR) / "mat" / "wave_zero_rows.mat", in);
        } else {
            test::WriteEmptyRecording(test::KindOf(c.in.type), in, test::kSignalRate);
        }
        const auto inputs = test::FileNamesIn(dir.path());
        for (const Format& out : kOutputs) {
            SCOPED_TRACE(::testing::Message() << "output " << out.type);
            const std::size_t errorsBefore = responder.Errors().size();
            test::StartConversion(in, c.in.choice, dir / (std::string("out") + out.file), out.choice);
            ASSERT_TRUE(responder.ServeUntilShown(errorsBefore + responder.Boxes().size() + 1));
            const auto errors = responder.Errors();
            ASSERT_EQ(errors.size(), errorsBefore + 1);
            EXPECT_EQ(errors.back().message, kernel::Utf8ToWide(c.message));
            EXPECT_EQ(errors.back().callStack, c.stack);
            EXPECT_EQ(test::FileNamesIn(dir.path()), inputs);
        }
    }
    // An R&S wv header without SAMPLES describes a count of 0 too, but the
    // user is told what the file lacks, by its reader.
    const auto noCount = dir / "nocount.wv";
    test::WriteAll(noCount, "{TYPE: SMU-WV,0}{CLOCK:1000}{WAVEFORM-9:#" + std::string(8, '\0') + "}");
    const std::size_t errorsBefore = responder.Errors().size();
    test::StartConversion(noCount, kWv.choice, dir / "out.iqbin", kIQBin.choice);
    ASSERT_TRUE(responder.ServeUntilShown(errorsBefore + responder.Boxes().size() + 1));
    const auto errors = responder.Errors();
    ASSERT_EQ(errors.size(), errorsBefore + 1);
    EXPECT_EQ(errors.back().message, L"The parameter \"SAMPLES\" was not found in the R&S wv file.");
    const std::string stack = errors.back().callStack.value_or("");
    EXPECT_EQ(stack.rfind("CKelvoReadRSWvFile::ReadData\n", 0), 0u) << stack;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.iqbin"));
    EXPECT_TRUE(responder.Boxes().empty());
}

// An input stating more samples than one array holds is refused from its
// description, naming the limit, before its reader seeks a buffer for them;
// no output is made. The files state their counts in a few bytes (SIQ by the
// size of a sparse data file). The largest count an array holds passes that
// check: such an IQBin file is then refused by its reader, for the samples
// it lacks, still without a buffer of their size.
TEST_F(Conversions, InputStatingMoreSamplesThanAnArrayHoldsIsRefusedBeforeAnyBuffer)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    const test::AllocationSpy spy;
    const std::int64_t tooMany[] = {std::int64_t{kMaxSignalPoints} + 1, 300'000'000, INT32_MAX};
    for (const Format& in : {kSiq, kIQTxt, kIQBin, kWv}) {
        for (const std::int64_t count : tooMany) {
            SCOPED_TRACE(::testing::Message() << "input " << in.type << ", " << count << " samples");
            const auto inPath = dir / (std::string("huge") + in.file);
            test::WriteRecordingStating(test::KindOf(in.type), inPath, test::kSignalRate, count);
            const auto inputs = test::FileNamesIn(dir.path());
            const auto error = ConvertExpectingError(inPath, in.choice, dir / "out.iqbin", kIQBin.choice);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->message, kernel::Utf8ToWide(kTooManySamplesMessage));
            EXPECT_EQ(error->callStack, test::kStepStackTail);
            EXPECT_EQ(test::FileNamesIn(dir.path()), inputs);
        }
    }
    const auto most = dir / "most.iqbin";
    test::WriteRecordingStating(test::SignalFileKind::IQBin, most, test::kSignalRate, kMaxSignalPoints);
    const auto error = ConvertExpectingError(most, kIQBin.choice, dir / "out.iqbin", kIQBin.choice);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, L"Error reading the data from an IQ binary file.");
    EXPECT_LT(test::AllocationSpy::Largest(), std::size_t{1} << 20);
}

TEST_F(Conversions, HundredsOfConversionsInOneRun)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    test::WriteInputFile(FileTypeIQBin, dir / "in.iqbin", test::SignalPoints());
    constexpr int kRuns = 300;
    for (int i = 0; i < kRuns; ++i) {
        const Format& out = kOutputs[i % std::size(kOutputs)];
        ASSERT_TRUE(ConvertAndServe(dir / "in.iqbin", 0, dir / (std::string("out") + out.file), out.choice)) << i;
    }
    EXPECT_EQ(responder.Boxes().size(), static_cast<std::size_t>(kRuns));
    EXPECT_TRUE(responder.Errors().empty());
}

} // namespace
