// Bandwidth of the vector layer's functions beside memcpy, on buffers of 1 Mi
// and 16 Mi elements (the first fits a large last-level cache, the second
// does not). The bytes counted are those read plus those written, for memcpy
// too, so the GB/s of a function and of memcpy compare directly. Run with
//   VectorBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>

#include "KelvoArrayMath.h"
#include "ipps.h"

namespace {

constexpr std::int64_t kSizes[] = {std::int64_t{1} << 20, std::int64_t{1} << 24};

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A 64-byte aligned buffer of any element type (the library's allocator has no
// double buffers), filled with sample-like data.
template <class T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

template <class T>
T SampleValue(std::mt19937& rng)
{
    if constexpr (std::is_same_v<T, Ipp16s>) {
        return static_cast<Ipp16s>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
    } else if constexpr (std::is_same_v<T, Ipp32fc> || std::is_same_v<T, Complex>) {
        std::uniform_real_distribution<float> unit(-40000.0f, 40000.0f);
        return {unit(rng), unit(rng)};
    } else {
        return static_cast<T>(std::uniform_real_distribution<double>(-40000.0, 40000.0)(rng));
    }
}

template <class T>
Buffer<T> MakeBuffer(std::int64_t n)
{
    Buffer<T> buffer(static_cast<T*>(std::aligned_alloc(64, static_cast<std::size_t>(n) * sizeof(T))));
    std::mt19937 rng(42);
    for (std::int64_t i = 0; i < n; ++i) {
        buffer[i] = SampleValue<T>(rng);
    }
    return buffer;
}

// Runs call(src, dst, n) repeatedly; counts n inputs read and n outputs written.
template <class In, class Out, class Call>
void SourceToDestination(benchmark::State& state, Call call)
{
    const auto n = state.range(0);
    const Buffer<In> src = MakeBuffer<In>(n);
    const Buffer<Out> dst = MakeBuffer<Out>(n);
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(call(src.get(), dst.get(), static_cast<int>(n)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(sizeof(In) + sizeof(Out)));
}

// Runs call(buffer, n) repeatedly on one buffer; `reads` and `writes` say
// whether each element is read, written or both.
template <class T, class Call>
void OnOneBuffer(benchmark::State& state, bool reads, bool writes, Call call)
{
    const auto n = state.range(0);
    const Buffer<T> buffer = MakeBuffer<T>(n);
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(call(buffer.get(), static_cast<int>(n)));
        benchmark::ClobberMemory();
    }
    const std::int64_t passes = (reads ? 1 : 0) + (writes ? 1 : 0);
    state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(sizeof(T)) * passes);
}

template <class T>
void Memcpy(benchmark::State& state)
{
    SourceToDestination<T, T>(state, [](const T* s, T* d, int n) {
        return std::memcpy(d, s, static_cast<std::size_t>(n) * sizeof(T));
    });
}

struct Entry {
    const char* name;
    void (*run)(benchmark::State&);
};

// A multiplier of 1 leaves the data as it is from one iteration to the next.
const Entry kEntries[] = {
    {"memcpy/2B", Memcpy<Ipp16s>},
    {"memcpy/4B", Memcpy<Ipp32f>},
    {"memcpy/8B", Memcpy<Ipp32fc>},
    {"ippsCopy_32fc", [](benchmark::State& s) { SourceToDestination<Ipp32fc, Ipp32fc>(s, ippsCopy_32fc); }},
    {"ippsCopy_16s", [](benchmark::State& s) { SourceToDestination<Ipp16s, Ipp16s>(s, ippsCopy_16s); }},
    {"ippsZero_32fc", [](benchmark::State& s) { OnOneBuffer<Ipp32fc>(s, false, true, ippsZero_32fc); }},
    {"ippsZero_16s", [](benchmark::State& s) { OnOneBuffer<Ipp16s>(s, false, true, ippsZero_16s); }},
    {"ippsConvert_16s32f", [](benchmark::State& s) { SourceToDestination<Ipp16s, Ipp32f>(s, ippsConvert_16s32f); }},
    {"ippsConvert_64f32f", [](benchmark::State& s) { SourceToDestination<Ipp64f, Ipp32f>(s, ippsConvert_64f32f); }},
    {"ippsConvert_32f16s_Sfs/near",
     [](benchmark::State& s) {
         SourceToDestination<Ipp32f, Ipp16s>(
             s, [](const Ipp32f* src, Ipp16s* dst, int n) { return ippsConvert_32f16s_Sfs(src, dst, n, ippRndNear, 0); });
     }},
    {"ippsConvert_32f16s_Sfs/zero,scale 2",
     [](benchmark::State& s) {
         SourceToDestination<Ipp32f, Ipp16s>(
             s, [](const Ipp32f* src, Ipp16s* dst, int n) { return ippsConvert_32f16s_Sfs(src, dst, n, ippRndZero, 2); });
     }},
    {"ippsRealToCplx_32f",
     [](benchmark::State& s) {
         const Buffer<Ipp32f> im = MakeBuffer<Ipp32f>(s.range(0));
         SourceToDestination<Ipp32f, Ipp32fc>(
             s, [&](const Ipp32f* re, Ipp32fc* dst, int n) { return ippsRealToCplx_32f(re, im.get(), dst, n); });
         s.SetBytesProcessed(s.iterations() * s.range(0) * 16);
     }},
    {"ippsMulC_32f",
     [](benchmark::State& s) {
         SourceToDestination<Ipp32f, Ipp32f>(s, [](const Ipp32f* src, Ipp32f* dst, int n) { return ippsMulC_32f(src, 0.5f, dst, n); });
     }},
    {"ippsMulC_32f_I",
     [](benchmark::State& s) { OnOneBuffer<Ipp32f>(s, true, true, [](Ipp32f* p, int n) { return ippsMulC_32f_I(1.0f, p, n); }); }},
    {"ippsMulC_32fc_I",
     [](benchmark::State& s) {
         OnOneBuffer<Ipp32fc>(s, true, true, [](Ipp32fc* p, int n) { return ippsMulC_32fc_I({1.0f, 0.0f}, p, n); });
     }},
    {"ippsAbs_32f", [](benchmark::State& s) { SourceToDestination<Ipp32f, Ipp32f>(s, ippsAbs_32f); }},
    {"ippsMax_32f",
     [](benchmark::State& s) {
         OnOneBuffer<Ipp32f>(s, true, false, [](Ipp32f* p, int n) {
             Ipp32f m = 0;
             ippsMax_32f(p, n, &m);
             return m;
         });
     }},
    {"ippsMin_32f",
     [](benchmark::State& s) {
         OnOneBuffer<Ipp32f>(s, true, false, [](Ipp32f* p, int n) {
             Ipp32f m = 0;
             ippsMin_32f(p, n, &m);
             return m;
         });
     }},
    {"ippsThreshold_GT_32f",
     [](benchmark::State& s) {
         SourceToDestination<Ipp32f, Ipp32f>(s, [](const Ipp32f* src, Ipp32f* dst, int n) { return ippsThreshold_GT_32f(src, dst, n, 100.0f); });
     }},
    {"ippsThreshold_LT_32f",
     [](benchmark::State& s) {
         SourceToDestination<Ipp32f, Ipp32f>(s, [](const Ipp32f* src, Ipp32f* dst, int n) { return ippsThreshold_LT_32f(src, dst, n, -100.0f); });
     }},
    // The two operations of CKelvoArrayMath with work of their own: a temporary
    // buffer, and the pass over the points before the scaling.
    {"CKelvoArrayMath::FindMaxAbs",
     [](benchmark::State& s) {
         OnOneBuffer<float>(s, true, false, [](float* p, int n) { return CKelvoArrayMath::FindMaxAbs(p, n); });
         // Reads the input, writes the magnitudes and reads them again.
         s.SetBytesProcessed(s.iterations() * s.range(0) * static_cast<std::int64_t>(3 * sizeof(float)));
     }},
    {"CKelvoArrayMath::NormalizeToOne/Complex",
     [](benchmark::State& s) {
         OnOneBuffer<Complex>(s, true, true, [](Complex* p, int n) {
             CKelvoArrayMath::NormalizeToOne(p, n);
             return p[0].I;
         });
         // The pass reads the points, the scaling reads and writes them.
         s.SetBytesProcessed(s.iterations() * s.range(0) * static_cast<std::int64_t>(3 * sizeof(Complex)));
     }},
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (const auto& entry : kEntries) {
        auto* bench = benchmark::RegisterBenchmark(entry.name, entry.run);
        for (const auto size : kSizes) {
            bench->Arg(size);
        }
        bench->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
