#pragma once
// The engine tests' common parts: the test signal, its files in every input
// format, the output files read back with the format classes, and a worker
// thread run the way the application runs it.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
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
#include "ModalResponder.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "UiDispatcher.h"
#include "WDruvoEngine.h"
#include "WDruvoEngineThread.h"
#include "WReadMatlabFile.h"

namespace test {

inline constexpr double kSignalRate = 1.0e6;
inline constexpr int kSignalPoints = 64;

// The signal of every input fixture (and of tests/data/engine/signal.mat):
// multiples of 1/64, exact in single precision and in six-decimal text.
inline std::vector<Complex> SignalPoints()
{
    std::vector<Complex> points(kSignalPoints);
    for (int k = 0; k < kSignalPoints; ++k) {
        points[k].I = static_cast<float>((37 * k) % 101 - 50) / 64.0f;
        points[k].Q = static_cast<float>((53 * k) % 97 - 48) / 64.0f;
    }
    return points;
}

inline std::unique_ptr<CKelvoCArrayTD> MakeSignal(const std::vector<Complex>& points, double rate = kSignalRate)
{
    auto signal = std::make_unique<CKelvoCArrayTD>();
    signal->Set(points.data(), static_cast<std::int32_t>(points.size()), rate, 0.0);
    return signal;
}

inline float LargestMagnitude(const std::vector<Complex>& points)
{
    float peak = 0.0f;
    for (const Complex& p : points) {
        peak = std::max({peak, std::fabs(p.I), std::fabs(p.Q)});
    }
    return peak;
}

inline std::vector<Complex> Normalised(std::vector<Complex> points)
{
    const float peak = LargestMagnitude(points);
    if (peak > 0.0f) {
        for (Complex& p : points) {
            p.I /= peak;
            p.Q /= peak;
        }
    }
    return points;
}

// A file read back: its points and, where the format stores one, its rate.
struct ReadBack {
    std::vector<Complex> points;
    double rate = 0.0;
};

inline ReadBack FromArray(const CKelvoCArrayTD& a)
{
    ReadBack r;
    r.points.assign(a.GetData(), a.GetData() + a.GetNumPoints());
    r.rate = a.sampleRate;
    return r;
}

// ADI DPG text: one integer per line on a 32767 full scale, I and Q
// alternating or every I then every Q.
inline ReadBack ReadDpg(const std::filesystem::path& path, bool interleaved)
{
    std::ifstream in(path);
    std::vector<int> values;
    for (int v = 0; in >> v;) {
        values.push_back(v);
    }
    ReadBack r;
    const std::size_t n = values.size() / 2;
    for (std::size_t k = 0; k < n; ++k) {
        const int i = interleaved ? values[2 * k] : values[k];
        const int q = interleaved ? values[2 * k + 1] : values[n + k];
        r.points.push_back({static_cast<float>(i) / 32767.0f, static_cast<float>(q) / 32767.0f});
    }
    return r;
}

inline ReadBack ReadGenericText(const std::filesystem::path& path, TxtDataFormat format)
{
    CKelvoGenericTxtIQInputFile reader;
    reader.SetFileName(Wide(path).c_str());
    reader.dataFormat = format;
    reader.ReadData();
    return FromArray(reader);
}

// Reads a file of the given type with its format class.
inline ReadBack ReadWithFormatClass(IQFileType type, const std::filesystem::path& path)
{
    const std::wstring name = Wide(path);
    switch (type) {
    case FileTypeSiq: {
        CKelvoSIQFile reader;
        reader.SetFileName(name.c_str());
        IQFileInfo info;
        reader.GetFileInfo(&info);
        reader.ReadData();
        return FromArray(*reader.result);
    }
    case FileTypeIQTxt: {
        CKelvoIQTxtFile reader;
        reader.SetFileName(name.c_str());
        reader.ReadFileParams(reader.utf8Name.get());
        reader.ReadFromFile();
        return FromArray(*reader.result);
    }
    case FileTypeIQBin: {
        CKelvoIQBinFile reader;
        reader.SetFileName(name.c_str());
        reader.ReadFileParams();
        reader.ReadFromFile();
        return FromArray(*reader.result);
    }
    case FileTypeAgilentVsaTxt: {
        CKelvoAgilentVSATxtFile reader;
        reader.SetFileName(name.c_str());
        reader.ReadHeader();
        reader.ReadData();
        return FromArray(*reader.result);
    }
    case FileTypeAdiVsaTxt: {
        CKelvoADIVSATxtFile reader;
        reader.SetFileName(name.c_str());
        reader.ReadHeader();
        reader.ReadData();
        return FromArray(*reader.result);
    }
    case FileTypeTxtIQ:
        return ReadGenericText(path, TxtFormatIQ);
    case FileTypeTxtTimeIQ:
    case FileTypeCsvTimeIQ:
        return ReadGenericText(path, TxtFormatTimeIQ);
    case FileTypeRsWv: {
        CKelvoReadRSWvFile reader;
        reader.SetFileName(name.c_str());
        reader.ReadHeader();
        reader.ReadData();
        return FromArray(*reader.result);
    }
    case FileTypeAdiDpgInterleaved:
        return ReadDpg(path, true);
    case FileTypeAdiDpgBlocked:
        return ReadDpg(path, false);
    case FileTypeMatlab: {
        CWReadMatlabFile reader;
        reader.format = MatlabFormatKelvo;
        reader.SetFileName(name.c_str());
        reader.ReadFromFile();
        return FromArray(*reader.result);
    }
    default:
        ADD_FAILURE() << "no reader for type " << type;
        return {};
    }
}

// Writes the signal as a file of the given input type (MATLAB input is the
// committed fixture, which holds the same signal).
inline void WriteInputFile(IQFileType type, const std::filesystem::path& path, const std::vector<Complex>& points)
{
    const std::wstring name = Wide(path);
    const auto signal = MakeSignal(points);
    switch (type) {
    case FileTypeSiq: {
        CKelvoSIQFile writer;
        writer.SetFileName(name.c_str());
        writer.dataScale = std::max(LargestMagnitude(points), 1.0f / 32767.0f) / 32767.0f;
        writer.sampleRate = kSignalRate;
        writer.bandwidth = kSignalRate;
        writer.WriteHeader();
        writer.WriteData(signal.get());
        break;
    }
    case FileTypeIQTxt: {
        CKelvoIQTxtFile writer;
        writer.SetFileName(name.c_str());
        writer.WriteToFile(signal.get());
        break;
    }
    case FileTypeIQBin: {
        CKelvoIQBinFile writer;
        writer.SetFileName(name.c_str());
        writer.WriteToFile(signal.get());
        break;
    }
    case FileTypeAgilentVsaTxt: {
        CKelvoAgilentVSATxtFile writer;
        writer.SetFileName(name.c_str());
        writer.WriteToFile(signal.get());
        break;
    }
    case FileTypeAdiVsaTxt: {
        CKelvoADIVSATxtFile writer;
        writer.SetFileName(name.c_str());
        writer.WriteToFile(signal.get());
        break;
    }
    case FileTypeTxtTimeIQ:
    case FileTypeCsvTimeIQ: {
        CKelvoGenericTxtIQOutputFile writer;
        writer.SetFileName(name.c_str());
        writer.dataFormat = type == FileTypeTxtTimeIQ ? TxtFormatTimeIQ : TxtFormatTimeIQComma;
        writer.WriteToFile(signal.get());
        break;
    }
    case FileTypeRsWv: {
        CKelvoWriteRSWvFile writer;
        writer.SetFileName(name.c_str());
        writer.sampleRate = kSignalRate;
        writer.WriteHeader();
        writer.WriteData(signal.get());
        break;
    }
    case FileTypeMatlab:
        std::filesystem::copy_file(std::filesystem::path(KELVO_TEST_DATA_DIR) / "engine" / "signal.mat", path,
                                   std::filesystem::copy_options::overwrite_existing);
        break;
    default:
        ADD_FAILURE() << "no writer for type " << type;
    }
}

// Runs a CWDruvoEngineThread the way the application does: created on this
// (the user-interface) thread, stored in pEngineThread, started with
// StartWorkerThread; at the end told to quit and waited for while this
// thread keeps serving its boxes, then deleted.
template <class Thread = CWDruvoEngineThread>
class WorkerRun {
public:
    WorkerRun()
    {
        ui::SetUiThread();
        thread = std::make_unique<Thread>();
        pEngineThread = thread.get();
        started = StartWorkerThread();
    }
    ~WorkerRun()
    {
        if constexpr (requires { thread->RunFreely(); }) {
            thread->RunFreely();
        }
        if (started) {
            Quit();
        }
        thread.reset();
        pEngineThread = nullptr;
    }
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    // Puts MsgQuit and waits for the thread's end; false on a time-out.
    bool Quit(kernel::DWORD milliseconds = 20000)
    {
        thread->PutMessage(MsgQuit, nullptr);
        return WaitForEnd(milliseconds);
    }
    bool WaitForEnd(kernel::DWORD milliseconds = 20000)
    {
        return ui::WaitServingUi(thread->GetThreadEndEvent(), milliseconds) == kernel::WAIT_OBJECT_0;
    }

    std::unique_ptr<Thread> thread;
    bool started = false;
};

// An engine thread that handles queue messages only when the test lets it,
// so that a test can put the worker between any two messages.
class SteppedEngineThread : public CWDruvoEngineThread {
public:
    SteppedEngineThread() : handled(kernel::CreateEventW(false, false)) {}
    ~SteppedEngineThread() override { kernel::CloseHandle(handled); }

    // Lets the worker take `count` more messages and waits, serving the
    // user-interface thread, until it has handled them.
    bool Handle(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            {
                std::lock_guard guard(lock);
                ++grants;
            }
            allowed.notify_all();
            if (ui::WaitServingUi(handled, 20000) != kernel::WAIT_OBJECT_0) {
                return false;
            }
        }
        return true;
    }
    // From now on the worker handles messages as they come.
    void RunFreely()
    {
        {
            std::lock_guard guard(lock);
            free = true;
        }
        allowed.notify_all();
    }
    // Waits until a message of this id is queued (put by another thread).
    bool WaitUntilQueued(std::int32_t id)
    {
        for (int i = 0; i < 20000 && !IsMessageInQueue(id, false); ++i) {
            kernel::Sleep(1);
        }
        return IsMessageInQueue(id, false);
    }

    bool OnIdle(long idleCount) override
    {
        {
            std::unique_lock guard(lock);
            allowed.wait(guard, [&] { return free || grants > 0; });
            if (!free) {
                --grants;
            }
        }
        const bool result = CWDruvoEngineThread::OnIdle(idleCount);
        kernel::SetEvent(handled);
        return result;
    }

private:
    std::mutex lock;
    std::condition_variable allowed;
    int grants = 0;
    bool free = false;
    kernel::HANDLE handled;
};

// The five parameter sets of the Convert button, then the start message.
inline void StartConversion(const std::filesystem::path& input, std::int32_t inputFormat,
                            const std::filesystem::path& output, std::int32_t outputFormat,
                            ui::HWND owner = nullptr)
{
    CWUIThread::SetParam(Wide(input).c_str(), ParamInputFileName);
    CWUIThread::SetParam(inputFormat, ParamInputTextFormat);
    CWUIThread::SetParam(Wide(output).c_str(), ParamOutputFileName);
    CWUIThread::SetParam(outputFormat, ParamOutputTextFormat);
    CWUIThread::SetParam(owner);
    pEngineThread->PutMessage(MsgSessionStart, nullptr);
}

inline const wchar_t* kSuccessText = L"File conversion was successful.";

// The call-stack entries an error of a conversion step gets on the worker.
inline const std::string kStepStackTail =
    "CWDruvoEngine::Execute\nCWDruvoEngineThread::OnMsgSessionContinue\nCWDruvoEngineThread::OnIdle\n";

inline bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace test
