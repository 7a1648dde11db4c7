#pragma once
// The MATLAB reader, in both variable layouts, on arbitrary file contents
// (the input is the whole ".mat" file), through the MAT-file layer, which
// loads libmatio on the first input. Samples that read are written with the
// MATLAB writer and read back, which must give the same bits. Shared by the
// fuzz targets of MAT level 5 and MAT 7.3 (HDF5) files, which differ in
// their seeds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "WReadMatlabFile.h"
#include "WWriteMatlabFile.h"

namespace fuzz::matlab {

// The MAT-file layer reads 7.3 files in child processes, where HDF5 may
// crash on a damaged file by design: the parent sees a failed read. Such a
// child neither reports to libFuzzer (which would record the input as a
// crash of the target) nor prints the sanitizer's report.
inline void QuietChild()
{
    __sanitizer_set_death_callback(nullptr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDERR_FILENO);
        ::close(devNull);
    }
}

inline const bool kQuietChildren = pthread_atfork(nullptr, nullptr, &QuietChild) == 0;

inline bool SameBits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// Writes the signal in the system's layout, reads it back and stops the fuzzer
// on any difference.
inline void CheckRoundTrip(const CKelvoCArrayTD& signal, const ScratchFile& out)
{
    CWWriteMatlabFile writer;
    if (!Succeeds([&] {
            writer.SetFileName(out.Wide());
            writer.format = MatlabFormatKelvo;
            writer.WriteToFile(&signal);
        })) {
        std::abort();
    }
    // A signal without points is written as no file: nothing to read back.
    if (signal.GetNumPoints() == 0) {
        return;
    }
    CWReadMatlabFile reader;
    if (!Succeeds([&] {
            reader.SetFileName(out.Wide());
            reader.format = MatlabFormatKelvo;
            reader.ReadFromFile();
        })) {
        std::abort();
    }
    const CKelvoCArrayTD& back = *reader.result;
    const auto bytes = static_cast<std::size_t>(signal.GetNumPoints()) * sizeof(Complex);
    if (back.GetNumPoints() != signal.GetNumPoints() || !SameBits(back.GetData(), signal.GetData(), bytes) ||
        !SameBits(&back.sampleRate, &signal.sampleRate, sizeof(double)) ||
        !SameBits(&back.centerFrequency, &signal.centerFrequency, sizeof(double))) {
        std::abort();
    }
}

} // namespace fuzz::matlab

namespace fuzz {

inline void RunMatlabReaders(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile in("matlab-in");
    static const ScratchFile out("matlab-out");
    in.Write(data, size);

    CWReadMatlabFile wavegen;
    wavegen.SetFileName(in.Wide());
    wavegen.format = MatlabFormatWavegen;
    if (Succeeds([&] { wavegen.ReadFromFile(); })) {
        matlab::CheckRoundTrip(*wavegen.result, out);
    }

    CWReadMatlabFile kelvo;
    kelvo.SetFileName(in.Wide());
    kelvo.format = MatlabFormatKelvo;
    IQFileInfo info;
    Succeeds([&] { kelvo.GetFileInfo(&info); });
    if (Succeeds([&] { kelvo.ReadFromFile(); })) {
        matlab::CheckRoundTrip(*kelvo.result, out);
    }
}

} // namespace fuzz
