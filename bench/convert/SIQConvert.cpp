// SIQ reader and writer for kelvo-convert-bench, used as the engine uses them.

#include <algorithm>
#include <cmath>

#include "ConvertRegistry.h"
#include "IQFileInfo.h"
#include "KelvoArrayMath.h"
#include "KelvoCArrayTD.h"
#include "KelvoSIQFile.h"

namespace {

std::unique_ptr<CKelvoCArrayTD> ReadSIQ(const std::wstring& name)
{
    CKelvoSIQFile file;
    file.SetFileName(name.c_str());
    IQFileInfo info;
    file.GetFileInfo(&info);
    file.enabled = false;
    file.ReadData();
    return std::move(file.result);
}

void WriteSIQ(const std::wstring& name, const CKelvoCArrayTD& in)
{
    // The engine's scale: the largest absolute I or Q value maps to 32767.
    // The largest and smallest values give it without a temporary copy of
    // the signal.
    const auto* values = reinterpret_cast<const float*>(in.GetData());
    const int count = 2 * in.GetNumPoints();
    const float peak =
        std::max(std::fabs(CKelvoArrayMath::FindMax(values, count)), std::fabs(CKelvoArrayMath::FindMin(values, count)));

    CKelvoSIQFile file;
    file.SetFileName(name.c_str());
    file.dataScale = peak / 32767.0f;
    file.sampleRate = in.sampleRate;
    file.centerFrequency = in.centerFrequency;
    // The IQBin, IQTxt and VSA readers give the sample rate as bandwidth.
    file.bandwidth = in.bandwidth > 0.0 ? in.bandwidth : in.sampleRate;
    file.WriteHeader();
    file.WriteData(&in);
}

const convert::ReaderRegistrar kReader("siq", ReadSIQ);
const convert::WriterRegistrar kWriter("siq", WriteSIQ);

} // namespace
