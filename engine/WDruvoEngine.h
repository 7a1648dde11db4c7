#pragma once
// The conversion engine: the five parameters of a conversion, file-type
// detection, and the step machine that converts a whole file one short step
// per Execute call. Created, owned and used by the engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "ModalSeam.h"

class CWGetSetData;

// File-format codes, found from a file name or, for .txt and .csv names,
// taken from the user's text-format choice.
enum IQFileType : std::int32_t {
    FileTypeUnknown = 0,
    FileTypeSiq = 5,
    FileTypeIQTxt = 7,
    FileTypeIQBin = 8,
    FileTypeAgilentVsaTxt = 10,
    FileTypeAdiVsaTxt = 11,
    FileTypeTxtIQ = 13,
    FileTypeTxtTimeIQ = 14,
    FileTypeCsvTimeIQ = 15,
    FileTypeRsWv = 16,
    FileTypeAdiDpgInterleaved = 17,
    FileTypeAdiDpgBlocked = 18,
    FileTypeMatlab = 19,
};

// The parameters a request can set or get.
enum EngineParam : std::int32_t {
    ParamInputFileName = 0,    // wide string
    ParamInputTextFormat = 1,  // integer
    ParamOutputFileName = 2,   // wide string
    ParamOutputTextFormat = 3, // integer
    ParamOwnerWindow = 4,      // window; set only
};

// The state of the step machine.
enum EngineState : std::int32_t {
    StateStart = 1,      // create the file-information copy and the sample array
    StateCheckFiles = 2, // detect and check the input and output types
    StateConvert = 3,    // read, measure the peak, write
    StateFinish = 4,     // empty the samples, show the success message
    StateIdle = 5,       // nothing to do
};

class CWDruvoEngine {
public:
    CWDruvoEngine() = default;
    CWDruvoEngine(const CWDruvoEngine&) = delete;
    CWDruvoEngine& operator=(const CWDruvoEngine&) = delete;

    void SetState(std::int32_t newState);
    // Replace the stored copy; an empty name stores none, null is an error.
    void SetInputFileName(const wchar_t* name);
    void SetOutputFileName(const wchar_t* name);
    // Perform a request and complete it; an error of the request's parameter
    // is attached to it, only a null request is thrown.
    void SetParam(CWGetSetData* request);
    void GetParam(CWGetSetData* request);

    static IQFileType GetFileType(const wchar_t* name, std::int32_t textFormat);

    // One step of the conversion; false only when idle.
    bool Execute();
    // A new record describing the named file of that type.
    static std::unique_ptr<IQFileInfo> GetFileInfo(const wchar_t* name, std::int32_t fileType);
    // The whole input file into `samples`.
    void ReadInputFile();
    // `samples` to the output file.
    void WriteOutputFile();

    // Largest absolute I or Q value of the samples read.
    float peak = 0.0f;
    std::int32_t inputType = FileTypeUnknown;
    std::int32_t inputTextFormat = 0;
    std::int32_t outputType = FileTypeUnknown;
    std::int32_t outputTextFormat = 0;
    std::int32_t state = StateIdle;
    std::int32_t step = 0;
    ui::HWND ownerWindow = nullptr;
    // The input's file information, and the engine's copy the writers take
    // rate, centre frequency and bandwidth from.
    std::unique_ptr<IQFileInfo> fileInfo;
    std::unique_ptr<IQFileInfo> fileInfoCopy;
    std::unique_ptr<CKelvoCArrayTD> samples;
    std::optional<std::wstring> inputFileName;
    std::optional<std::wstring> outputFileName;

private:
    static void SetFileName(std::optional<std::wstring>& stored, const wchar_t* name);
    const wchar_t* InputName() const { return inputFileName ? inputFileName->c_str() : nullptr; }
    const wchar_t* OutputName() const { return outputFileName ? outputFileName->c_str() : nullptr; }
    // Makes the reader's result the engine's samples.
    void TakeSamples(std::unique_ptr<CKelvoCArrayTD>& result);
    void CheckFiles();
    void Convert();
    void Finish();
};
