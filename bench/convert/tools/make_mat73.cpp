// Writes the first samples of the benchmarks' IQBin input as a MAT 7.3
// "waveStruct" (Fs, and an n x 1 complex double waveform) with libmatio,
// as other programs write it, compressed with zlib or not.
//
// usage: make_mat73 <input.iqbin> <sample count> <plain|compressed> <output.mat>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MatioWriter.h"

namespace {

// The IQBin header's sample count and rate; the samples follow at byte 1056.
constexpr long kSamplesAt = 1056;

bool ReadInput(const char* path, std::size_t wanted, test::MatioValue& waveform, double& rate)
{
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        return false;
    }
    std::int32_t head[2] = {};
    bool ok = std::fread(head, sizeof head, 1, in) == 1 && std::fread(&rate, sizeof rate, 1, in) == 1 &&
              head[1] >= 0 && std::fseek(in, kSamplesAt, SEEK_SET) == 0;
    const std::size_t n = ok ? std::min(wanted, static_cast<std::size_t>(head[1])) : 0;
    std::vector<float> samples(2 * n);
    ok = ok && std::fread(samples.data(), sizeof(float), samples.size(), in) == samples.size();
    std::fclose(in);
    waveform.name = "waveform";
    waveform.dims = {n, 1};
    for (std::size_t k = 0; k < n; ++k) {
        waveform.real.push_back(samples[2 * k]);
        waveform.imag.push_back(samples[2 * k + 1]);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[3], "plain") != 0 && std::strcmp(argv[3], "compressed") != 0)) {
        std::fprintf(stderr, "usage: make_mat73 <input.iqbin> <sample count> <plain|compressed> <output.mat>\n");
        return 2;
    }
    test::MatioValue waveform;
    double rate = 0.0;
    if (!ReadInput(argv[1], std::strtoull(argv[2], nullptr, 10), waveform, rate)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const bool compressed = std::strcmp(argv[3], "compressed") == 0;
    if (!test::WriteWithMatio(argv[4], MAT_FT_MAT73, {test::WaveStruct({test::Scalar("Fs", rate), waveform})},
                              compressed)) {
        std::fprintf(stderr, "libmatio could not write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
