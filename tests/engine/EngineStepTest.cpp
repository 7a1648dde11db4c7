#include <gtest/gtest.h>

#include <utility>

#include "EngineTestSupport.h"
#include "KelvoReadRSWvFile.h"
#include "KernelTesting.h"

namespace {

// An engine driven step by step on this thread, which is also the
// user-interface thread, so its success box goes straight to the responder.
class EngineSteps : public ::testing::Test {
protected:
    void SetUp() override { ui::SetUiThread(); }

    void Prepare(IQFileType inType, const std::string& in, const std::string& out, std::int32_t outFormat = 0,
                 const std::vector<Complex>& points = test::SignalPoints())
    {
        test::WriteInputFile(inType, dir / in, points);
        engine.SetInputFileName(test::Wide(dir / in).c_str());
        engine.SetOutputFileName(test::Wide(dir / out).c_str());
        engine.outputTextFormat = outFormat;
        engine.SetState(StateStart);
    }
    // Runs steps until the engine reaches `state`.
    void RunUntil(std::int32_t state)
    {
        for (int i = 0; i < 10 && engine.state != state; ++i) {
            const test::ErrorPtr e = test::CatchError([&] { engine.Execute(); });
            ASSERT_EQ(e, nullptr) << test::Message(*e) << "\n" << test::Stack(*e);
        }
        ASSERT_EQ(engine.state, state);
    }
    // Runs steps until one fails and returns its error; none if ten steps
    // pass without one.
    test::ErrorPtr RunUntilError()
    {
        test::ErrorPtr e;
        for (int i = 0; i < 10 && !e; ++i) {
            e = test::CatchError([&] { engine.Execute(); });
        }
        return e;
    }

    test::TempDir dir;
    test::ModalResponder responder;
    CWDruvoEngine engine;
};

TEST_F(EngineSteps, SuccessfulConversionTakesSevenSteps)
{
    Prepare(FileTypeIQBin, "in.iqbin", "out.iqtxt");
    auto* owner = reinterpret_cast<ui::HWND>(0x4242);
    engine.ownerWindow = owner;
    const std::pair<int, int> expected[] = {
        {StateCheckFiles, 1}, {StateCheckFiles, 3}, {StateConvert, 1}, {StateConvert, 2},
        {StateConvert, 3},    {StateFinish, 3},     {StateIdle, 3},
    };
    for (const auto& [state, step] : expected) {
        ASSERT_TRUE(engine.Execute());
        EXPECT_EQ(engine.state, state);
        EXPECT_EQ(engine.step, step);
    }
    EXPECT_FALSE(engine.Execute());

    const auto boxes = responder.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, test::kSuccessText);
    EXPECT_EQ(boxes[0].caption, L"Information");
    EXPECT_EQ(boxes[0].flags, 0x40040u);
    EXPECT_EQ(engine.samples->GetNumPoints(), 0);
    EXPECT_EQ(engine.inputType, FileTypeIQBin);
    EXPECT_EQ(engine.outputType, FileTypeIQTxt);
    EXPECT_FLOAT_EQ(engine.peak, 50.0f / 64.0f);
    EXPECT_EQ(engine.fileInfo->numSamples, test::kSignalPoints);
    EXPECT_EQ(engine.fileInfoCopy->sampleRate, test::kSignalRate);
}

TEST_F(EngineSteps, DpgOutputLeavesTheEngineSamplesUnscaled)
{
    Prepare(FileTypeIQBin, "in.iqbin", "out.txt", FileTypeAdiDpgBlocked);
    RunUntil(StateFinish);
    const auto points = test::SignalPoints();
    ASSERT_EQ(engine.samples->GetNumPoints(), test::kSignalPoints);
    for (int k = 0; k < test::kSignalPoints; ++k) {
        EXPECT_EQ(engine.samples->GetData()[k].I, points[k].I);
        EXPECT_EQ(engine.samples->GetData()[k].Q, points[k].Q);
    }
}

TEST_F(EngineSteps, SiqOutputScaleFollowsThePeak)
{
    auto points = test::SignalPoints();
    for (Complex& p : points) {
        p.I *= 0.64f; // peak 0.5
        p.Q *= 0.64f;
    }
    Prepare(FileTypeIQBin, "in.iqbin", "out.siqh", 0, points);
    RunUntil(StateIdle);
    CKelvoSIQFile reader;
    reader.SetFileName(test::Wide(dir / "out.siqh").c_str());
    IQFileInfo info;
    reader.GetFileInfo(&info);
    EXPECT_FLOAT_EQ(info.dataScale, 0.5f / 32767.0f);
    EXPECT_EQ(info.sampleRate, test::kSignalRate);
}

TEST_F(EngineSteps, FailedStepEndsIdleAndTheNextStartRunsAgain)
{
    // No reader looks into a MATLAB input before the read step.
    engine.SetInputFileName(test::Wide(dir / "in.mat").c_str());
    engine.SetOutputFileName(test::Wide(dir / "out.iqbin").c_str());
    engine.SetState(StateStart);
    const test::ErrorPtr e = RunUntilError();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(test::EndsWith(test::Stack(*e), "CWDruvoEngine::ReadInputFile\nCWDruvoEngine::Execute\n"))
        << test::Stack(*e);
    EXPECT_EQ(engine.state, StateIdle);
    EXPECT_FALSE(engine.Execute());

    test::WriteInputFile(FileTypeMatlab, dir / "in.mat", test::SignalPoints());
    engine.SetState(StateStart);
    RunUntil(StateIdle);
    EXPECT_EQ(responder.Boxes().size(), 1u);
    EXPECT_EQ(test::ReadWithFormatClass(FileTypeIQBin, dir / "out.iqbin").points.size(),
              static_cast<std::size_t>(test::kSignalPoints));
}

TEST_F(EngineSteps, FailedWriteReleasesTheSamplesAsASuccessDoes)
{
    // The write step fails after the whole input was read: the output's
    // folder does not exist.
    Prepare(FileTypeIQBin, "in.iqbin", "missing/out.iqtxt");
    RunUntil(StateConvert);
    const test::ErrorPtr read = test::CatchError([&] { engine.Execute(); });
    ASSERT_EQ(read, nullptr) << test::Message(*read);
    const CKelvoCArrayTD* array = engine.samples.get();
    ASSERT_EQ(array->GetNumPoints(), test::kSignalPoints);

    const test::ErrorPtr e = RunUntilError();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(test::EndsWith(test::Stack(*e), "CWDruvoEngine::WriteOutputFile\nCWDruvoEngine::Execute\n"))
        << test::Stack(*e);
    EXPECT_EQ(engine.state, StateIdle);
    // The same array, empty, ready for the next conversion.
    EXPECT_EQ(engine.samples.get(), array);
    EXPECT_EQ(array->GetNumPoints(), 0);
    EXPECT_EQ(array->GetData(), nullptr);
}

TEST_F(EngineSteps, MeasuringNoPointsFails)
{
    // No reader delivers an empty signal, so the engine is put at that step.
    engine.samples = std::make_unique<CKelvoCArrayTD>();
    engine.SetState(StateConvert);
    engine.step = 2;
    test::ExpectError([&] { engine.Execute(); }, "Null pointer to input data.",
                      "CKelvoArrayMath::FindMaxAbs\nCWDruvoEngine::Execute\n");
    EXPECT_EQ(engine.state, StateIdle);
}

TEST_F(EngineSteps, GetFileInfoRefusesMissingNameAndUnknownType)
{
    test::ExpectError([] { CWDruvoEngine::GetFileInfo(nullptr, FileTypeIQBin); }, "No input file selected.",
                      "CWDruvoEngine::GetFileInfo\n");
    test::ExpectError([] { CWDruvoEngine::GetFileInfo(L"/data/a.xyz", FileTypeUnknown); }, "Unsupported file type.",
                      "CWDruvoEngine::GetFileInfo\n");
    // A MATLAB input is described by the defaults, without looking into the file.
    const auto info = CWDruvoEngine::GetFileInfo(L"/no/such/file.mat", FileTypeMatlab);
    EXPECT_TRUE(info->isComplex);
    EXPECT_EQ(info->numSamples, 0);
    EXPECT_EQ(info->dataScale, 1.0f);
    EXPECT_EQ(info->sampleRate, 0.0);
}

} // namespace

// The description of an R&S input takes one walk over its header, however
// many calls of the reader it makes: as many reads of the file as the
// header read alone.
TEST_F(EngineSteps, RsWvDescriptionReadsTheHeaderOnce)
{
    const auto path = dir / "in.wv";
    test::WriteInputFile(FileTypeRsWv, path, test::SignalPoints());
    const std::wstring name = test::Wide(path);
    std::size_t before = kernel::testing::FileStreamReadCount();
    CKelvoReadRSWvFile reader;
    reader.SetFileName(name.c_str());
    reader.ReadHeader();
    const std::size_t headerReads = kernel::testing::FileStreamReadCount() - before;
    ASSERT_GT(headerReads, 0u);

    before = kernel::testing::FileStreamReadCount();
    const auto info = CWDruvoEngine::GetFileInfo(name.c_str(), FileTypeRsWv);
    EXPECT_EQ(kernel::testing::FileStreamReadCount() - before, headerReads);
    EXPECT_EQ(info->numSamples, test::kSignalPoints);
    EXPECT_EQ(info->sampleRate, test::kSignalRate);
}
