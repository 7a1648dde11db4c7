#pragma once
// The engine tests' common parts: the test signal, its files in every input
// format, the output files read back with the format classes, and a worker
// thread run the way the application runs it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "KelvoCArrayTD.h"
#include "EngineWorker.h"
#include "ModalResponder.h"
#include "SignalFiles.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "UiDispatcher.h"
#include "WDruvoEngine.h"
#include "WDruvoEngineThread.h"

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

// The kind of test file that a file type of the engine names.
inline SignalFileKind KindOf(IQFileType type)
{
    struct Entry {
        IQFileType type;
        SignalFileKind kind;
    };
    static constexpr Entry kKinds[] = {
        {FileTypeSiq, SignalFileKind::Siq},
        {FileTypeIQTxt, SignalFileKind::IQTxt},
        {FileTypeIQBin, SignalFileKind::IQBin},
        {FileTypeAgilentVsaTxt, SignalFileKind::AgilentVsa},
        {FileTypeAdiVsaTxt, SignalFileKind::AdiVsa},
        {FileTypeTxtIQ, SignalFileKind::IQText},
        {FileTypeTxtTimeIQ, SignalFileKind::TimeIQText},
        {FileTypeCsvTimeIQ, SignalFileKind::TimeIQCsv},
        {FileTypeRsWv, SignalFileKind::Wv},
        {FileTypeAdiDpgInterleaved, SignalFileKind::DpgInterleaved},
        {FileTypeAdiDpgBlocked, SignalFileKind::DpgBlocked},
        {FileTypeMatlab, SignalFileKind::Matlab},
    };
    for (const Entry& e : kKinds) {
        if (e.type == type) {
            return e.kind;
        }
    }
    throw std::invalid_argument("no test file kind for type " + std::to_string(type));
}

// Reads a file of the given type with its format class.
inline ReadBack ReadWithFormatClass(IQFileType type, const std::filesystem::path& path)
{
    const std::unique_ptr<CKelvoCArrayTD> signal = ReadSignalFile(KindOf(type), path);
    ReadBack r;
    if (signal && signal->GetNumPoints() > 0) {
        r.points.assign(signal->GetData(), signal->GetData() + signal->GetNumPoints());
    }
    r.rate = signal ? signal->sampleRate : 0.0;
    return r;
}

// Writes the signal as a file of the given input type (MATLAB input is the
// committed fixture, which holds the same signal).
inline void WriteInputFile(IQFileType type, const std::filesystem::path& path, const std::vector<Complex>& points)
{
    if (type == FileTypeMatlab) {
        std::filesystem::copy_file(std::filesystem::path(KELVO_TEST_DATA_DIR) / "engine" / "signal.mat", path,
                                   std::filesystem::copy_options::overwrite_existing);
        return;
    }
    WriteSignalFile(KindOf(type), path, *MakeSignal(points, kSignalRate));
}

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
