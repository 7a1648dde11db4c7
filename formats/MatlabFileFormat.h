#pragma once
// The variable layouts of a MATLAB ".mat" file that the MATLAB reader and
// writer know.

#include <cstdint>

enum MatlabFileFormat : std::int32_t {
    // The converter's own layout: six top-level variables, "KelvoFileFormat",
    // "NumSamples", "SampleRate", "CenterFreq", "ValidSpan" and "IQData".
    MatlabFormatKelvo = 1,
    // The waveform generator's layout: a 1 x 1 structure "waveStruct" whose
    // fields "Fs" and "waveform" hold the sample rate and the samples.
    MatlabFormatWavegen = 2,
};
