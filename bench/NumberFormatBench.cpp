// Number formatting and parsing throughput of the kernel layer beside glibc's
// snprintf and sscanf, for the line formats the file writers and readers use.
// Counters are values per second. Run with
//   NumberFormatBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "NumberFormat.h"
#include "NumberScan.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::size_t kValues = 4096;          // a power of two: indices wrap with a mask
constexpr std::size_t kOutputSize = 1 << 20;   // a writer's buffer
constexpr std::size_t kLineRoom = 512;         // flushed (here: restarted) below this

// Sample-like data: a time axis at 1 MHz, I/Q in [-1, 1), 16-bit integers.
struct Samples {
    std::vector<double> time;
    std::vector<float> i;
    std::vector<float> q;
    std::vector<int> counts;

    Samples()
    {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_int_distribution<int> sample(-32768, 32767);
        for (std::size_t n = 0; n < kValues; ++n) {
            time.push_back(static_cast<double>(n) * 1e-6);
            i.push_back(unit(rng));
            q.push_back(unit(rng));
            counts.push_back(sample(rng));
        }
    }
};

const Samples& TheSamples()
{
    static const Samples samples;
    return samples;
}

// Appends one line per iteration to a writer-sized buffer through print
// (out, room, sample index) -> length, restarting the buffer when it is full.
template <class Print>
void RunWriter(benchmark::State& state, int valuesPerLine, Print print)
{
    std::vector<char> output(kOutputSize);
    std::size_t used = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        if (kOutputSize - used < kLineRoom)
            used = 0;
        used += static_cast<std::size_t>(print(output.data() + used, kOutputSize - used, n++ & (kValues - 1)));
    }
    benchmark::DoNotOptimize(output.data());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * valuesPerLine);
}

// snprintf with the call shape of PrintfFormat, so both run the same loop.
class SnprintfFormat {
public:
    explicit SnprintfFormat(const char* format) : format_(format) {}

    template <class... Args>
    int Format(char* out, std::size_t cap, Args... args) const
    {
        return std::snprintf(out, cap, format_, args...);
    }

private:
    const char* format_;
};

// Registers a writer's line format printed by Formatter; arguments(samples,
// k) gives the k-th line's values as a tuple.
template <class Formatter, class Arguments>
void RegisterLine(const std::string& name, const char* format, Arguments arguments)
{
    constexpr int values = std::tuple_size_v<decltype(arguments(TheSamples(), 0))>;
    benchmark::RegisterBenchmark(name.c_str(), [format, arguments](benchmark::State& state) {
        const Samples& s = TheSamples();
        const Formatter formatter(format);
        RunWriter(state, values, [&](char* out, std::size_t room, std::size_t k) {
            return std::apply([&](auto... a) { return formatter.Format(out, room, a...); }, arguments(s, k));
        });
    });
}

template <class Arguments>
void RegisterLineBoth(const char* name, const char* format, Arguments arguments)
{
    RegisterLine<kernel::PrintfFormat>(std::string("BM_Format_") + name, format, arguments);
    RegisterLine<SnprintfFormat>(std::string("BM_Snprintf_") + name, format, arguments);
}

void RegisterFormatBenchmarks()
{
    RegisterLineBoth("TimeIQ_9lE_f_f", "%.9lE\t%f\t%f\n",
                     [](const Samples& s, std::size_t k) { return std::tuple(s.time[k], s.i[k], s.q[k]); });
    RegisterLineBoth("IQ_e_e", "%e\t%e\n", [](const Samples& s, std::size_t k) { return std::tuple(s.i[k], s.q[k]); });
    RegisterLineBoth("IQ_6e_6e", "%.6e %.6e\n",
                     [](const Samples& s, std::size_t k) { return std::tuple(s.i[k], s.q[k]); });
    RegisterLineBoth("Value_f", "%f", [](const Samples& s, std::size_t k) { return std::tuple(s.i[k]); });
    RegisterLineBoth("Count_d", "%d\n", [](const Samples& s, std::size_t k) { return std::tuple(s.counts[k]); });
}

// Lines as the readers meet them, printed once by snprintf.
std::vector<std::string> Lines(const char* format, bool withTime)
{
    const Samples& s = TheSamples();
    std::vector<std::string> lines;
    char text[256];
    for (std::size_t n = 0; n < kValues; ++n) {
        if (withTime)
            std::snprintf(text, sizeof text, format, s.time[n], s.i[n], s.q[n]);
        else
            std::snprintf(text, sizeof text, format, s.i[n], s.q[n]);
        lines.emplace_back(text);
    }
    return lines;
}

template <class Scan>
void RunReader(benchmark::State& state, const std::vector<std::string>& lines, int valuesPerLine, Scan scan)
{
    std::size_t n = 0;
    for (auto _ : state) {
        const int stored = scan(lines[n++ & (kValues - 1)].c_str());
        benchmark::DoNotOptimize(stored);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * valuesPerLine);
}

void BM_Scan_TimeIQ_lf_f_f(benchmark::State& state)
{
    const auto lines = Lines("%.9lE\t%f\t%f\n", true);
    const kernel::ScanfFormat format("%lf%f%f");
    double t;
    float i, q;
    RunReader(state, lines, 3, [&](const char* text) { return format.Scan(text, &t, &i, &q); });
}
BENCHMARK(BM_Scan_TimeIQ_lf_f_f);

void BM_Sscanf_TimeIQ_lf_f_f(benchmark::State& state)
{
    const auto lines = Lines("%.9lE\t%f\t%f\n", true);
    double t;
    float i, q;
    RunReader(state, lines, 3, [&](const char* text) { return std::sscanf(text, "%lf%f%f", &t, &i, &q); });
}
BENCHMARK(BM_Sscanf_TimeIQ_lf_f_f);

void BM_Scan_IQ_f_f(benchmark::State& state)
{
    const auto lines = Lines("%f\t%f\n", false);
    const kernel::ScanfFormat format("%f%f");
    float i, q;
    RunReader(state, lines, 2, [&](const char* text) { return format.Scan(text, &i, &q); });
}
BENCHMARK(BM_Scan_IQ_f_f);

void BM_Sscanf_IQ_f_f(benchmark::State& state)
{
    const auto lines = Lines("%f\t%f\n", false);
    float i, q;
    RunReader(state, lines, 2, [&](const char* text) { return std::sscanf(text, "%f%f", &i, &q); });
}
BENCHMARK(BM_Sscanf_IQ_f_f);

// The writer benchmarks are registered at start-up, beside the BENCHMARK ones.
const bool kFormatBenchmarksRegistered = (RegisterFormatBenchmarks(), true);

} // namespace

BENCHMARK_MAIN();
