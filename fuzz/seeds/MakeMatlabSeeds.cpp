// Writes small MAT files with libmatio for the MATLAB fuzz targets' seed
// corpora: MAT 7.3 (HDF5) files into the folder given first, and the MAT
// level 5 shapes a waveform can take into the folder given second. Run by
// make_matlab_seeds.sh; the files it writes are committed.

#include <cstdio>
#include <string>
#include <vector>

#include "MatioWriter.h"

namespace {

using test::MatioValue;
using test::Scalar;
using test::WaveStruct;

// The element count is the product of dims: {8, 1} gives 8, {2, 3, 4} gives 24 and {0, 1} gives
// none. Real parts step by 0.25 from -1, so k = 4 gives 0. Imaginary parts are 1/(k + 1), so they
// never divide by zero and no two elements are alike.
MatioValue Waveform(std::vector<std::size_t> dims)
{
    MatioValue waveform;
    waveform.name = "waveform";
    waveform.dims = std::move(dims);
    std::size_t n = 1;
    for (const std::size_t d : waveform.dims) {
        n *= d;
    }
    for (std::size_t k = 0; k < n; ++k) {
        waveform.real.push_back(0.25 * static_cast<double>(k) - 1.0);
        waveform.imag.push_back(1.0 / static_cast<double>(k + 1));
    }
    return waveform;
}

// The file name is relative to the target folder. The compressed flag is passed on to the writer.
struct Seed {
    const char* name;
    std::vector<MatioValue> variables;
    bool compressed = false;
};

bool WriteAll(const std::string& folder, mat_ft version, const std::vector<Seed>& seeds)
{
    bool ok = true;
    for (const Seed& seed : seeds) {
        const std::string path = folder + "/" + seed.name;
        // A failure to remove is ignored, since the file usually does not exist yet. This way a
        // failed write leaves no older file of that name behind.
        std::remove(path.c_str());
        // A failure does not stop the loop, so every file that cannot be written is reported. The
        // result is false if any of them failed.
        if (!test::WriteWithMatio(path, version, seed.variables, seed.compressed)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The exit status is 2 for wrong arguments and 1 when any seed could not be written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <MAT 7.3 seed folder> <MAT level 5 seed folder>\n", argv[0]);
        return 2;
    }
    MatioValue real = Waveform({8, 1});
    // With its imaginary parts cleared, this variable is written as real data.
    real.imag.clear();
    MatioValue single = Waveform({8, 1});
    single.classId = MAT_C_SINGLE;
    MatioValue iqData = Waveform({8, 1});
    iqData.name = "IQData";
    iqData.classId = MAT_C_SINGLE;
    const MatioValue fs = Scalar("Fs", 1e6);

    // The seeds vary the waveform's shape (column, row, 1x1xN, two channels, empty, 2x3x4), its
    // class, compression, a missing Fs, and a missing struct around it.
    const std::vector<Seed> hdf5 = {
        {"wave.mat", {WaveStruct({fs, Waveform({16, 1}), Scalar("Fc", 2.4e9)})}},
        {"wave_compressed.mat", {WaveStruct({fs, Waveform({16, 1})})}, true},
        {"wave_row.mat", {WaveStruct({fs, Waveform({1, 16})})}},
        {"wave_1x1xN.mat", {WaveStruct({fs, Waveform({1, 1, 16})})}},
        {"wave_two_channels.mat", {WaveStruct({fs, Waveform({8, 2})})}},
        {"wave_empty.mat", {WaveStruct({fs, Waveform({0, 1})})}},
        {"wave_2x3x4.mat", {WaveStruct({fs, Waveform({2, 3, 4})})}},
        {"wave_two.mat", {WaveStruct({fs, Waveform({4, 1})}, {1, 2})}},
        {"wave_real.mat", {WaveStruct({fs, real})}},
        {"wave_single.mat", {WaveStruct({fs, single})}},
        {"wave_no_fs.mat", {WaveStruct({Waveform({4, 1})})}},
        {"no_wavestruct.mat", {Waveform({4, 1}), fs}},
        {"kelvo.mat",
         {Scalar("KelvoFileFormat", 1), Scalar("NumSamples", 8), Scalar("SampleRate", 2.5e6),
          Scalar("CenterFreq", 9.15e8), Scalar("ValidSpan", 2e6), iqData}},
    };
    // The level 5 shapes beside the two-column matrix already in that corpus.
    const std::vector<Seed> level5 = {
        {"wave_1x1xN.mat", {WaveStruct({fs, Waveform({1, 1, 16})})}},
        {"wave_2x3x4.mat", {WaveStruct({fs, Waveform({2, 3, 4})})}},
        {"wave_two_channels_compressed.mat", {WaveStruct({fs, Waveform({8, 2})})}, true},
    };
    // Because && short-circuits, the level 5 folder is written only when every MAT 7.3 seed
    // succeeded.
    return WriteAll(argv[1], MAT_FT_MAT73, hdf5) && WriteAll(argv[2], MAT_FT_MAT5, level5) ? 0 : 1;
}
