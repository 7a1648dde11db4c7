#pragma once
// Writes a test signal in each format the program reads, with the format
// classes' own writers, and reads files back, for tests and benchmarks
// that need real input files of every kind.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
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

// n points of a slow complex tone of amplitude 0.5 at `rate`, starting at 0.
inline std::unique_ptr<CKelvoCArrayTD> ToneSignal(std::int32_t n, double rate)
{
    std::vector<float> i(static_cast<std::size_t>(n));
    std::vector<float> q(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        const double phase = 0.01 * k;
        i[static_cast<std::size_t>(k)] = static_cast<float>(0.5 * std::cos(phase));
        q[static_cast<std::size_t>(k)] = static_cast<float>(0.5 * std::sin(phase));
    }
    auto signal = std::make_unique<CKelvoCArrayTD>();
    signal->Set(i.data(), q.data(), n, rate, 0.0);
    return signal;
}

enum class SignalFileKind { IQBin, IQTxt, Wv, Siq, AdiVsa, AgilentVsa, TimeIQText, TimeIQCsv, Matlab };

// Writes the signal in the kind's format to path (for SIQ, path names the
// data file; the header file goes beside it).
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
        file.dataScale = 1.0f / 32767.0f;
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
    case SignalFileKind::TimeIQText:
    case SignalFileKind::TimeIQCsv: {
        CKelvoGenericTxtIQOutputFile file;
        file.SetFileName(name.c_str());
        file.dataFormat = kind == SignalFileKind::TimeIQText ? TxtFormatTimeIQ : TxtFormatTimeIQComma;
        file.WriteToFile(&signal);
        break;
    }
    case SignalFileKind::Matlab: {
        CWWriteMatlabFile file;
        file.SetFileName(name.c_str());
        file.WriteToFile(&signal);
        break;
    }
    }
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
    case SignalFileKind::TimeIQText:
    case SignalFileKind::TimeIQCsv: {
        auto file = std::make_unique<CKelvoGenericTxtIQInputFile>();
        file->SetFileName(name.c_str());
        file->dataFormat = TxtFormatTimeIQ;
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
    }
    return nullptr;
}

} // namespace test
