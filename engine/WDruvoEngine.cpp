#include "WDruvoEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "KelvoADIDpgTxtFile.h"
#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "KelvoGenericTxtIQOutputFile.h"
#include "KelvoIQBinFile.h"
#include "KelvoIQTxtFile.h"
#include "KelvoReadRSWvFile.h"
#include "KelvoSIQFile.h"
#include "KelvoWriteRSWvFile.h"
#include "WGetSetData.h"
#include "WReadMatlabFile.h"
#include "WWriteMatlabFile.h"

namespace {

constexpr IQFileType kAcceptedInputs[] = {
    FileTypeSiq,          FileTypeIQTxt,     FileTypeIQBin, FileTypeAgilentVsaTxt, FileTypeAdiVsaTxt,
    FileTypeTxtTimeIQ,    FileTypeCsvTimeIQ, FileTypeRsWv,  FileTypeMatlab,
};
constexpr IQFileType kAcceptedOutputs[] = {
    FileTypeSiq,       FileTypeIQTxt,     FileTypeIQBin,     FileTypeAgilentVsaTxt,     FileTypeAdiVsaTxt,
    FileTypeTxtIQ,     FileTypeTxtTimeIQ, FileTypeCsvTimeIQ, FileTypeRsWv,              FileTypeAdiDpgInterleaved,
    FileTypeAdiDpgBlocked, FileTypeMatlab,
};
// The text-format choices a ".txt" name can take.
constexpr IQFileType kTxtChoices[] = {
    FileTypeAgilentVsaTxt, FileTypeAdiVsaTxt,         FileTypeTxtIQ,
    FileTypeTxtTimeIQ,     FileTypeAdiDpgInterleaved, FileTypeAdiDpgBlocked,
};

template <std::size_t N>
constexpr bool Contains(const IQFileType (&types)[N], std::int32_t type)
{
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The types decided by the name alone, in the order they are tested.
struct NameTest {
    bool (*matches)(const wchar_t* name);
    IQFileType type;
};

bool IsMatlabName(const wchar_t* name) { return FileNameContainsUpper(name, L".MAT"); }

constexpr NameTest kNameTests[] = {
    {CKelvoWriteRSWvFile::IsRSWvFile, FileTypeRsWv},
    {CKelvoSIQFile::IsSIQFile, FileTypeSiq},
    {IsMatlabName, FileTypeMatlab},
    {CKelvoIQTxtFile::IsIQTxtFile, FileTypeIQTxt},
    {CKelvoIQBinFile::IsIQBinFile, FileTypeIQBin},
};

// A new record as the engine makes it: complex, scale 1, everything else 0.
std::unique_ptr<IQFileInfo> NewFileInfo() { return std::make_unique<IQFileInfo>(); }

constexpr float kFullScale = 32767.0f;

// The SIQ file's DataScale, the value of a stored 1, for a signal whose
// largest magnitude is peak: peak / 32767, so that the peak is stored at
// full scale. A silent signal still needs a scale the writer accepts; its
// samples are written as zeros with any of them. A signal without a finite
// peak holds an infinite sample, which the writer refuses with its own
// words; the scale given then is never stored.
//
// A peak below about 1e-34 gives a scale of few bits (a subnormal float, or
// 0) whose reciprocal overflows: the scale is then peak / 32767 rounded up
// to a float, at least the smallest one, so that every value is stored in
// proportion and none beyond full scale, the peak as near full scale as the
// scale's bits allow (a signal of the smallest floats is stored exactly).
float SiqDataScale(float peak)
{
    const float scale = peak / kFullScale;
    const bool tiny = peak > 0.0f && std::isfinite(peak) && !std::isfinite(1.0f / scale);
    if (!tiny) {
        return scale != 0.0f && std::isfinite(scale) ? scale : 1.0f / kFullScale;
    }
    const double exact = static_cast<double>(peak) / kFullScale;
    const auto rounded = static_cast<float>(exact);
    return static_cast<double>(rounded) < exact ? std::nextafter(rounded, std::numeric_limits<float>::infinity())
                                                : rounded;
}

// A recording without samples has nothing to convert: it is refused with
// that said, rather than failing wherever its empty buffer is first sought.
void RequireSamples(std::int64_t count)
{
    if (count == 0) {
        throw new CKelvoError("The input file holds no samples.");
    }
}

// A recording is converted whole in one array: one that states more samples
// than an array holds is refused from its description, naming the limit,
// before any buffer of its size is sought.
void RequireHoldable(std::int64_t count)
{
    if (count > kMaxSignalPoints) {
        throw new CKelvoError(kTooManySamplesMessage);
    }
}

// Completes a request on the worker: a request its requester abandoned is
// destroyed here, any other is signalled and not touched again.
void CompleteRequest(CWGetSetData* request)
{
    bool abandoned = false;
    {
        std::lock_guard guard(GetSetLock);
        abandoned = request->timedOut;
    }
    if (abandoned) {
        delete request;
    } else {
        kernel::SetEvent(request->doneEvent);
    }
}

// Runs body; an error it raises gets `where` appended and is attached to
// the request instead of travelling on. The request is completed either way.
template <class Body>
void AnswerRequest(CWGetSetData* request, const char* where, Body&& body)
{
    if (request == nullptr) {
        throw new CKelvoError("Null pointer to input data.", where);
    }
    try {
        body();
    } catch (CKelvoError* e) {
        e->AddToCallStack(where);
        request->SetError(e);
    }
    CompleteRequest(request);
}

} // namespace

void CWDruvoEngine::SetState(std::int32_t newState) { state = newState; }

void CWDruvoEngine::SetFileName(std::optional<std::wstring>& stored, const wchar_t* name)
{
    if (name == nullptr) {
        throw new CKelvoError("Attempt to set file name to a Null string.");
    }
    stored.reset();
    if (*name != L'\0') {
        stored.emplace(name);
    }
}

void CWDruvoEngine::SetInputFileName(const wchar_t* name)
{
    Traced("CWDruvoEngine::SetInputFileName", [&] { SetFileName(inputFileName, name); });
}

void CWDruvoEngine::SetOutputFileName(const wchar_t* name)
{
    Traced("CWDruvoEngine::SetOutputFileName", [&] { SetFileName(outputFileName, name); });
}

void CWDruvoEngine::SetParam(CWGetSetData* request)
{
    AnswerRequest(request, "CWDruvoEngine::SetParam", [&] {
        // The value slot that belongs to the parameter is read, whatever
        // kind the request says it carries.
        switch (request->paramId) {
        case ParamInputFileName:
            SetInputFileName(request->stringValue);
            break;
        case ParamInputTextFormat:
            inputTextFormat = request->intValue;
            break;
        case ParamOutputFileName:
            SetOutputFileName(request->stringValue);
            break;
        case ParamOutputTextFormat:
            outputTextFormat = request->intValue;
            break;
        case ParamOwnerWindow:
            ownerWindow = request->windowValue;
            break;
        default:
            throw new CKelvoError("Unknown parameter type.");
        }
    });
}

void CWDruvoEngine::GetParam(CWGetSetData* request)
{
    AnswerRequest(request, "CWDruvoEngine::GetParam", [&] {
        switch (request->paramId) {
        case ParamInputFileName:
            request->dataType = ParamKindWideString;
            request->stringValue = InputName();
            break;
        case ParamInputTextFormat:
            request->dataType = ParamKindInteger;
            request->intValue = inputTextFormat;
            break;
        case ParamOutputFileName:
            request->dataType = ParamKindWideString;
            request->stringValue = OutputName();
            break;
        case ParamOutputTextFormat:
            request->dataType = ParamKindInteger;
            request->intValue = outputTextFormat;
            break;
        default:
            throw new CKelvoError("Unknown parameter type.");
        }
    });
}

IQFileType CWDruvoEngine::GetFileType(const wchar_t* name, std::int32_t textFormat)
{
    if (name == nullptr) {
        return FileTypeUnknown;
    }
    for (const NameTest& test : kNameTests) {
        if (test.matches(name)) {
            return test.type;
        }
    }
    if (IsTxtExtension(name)) {
        return Contains(kTxtChoices, textFormat) ? static_cast<IQFileType>(textFormat) : FileTypeUnknown;
    }
    if (IsCsvExtension(name)) {
        return textFormat == FileTypeCsvTimeIQ ? FileTypeCsvTimeIQ : FileTypeUnknown;
    }
    return FileTypeUnknown;
}

bool CWDruvoEngine::Execute()
try {
    switch (state) {
    case StateStart:
        if (!fileInfoCopy) {
            fileInfoCopy = NewFileInfo();
        }
        if (!samples) {
            samples = std::make_unique<CKelvoCArrayTD>();
        }
        state = StateCheckFiles;
        step = 1;
        return true;
    case StateCheckFiles:
        CheckFiles();
        return true;
    case StateConvert:
        Convert();
        return true;
    case StateFinish:
        Finish();
        return true;
    default:
        // Idle: nothing to do.
        return false;
    }
} catch (CKelvoError* e) {
    SetState(StateIdle);
    // The samples are let go as after a conversion that succeeded, so that
    // the memory they held is there for reporting the error.
    if (samples) {
        samples->Clear();
    }
    e->AddToCallStack("CWDruvoEngine::Execute");
    throw;
}

void CWDruvoEngine::CheckFiles()
{
    if (step == 1) {
        inputType = GetFileType(InputName(), inputTextFormat);
        if (!Contains(kAcceptedInputs, inputType)) {
            throw new CKelvoError("The input file is not a supported file type.");
        }
        fileInfo.reset();
        fileInfo = GetFileInfo(InputName(), inputType);
        *fileInfoCopy = *fileInfo;
        // No reader describes a MATLAB input, and an R&S wv header without
        // SAMPLES describes a count of 0 that its reader refuses in words of
        // its own: their counts are checked once read.
        if (inputType != FileTypeMatlab && inputType != FileTypeRsWv) {
            RequireSamples(fileInfo->numSamples);
        }
        // A MATLAB input is described without a count (0): its size is
        // judged as it is read.
        RequireHoldable(fileInfo->numSamples);
        step = 3;
    } else if (step == 3) {
        outputType = GetFileType(OutputName(), outputTextFormat);
        if (!Contains(kAcceptedOutputs, outputType)) {
            throw new CKelvoError("The output file is not a supported file type.\nPlease change the file extension.");
        }
        state = StateConvert;
        step = 1;
    }
}

void CWDruvoEngine::Convert()
{
    switch (step) {
    case 1:
        ReadInputFile();
        RequireSamples(samples->GetNumPoints());
        step = 2;
        break;
    case 2:
        // I and Q values alike: 2 n floats.
        peak = CKelvoArrayMath::FindMaxAbs(reinterpret_cast<const float*>(samples->GetData()),
                                           2 * samples->GetNumPoints());
        step = 3;
        break;
    case 3:
        WriteOutputFile();
        state = StateFinish;
        break;
    default:
        break;
    }
}

void CWDruvoEngine::Finish()
{
    if (samples) {
        samples->Clear();
    }
    ui::MessageBoxW(ownerWindow, L"File conversion was successful.", L"Information",
                    ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_TOPMOST);
    state = StateIdle;
}

std::unique_ptr<IQFileInfo> CWDruvoEngine::GetFileInfo(const wchar_t* name, std::int32_t fileType)
{
    return Traced("CWDruvoEngine::GetFileInfo", [&] {
        if (name == nullptr) {
            throw new CKelvoError("No input file selected.");
        }
        std::unique_ptr<IQFileInfo> info = NewFileInfo();
        switch (fileType) {
        case FileTypeUnknown:
            throw new CKelvoError("Unsupported file type.");
        case FileTypeSiq: {
            CKelvoSIQFile reader;
            reader.SetFileName(name);
            reader.GetFileInfo(info.get());
            break;
        }
        case FileTypeIQTxt: {
            CKelvoIQTxtFile reader;
            reader.SetFileName(name);
            reader.GetFileInfo(reader.utf8Name.get(), info.get());
            break;
        }
        case FileTypeIQBin: {
            CKelvoIQBinFile reader;
            reader.SetFileName(name);
            reader.GetFileInfo(reader.fileName.GetUtf8Name(), info.get());
            break;
        }
        case FileTypeAgilentVsaTxt: {
            CKelvoAgilentVSATxtFile reader;
            reader.SetFileName(name);
            reader.GetFileInfo(reader.fileName.GetUtf8Name(), info.get());
            break;
        }
        case FileTypeAdiVsaTxt: {
            CKelvoADIVSATxtFile reader;
            reader.rateMultiplier = 1.0;
            reader.SetFileName(name);
            reader.GetFileInfo(reader.fileName.GetUtf8Name(), info.get());
            break;
        }
        case FileTypeTxtTimeIQ:
        case FileTypeCsvTimeIQ: {
            CKelvoGenericTxtIQInputFile reader;
            reader.fullScale = kFullScale;
            reader.SetFileName(name);
            // Reads the comma-separated form as well.
            reader.dataFormat = TxtFormatTimeIQ;
            reader.GetFileInfo(info.get());
            break;
        }
        case FileTypeRsWv: {
            CKelvoReadRSWvFile reader;
            reader.SetFileName(name);
            reader.ReadHeader();
            reader.GetFileInfo(info.get());
            break;
        }
        default:
            // MATLAB files and every other type: the defaults.
            break;
        }
        return info;
    });
}

void CWDruvoEngine::ReadInputFile()
{
    Traced("CWDruvoEngine::ReadInputFile", [&] {
        const wchar_t* name = InputName();
        switch (inputType) {
        case FileTypeSiq: {
            CKelvoSIQFile reader;
            reader.enabled = false;
            reader.SetFileName(name);
            // Reads the header; the record itself is not needed.
            std::unique_ptr<IQFileInfo> scratch = NewFileInfo();
            reader.GetFileInfo(scratch.get());
            reader.ReadData();
            TakeSamples(reader.result);
            break;
        }
        case FileTypeIQTxt: {
            CKelvoIQTxtFile reader;
            reader.enabled = false;
            reader.SetFileName(name);
            reader.ReadFileParams(reader.utf8Name.get());
            reader.ReadFromFile();
            TakeSamples(reader.result);
            break;
        }
        case FileTypeIQBin: {
            CKelvoIQBinFile reader;
            reader.enabled = false;
            reader.SetFileName(name);
            reader.ReadFileParams();
            reader.ReadFromFile();
            TakeSamples(reader.result);
            break;
        }
        case FileTypeAgilentVsaTxt: {
            CKelvoAgilentVSATxtFile reader;
            reader.SetFileName(name);
            reader.ReadHeader();
            reader.ReadData();
            TakeSamples(reader.result);
            break;
        }
        case FileTypeAdiVsaTxt: {
            CKelvoADIVSATxtFile reader;
            reader.rateMultiplier = 1.0;
            reader.SetFileName(name);
            reader.ReadHeader();
            reader.ReadData();
            TakeSamples(reader.result);
            break;
        }
        case FileTypeTxtTimeIQ:
        case FileTypeCsvTimeIQ: {
            CKelvoGenericTxtIQInputFile reader;
            reader.enabled = false;
            reader.fullScale = kFullScale;
            reader.SetFileName(name);
            reader.dataFormat = TxtFormatTimeIQ;
            reader.ReadData();
            samples->Set(&reader);
            break;
        }
        case FileTypeRsWv: {
            CKelvoReadRSWvFile reader;
            reader.enabled = false;
            reader.SetFileName(name);
            reader.ReadHeader();
            reader.ReadData();
            TakeSamples(reader.result);
            break;
        }
        case FileTypeMatlab: {
            CWReadMatlabFile reader;
            reader.format = MatlabFormatWavegen;
            reader.SetFileName(name);
            reader.ReadFromFile();
            TakeSamples(reader.result);
            // No reader describes a MATLAB input: the rate comes from the
            // samples read, so that the writers that take it from the file
            // information (SIQ, R&S) get the real one.
            fileInfoCopy->sampleRate = samples->sampleRate;
            break;
        }
        default:
            break;
        }
    });
}

void CWDruvoEngine::TakeSamples(std::unique_ptr<CKelvoCArrayTD>& result)
{
    // Taking the reader's array is copying it with Set (points, rate, start
    // time, centre frequency, bandwidth and complex flag; the engine's time
    // origin stays) without holding the points twice. What Set refuses, it
    // is left to refuse.
    if (!result || !(result->sampleRate > 0.0)) {
        samples->Set(result.get());
        return;
    }
    result->timeOrigin = samples->timeOrigin;
    samples = std::move(result);
}

void CWDruvoEngine::WriteOutputFile()
{
    Traced("CWDruvoEngine::WriteOutputFile", [&] {
        const wchar_t* name = OutputName();
        switch (outputType) {
        case FileTypeSiq: {
            CKelvoSIQFile writer;
            writer.SetFileName(name);
            writer.dataScale = SiqDataScale(peak);
            writer.sampleRate = fileInfoCopy->sampleRate;
            writer.centerFrequency = fileInfoCopy->centerFrequency;
            writer.bandwidth = fileInfoCopy->bandwidth;
            writer.WriteHeader();
            writer.WriteData(samples.get());
            break;
        }
        case FileTypeIQTxt: {
            CKelvoIQTxtFile writer;
            writer.SetFileName(name);
            writer.WriteToFile(samples.get());
            break;
        }
        case FileTypeIQBin: {
            CKelvoIQBinFile writer;
            writer.SetFileName(name);
            writer.WriteToFile(samples.get());
            break;
        }
        case FileTypeAgilentVsaTxt: {
            CKelvoAgilentVSATxtFile writer;
            writer.SetFileName(name);
            writer.WriteToFile(samples.get());
            break;
        }
        case FileTypeAdiVsaTxt: {
            CKelvoADIVSATxtFile writer;
            writer.rateMultiplier = 1.0;
            writer.SetFileName(name);
            writer.WriteToFile(samples.get());
            break;
        }
        case FileTypeTxtIQ:
        case FileTypeTxtTimeIQ:
        case FileTypeCsvTimeIQ: {
            CKelvoGenericTxtIQOutputFile writer;
            writer.SetFileName(name);
            writer.fullScale = kFullScale;
            writer.dataFormat = outputType == FileTypeTxtIQ       ? TxtFormatIQ
                                : outputType == FileTypeTxtTimeIQ ? TxtFormatTimeIQ
                                                                  : TxtFormatTimeIQComma;
            writer.WriteToFile(samples.get());
            break;
        }
        case FileTypeRsWv: {
            CKelvoWriteRSWvFile writer;
            writer.SetFileName(name);
            writer.sampleRate = fileInfoCopy->sampleRate;
            writer.centerFrequency = fileInfoCopy->centerFrequency;
            writer.WriteHeader();
            // Normalises the samples in place.
            writer.WriteData(samples.get());
            break;
        }
        case FileTypeAdiDpgInterleaved:
        case FileTypeAdiDpgBlocked: {
            CKelvoADIDpgTxtFile writer;
            writer.SetFileName(name);
            // The engine's samples stay as read: only a copy is brought to a
            // largest value of 1 (an all-zero copy stays zero). A copy with
            // an infinite value is left unscaled and a NaN value stays NaN:
            // the writer refuses either with its own words.
            CKelvoCArrayTD normalised;
            normalised.Set(samples.get());
            CKelvoArrayMath::NormalizeToOne(normalised.GetData(), normalised.GetNumPoints());
            writer.dataFormat = outputType == FileTypeAdiDpgInterleaved ? DpgFormatInterleaved : DpgFormatBlocked;
            writer.fullScale = kFullScale;
            writer.WriteToFile(&normalised, 0.0f);
            break;
        }
        case FileTypeMatlab: {
            CWWriteMatlabFile writer;
            writer.format = MatlabFormatKelvo;
            writer.SetFileName(name);
            writer.WriteToFile(samples.get());
            break;
        }
        default:
            break;
        }
    });
}
