#pragma once
// Test signals and their files: writes a signal in each format with the
// format classes' own writers and reads files of every format back as
// signals, for tests and benchmarks that need real files of every kind.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
#include "KelvoCArrayTD.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "KelvoGenericTxtIQOutputFile.h"
#include "KelvoIQBinFile.h"
#include "KelvoIQTxtFile.h"
#include "KelvoReadRSWvFile.h"
#include "KelvoSIQFile.h"
#include "KelvoWriteRSWvFile.h"
#include "TempFiles.h"
#include "WReadMatlabFile.h"
#include "WWriteMatlabFile.h"

namespace test {

// A signal of these points at `rate`, starting at 0.
inline std::unique_ptr<CKelvoCArrayTD> MakeSignal(const std::vector<Complex>& points, double rate)
{
    auto signal = std::make_unique<CKelvoCArrayTD>();
    signal->Set(points.data(), static_cast<std::int32_t>(points.size()), rate, 0.0);
    return signal;
}

// n points of a slow complex tone of amplitude 0.5 at `rate`, starting at 0.
inline std::unique_ptr<CKelvoCArrayTD> ToneSignal(std::int32_t n, double rate)
{
    std::vector<Complex> points(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        const double phase = 0.01 * k;
        points[static_cast<std::size_t>(k)] = {static_cast<float>(0.5 * std::cos(phase)),
                                               static_cast<float>(0.5 * std::sin(phase))};
    }
    return MakeSignal(points, rate);
}

// The largest magnitude of any I or Q value.
inline float LargestMagnitude(const Complex* points, std::size_t n)
{
    float peak = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        peak = std::max({peak, std::fabs(points[k].I), std::fabs(points[k].Q)});
    }
    return peak;
}
inline float LargestMagnitude(const std::vector<Complex>& points)
{
    return LargestMagnitude(points.data(), points.size());
}

enum class SignalFileKind {
    IQBin,
    IQTxt,
    Wv,
    Siq,
    AdiVsa,
    AgilentVsa,
    IQText,     // generic text, "I Q"
    TimeIQText, // generic text, "Time I Q"
    TimeIQCsv,  // generic text, "Time,I,Q"
    Matlab,
    // ADI DPG text: read only (integers on a 32767 full scale, I and Q
    // alternating, or every I then every Q).
    DpgInterleaved,
    DpgBlocked,
};

// ADI DPG text as a signal without a rate.
inline std::unique_ptr<CKelvoCArrayTD> ReadDpgFile(const std::filesystem::path& path, bool interleaved)
{
    std::ifstream in(path);
    std::vector<int> values;
    for (int v = 0; in >> v;) {
        values.push_back(v);
    }
    const std::size_t n = values.size() / 2;
    std::vector<Complex> points(n);
    for (std::size_t k = 0; k < n; ++k) {
        const int i = interleaved ? values[2 * k] : values[k];
        const int q = interleaved ? values[2 * k + 1] : values[n + k];
        points[k] = {static_cast<float>(i) / 32767.0f, static_cast<float>(q) / 32767.0f};
    }
    // The points alone: the file has no rate, and may have no points.
    auto signal = std::make_unique<CKelvoCArrayTD>();
    signal->CKelvoCArray::Set(points.data(), static_cast<std::int32_t>(n));
    return signal;
}

// Writes the signal in the kind's format to path (for SIQ, path names the
// data or the header file; the other goes beside it, and the 16-bit values
// span the signal's largest magnitude).
inline void WriteSignalFile(SignalFileKind kind, const std::filesystem::path& path, const CKelvoCArrayTD& signal)
{
    const std::wstring name = Wide(path);
    switch (kind) {
    case SignalFileKind::IQBin: {
        CKelvoIQBinFile file;
        file.SetFileName(name.c_str());
        file.WriteToFile(&signal);
        break;
    }
    case SignalFileKind::IQTxt: {
        CKelvoIQTxtFile file;
        file.SetFileName(name.c_str());
        file.WriteToFile(&signal);
        break;
    }
    case SignalFileKind::Wv: {
        CKelvoWriteRSWvFile file;
        file.SetFileName(name.c_str());
        file.sampleRate = signal.sampleRate;
        file.centerFrequency = signal.centerFrequency;
        file.WriteHeader();
        CKelvoCArrayTD copy; // WriteData normalises the samples in place
        copy.Set(&signal);
        file.WriteData(&copy);
        break;
    }
    case SignalFileKind::Siq: {
        CKelvoSIQFile file;
        file.SetFileName(name.c_str());
        const float peak = LargestMagnitude(signal.GetData(), static_cast<std::size_t>(signal.GetNumPoints()));
        file.dataScale = std::max(peak, 1.0f / 32767.0f) / 32767.0f;
        file.sampleRate = signal.sampleRate;
        file.centerFrequency = signal.centerFrequency;
        file.bandwidth = signal.sampleRate;
        file.WriteHeader();
        file.WriteData(&signal);
        break;
    }
    case SignalFileKind::AdiVsa: {
        CKelvoADIVSATxtFile file;
        file.SetFileName(name.c_str());
        file.WriteToFile(&signal);
        break;
    }
    case SignalFileKind::AgilentVsa: {
        CKelvoAgilentVSATxtFile file;
        file.SetFileName(name.c_str());
        file.WriteToFile(&signal);
        break;
    }
    case SignalFileKind::IQText:
    case SignalFileKind::TimeIQText:
    case SignalFileKind::TimeIQCsv: {
        CKelvoGenericTxtIQOutputFile file;
        file.SetFileName(name.c_str());
        file.dataFormat = kind == SignalFileKind::IQText       ? TxtFormatIQ
                          : kind == SignalFileKind::TimeIQText ? TxtFormatTimeIQ
                                                               : TxtFormatTimeIQComma;
        file.WriteToFile(&signal);
        break;
    }
    case SignalFileKind::Matlab: {
        CWWriteMatlabFile file;
        file.SetFileName(name.c_str());
        file.WriteToFile(&signal);
        break;
    }
    case SignalFileKind::DpgInterleaved:
    case SignalFileKind::DpgBlocked:
        throw std::invalid_argument("test signals are not written as DPG text");
    }
}

// The kinds that count the samples they hold state no other count.
inline void RequireNoCount(std::int64_t count)
{
    if (count != 0) {
        throw std::invalid_argument("this kind states no sample count of its own");
    }
}

// A file of the kind whose header states `count` samples without holding
// them, at `rate` where the format stores one: an IQBin, IQTxt or R&S wv
// header stating the count, or a SIQ header beside a sparse data file of the
// count's size (path names either); a small file, whatever the count. The
// other readable kinds count the samples they hold: for them only a count
// of 0 is made, as a VSA header without sample lines or generic text
// without a single line.
inline void WriteRecordingStating(SignalFileKind kind, const std::filesystem::path& path, double rate,
                                  std::int64_t count)
{
    const std::string rateText = std::to_string(rate);
    const std::string countText = std::to_string(count);
    switch (kind) {
    case SignalFileKind::IQBin: {
        // Version 1: version, count, rate, start time, centre frequency.
        std::string bytes;
        const auto put = [&bytes](const auto& value) {
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        put(std::int32_t{1});
        put(static_cast<std::int32_t>(count));
        put(rate);
        put(0.0);
        put(0.0);
        WriteAll(path, bytes);
        break;
    }
    case SignalFileKind::IQTxt:
        WriteAll(path, "IQTxt v1\r\nNumSamples " + countText + "\r\nSampleRate " + rateText + "\r\nCenterFreq 0\r\n");
        break;
    case SignalFileKind::Wv:
        WriteAll(path, "{TYPE: SMU-WV,0}{CLOCK:" + rateText + "}{SAMPLES:" + countText + "}{WAVEFORM-1:#}");
        break;
    case SignalFileKind::Siq: {
        std::filesystem::path base = path;
        WriteAll(base.replace_extension(".siqh"), "RSASIQHT:1024,1\r\nNumberFormat:IQ-Int16\r\nSampleRate:" + rateText +
                                                      "\r\nDataScale:3.0518509e-05\r\n");
        WriteAll(base.replace_extension(".siqd"), "");
        // Four bytes a sample, none of them stored.
        std::filesystem::resize_file(base, static_cast<std::uintmax_t>(count) * 4);
        break;
    }
    case SignalFileKind::AdiVsa:
    case SignalFileKind::AgilentVsa: {
        RequireNoCount(count);
        // Their writers write a signal without points as a header alone.
        CKelvoCArrayTD none;
        none.sampleRate = rate;
        WriteSignalFile(kind, path, none);
        break;
    }
    case SignalFileKind::IQText:
    case SignalFileKind::TimeIQText:
    case SignalFileKind::TimeIQCsv:
        RequireNoCount(count);
        WriteAll(path, "");
        break;
    case SignalFileKind::Matlab:
    case SignalFileKind::DpgInterleaved:
    case SignalFileKind::DpgBlocked:
        throw std::invalid_argument("no recording of this kind is made here");
    }
}

// A file of the kind that holds no samples (WriteRecordingStating with a
// count of 0).
inline void WriteEmptyRecording(SignalFileKind kind, const std::filesystem::path& path, double rate)
{
    WriteRecordingStating(kind, path, rate, 0);
}

// Reads a whole file of the kind back as a signal.
inline std::unique_ptr<CKelvoCArrayTD> ReadSignalFile(SignalFileKind kind, const std::filesystem::path& path)
{
    const std::wstring name = Wide(path);
    auto take = [](std::unique_ptr<CKelvoCArrayTD>& result) { return std::move(result); };
    switch (kind) {
    case SignalFileKind::IQBin: {
        CKelvoIQBinFile file;
        file.SetFileName(name.c_str());
        file.ReadFileParams();
        file.ReadFromFile();
        return take(file.result);
    }
    case SignalFileKind::IQTxt: {
        CKelvoIQTxtFile file;
        file.SetFileName(name.c_str());
        file.ReadFileParams(file.utf8Name.get());
        file.ReadFromFile();
        return take(file.result);
    }
    case SignalFileKind::Wv: {
        CKelvoReadRSWvFile file;
        file.SetFileName(name.c_str());
        file.ReadHeader();
        file.ReadData();
        return take(file.result);
    }
    case SignalFileKind::Siq: {
        CKelvoSIQFile file;
        file.SetFileName(name.c_str());
        IQFileInfo info;
        file.GetFileInfo(&info);
        file.ReadData();
        return take(file.result);
    }
    case SignalFileKind::AdiVsa: {
        CKelvoADIVSATxtFile file;
        file.SetFileName(name.c_str());
        file.ReadHeader();
        file.ReadData();
        return take(file.result);
    }
    case SignalFileKind::AgilentVsa: {
        CKelvoAgilentVSATxtFile file;
        file.SetFileName(name.c_str());
        file.ReadHeader();
        file.ReadData();
        return take(file.result);
    }
    case SignalFileKind::IQText:
    case SignalFileKind::TimeIQText:
    case SignalFileKind::TimeIQCsv: {
        auto file = std::make_unique<CKelvoGenericTxtIQInputFile>();
        file->SetFileName(name.c_str());
        // The reader takes commas as separators too.
        file->dataFormat = kind == SignalFileKind::IQText ? TxtFormatIQ : TxtFormatTimeIQ;
        file->ReadData();
        return file;
    }
    case SignalFileKind::Matlab: {
        CWReadMatlabFile file;
        file.format = MatlabFormatKelvo;
        file.SetFileName(name.c_str());
        file.ReadFromFile();
        return take(file.result);
    }
    case SignalFileKind::DpgInterleaved:
    case SignalFileKind::DpgBlocked:
        return ReadDpgFile(path, kind == SignalFileKind::DpgInterleaved);
    }
    return nullptr;
}

} // namespace test
