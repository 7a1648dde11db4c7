// Time of the input preview (choice of reader, file description, display
// texts) of a 10 M-sample file in each readable format, as the main dialog
// runs it when the user picks an input file; and of R&S wv files whose
// header holds 10^5 and 10^6 binary tags, which the reader walks tag by tag.
// The files are written once, in a temporary folder, before the first
// measurement. Run with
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

// An R&S wv file of one sample whose header holds `tags` empty binary tags
// ("{E-1:#}", 7 bytes each) before its CLOCK and SAMPLES, written the first
// time it is asked for.
std::filesystem::path BinaryTagsFile(std::int64_t tags)
{
    static std::map<std::int64_t, std::filesystem::path> written;
    auto found = written.find(tags);
    if (found != written.end()) {
        return found->second;
    }
    std::string bytes = "{TYPE: SMU-WV,0}";
    for (std::int64_t k = 0; k < tags; ++k) {
        bytes += "{E-1:#}";
    }
    bytes += "{CLOCK:1e6}{SAMPLES:1}{WAVEFORM-5:#\x01\x00\x02\x00}";
    const std::filesystem::path path = Folder() / ("tags-" + std::to_string(tags) + ".wv");
    test::WriteAll(path, bytes);
    written.emplace(tags, path);
    return path;
}

void BM_PreviewWvBinaryTags(benchmark::State& state)
{
    const std::wstring name = test::Wide(BinaryTagsFile(state.range(0)));
    for (auto _ : state) {
        IQFileInfo record = PreviewDefaults();
        try {
            ReadPreviewFileInfo(name.c_str(), kPreviewAdiVsaTxt, &record);
        } catch (CKelvoError* e) {
            const std::unique_ptr<CKelvoError> owned(e);
            state.SkipWithError(kernel::WideToUtf8(owned->GetMessage() ? owned->GetMessage() : L"").c_str());
            break;
        }
        if (record.numSamples != 1 || record.sampleRate != 1e6) {
            state.SkipWithError("wrong description");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_PreviewWvBinaryTags)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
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
