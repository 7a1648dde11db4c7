// Time of the input preview (choice of reader, file description, display
// texts) of a 10 M-sample file in each readable format, as the main dialog
// runs it when the user picks an input file. The files are written once, in
// a temporary folder, before the first measurement. Run with
//   PreviewBench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "InputPreview.h"
#include "SignalFiles.h"

namespace {

constexpr std::int32_t kSamples = 10'000'000;

using test::SignalFileKind;

struct Case {
    SignalFileKind kind;
    const char* name;
    std::int32_t textFormat;
};

const test::TempDir& Folder()
{
    static const test::TempDir dir;
    return dir;
}

// Writes the file of a case the first time it is asked for.
std::filesystem::path FileOf(const Case& c)
{
    static std::map<std::string, std::filesystem::path> written;
    auto found = written.find(c.name);
    if (found != written.end()) {
        return found->second;
    }
    static const std::unique_ptr<CKelvoCArrayTD> signal = test::ToneSignal(kSamples, 30.72e6);
    const std::filesystem::path path = Folder() / c.name;
    test::WriteSignalFile(c.kind, path, *signal);
    written.emplace(c.name, path);
    return path;
}

void BM_Preview(benchmark::State& state, Case c)
{
    const std::wstring name = test::Wide(FileOf(c));
    for (auto _ : state) {
        IQFileInfo record = PreviewDefaults();
        try {
            ReadPreviewFileInfo(name.c_str(), c.textFormat, &record);
        } catch (CKelvoError* e) {
            const std::unique_ptr<CKelvoError> owned(e);
            state.SkipWithError(kernel::WideToUtf8(owned->GetMessage() ? owned->GetMessage() : L"").c_str());
            break;
        }
        PreviewTexts texts = MakePreviewTexts(record);
        benchmark::DoNotOptimize(texts);
        if (record.numSamples != kSamples) {
            state.SkipWithError("wrong sample count");
            break;
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Preview, IQBin, Case{SignalFileKind::IQBin, "a.iqbin", kPreviewAdiVsaTxt})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, Wv, Case{SignalFileKind::Wv, "a.wv", kPreviewAdiVsaTxt})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, SIQ, Case{SignalFileKind::Siq, "a.siqd", kPreviewAdiVsaTxt})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, IQTxt, Case{SignalFileKind::IQTxt, "a.iqtxt", kPreviewAdiVsaTxt})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, TimeIQText, Case{SignalFileKind::TimeIQText, "generic.txt", kPreviewTxtTimeIQ})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, AgilentVsaText, Case{SignalFileKind::AgilentVsa, "agilent.txt", kPreviewAgilentVsaTxt})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, AdiVsaText, Case{SignalFileKind::AdiVsa, "adi.txt", kPreviewAdiVsaTxt})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
