#include "KelvoIQBinFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ByteOrder.h"
#include "FileDescription.h"
#include "FileStream.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "ReadWindow.h"
#include "SignalToWrite.h"

// The samples are written straight from memory and read straight into it, so
// a point has to be laid out as the file's 8-byte sample.
static_assert(sizeof(Complex) == 8);

namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kHeaderExtraSize = 1024;
constexpr std::int64_t kVersion1DataStart = kHeaderSize;
constexpr std::int64_t kVersion2DataStart = kHeaderSize + kHeaderExtraSize;
constexpr std::int32_t kWrittenVersion = 2;
constexpr std::int64_t kBytesPerSample = sizeof(Complex);

// A run of bytes of the header-extra record.
struct ByteRange {
    std::size_t offset;
    std::size_t size;
};

// Bytes 12-15 and 44-47 are reserved and never copied.
constexpr ByteRange kCommonPart[] = {{0, 12}, {16, 28}};

// The fields each kind carries in bytes 48-95; adjacent fields of one kind
// are merged into one run. Kinds not listed have no fields of their own.
struct KindField {
    std::int32_t kind;
    ByteRange bytes;
};
constexpr KindField kKindFields[] = {
    {4, {48, 1}},  {4, {52, 4}},                              // a byte; a 4-byte value
    {5, {48, 24}}, {5, {72, 1}}, {5, {73, 1}}, {5, {76, 20}}, // six values; two bytes; five values
    {7, {48, 32}},                                            // four 8-byte values
    {8, {48, 24}}, {8, {72, 1}}, {8, {76, 4}}, {8, {80, 8}},  // six values; a byte; a value; an 8-byte value
    {9, {48, 12}},                                            // three values
    {10, {48, 20}},                                           // five values
};

constexpr std::size_t kFirstValueOffset = 0;
constexpr std::size_t kKindOffset = 4;

// The 32-byte header.
struct BinHeader {
    std::int32_t version = 0;
    std::int32_t count = 0;
    double sampleRate = 0.0;
    double startTime = 0.0;
    double centerFrequency = 0.0;
};

BinHeader DecodeHeader(const std::array<std::uint8_t, kHeaderSize>& raw)
{
    return BinHeader{LoadLittleEndian<std::int32_t>(&raw[0]), LoadLittleEndian<std::int32_t>(&raw[4]), LoadLittleEndian<double>(&raw[8]),
                     LoadLittleEndian<double>(&raw[16]), LoadLittleEndian<double>(&raw[24])};
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const BinHeader& h)
{
    std::array<std::uint8_t, kHeaderSize> raw{};
    StoreLittleEndian(&raw[0], h.version);
    StoreLittleEndian(&raw[4], h.count);
    StoreLittleEndian(&raw[8], h.sampleRate);
    StoreLittleEndian(&raw[16], h.startTime);
    StoreLittleEndian(&raw[24], h.centerFrequency);
    return raw;
}

void OpenForReading(kernel::FileStream& file, const char* utf8Name)
{
    if (!file.Open(utf8Name, "rb")) {
        throw new CKelvoError("Error opening IQ binary input file.");
    }
}

BinHeader ReadBinHeader(kernel::FileStream& file)
{
    std::array<std::uint8_t, kHeaderSize> raw{};
    if (file.Read(raw.data(), raw.size(), 1) != 1) {
        throw new CKelvoError("Error reading the header from an IQ binary file.");
    }
    return DecodeHeader(raw);
}

// Where the samples of a file of this version start.
std::int64_t DataStart(std::int32_t version)
{
    switch (version) {
    case 1: return kVersion1DataStart;
    case 2: return kVersion2DataStart;
    default: throw new CKelvoError("Invalid file version for an IQ binary file.");
    }
}

void CheckCountAndRate(const BinHeader& h)
{
    if (h.count < 0) {
        throw new CKelvoError("Invalid number of data points for an IQ binary file.");
    }
    if (!IsValidSampleRate(h.sampleRate)) {
        throw new CKelvoError("Invalid sample rate for an IQ binary file.");
    }
}

void ReadHeaderExtra(kernel::FileStream& file, IQBinHeaderExtra& record)
{
    std::array<std::uint8_t, kHeaderExtraSize> raw{};
    if (file.Read(raw.data(), raw.size(), 1) != 1) {
        throw new CKelvoError("Error reading the header extra from an IQ binary file.");
    }
    IQBinHeaderExtra stored;
    std::copy_n(raw.begin(), IQBinHeaderExtra::kSize, stored.bytes.begin());
    record.Copy(&stored);
}

} // namespace

// ---- IQBinHeaderExtra ---------------------------------------------------------

void IQBinHeaderExtra::Reset()
{
    bytes.fill(0);
    StoreLittleEndian<std::int32_t>(&bytes[kFirstValueOffset], 1);
}

std::int32_t IQBinHeaderExtra::Kind() const { return LoadLittleEndian<std::int32_t>(&bytes[kKindOffset]); }

void IQBinHeaderExtra::Copy(const IQBinHeaderExtra* src)
{
    if (src == nullptr) {
        return;
    }
    const auto copyRange = [&](const ByteRange& r) {
        std::copy_n(src->bytes.begin() + r.offset, r.size, bytes.begin() + r.offset);
    };
    for (const ByteRange& r : kCommonPart) {
        copyRange(r);
    }
    const std::int32_t kind = src->Kind();
    for (const KindField& field : kKindFields) {
        if (field.kind == kind) {
            copyRange(field.bytes);
        }
    }
}

// ---- CKelvoIQBinFile ----------------------------------------------------------

void CKelvoIQBinFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoIQBinFile::SetFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        fileName.Set(name);
        paramsRead = false;
    });
}

void CKelvoIQBinFile::GetFileInfo(const char* utf8Name, IQFileInfo* info)
{
    Traced("CKelvoIQBinFile::GetFileInfo", [&] {
        paramsRead = false;
        if (!headerExtra) {
            headerExtra = std::make_unique<IQBinHeaderExtra>();
        } else {
            headerExtra->Reset();
        }
        if (utf8Name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        if (info == nullptr) {
            throw new CKelvoError("Null pointer to file info.");
        }
        ReadHeader(utf8Name, true);
        FillFileInfo(*info, {.numSamples = numSamples,
                             .sampleRate = sampleRate,
                             .centerFrequency = centerFrequency,
                             .bandwidth = sampleRate});
    });
}

void CKelvoIQBinFile::ReadFileParams()
{
    Traced("CKelvoIQBinFile::ReadFileParams", [&] {
        paramsRead = false;
        if (!headerExtra) {
            headerExtra = std::make_unique<IQBinHeaderExtra>();
        } else {
            headerExtra->Reset();
        }
        const char* name = fileName.GetUtf8Name();
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        ReadHeader(name, false);
    });
}

void CKelvoIQBinFile::ReadHeader(const char* utf8Name, bool extraFirst)
{
    kernel::FileStream file;
    OpenForReading(file, utf8Name);
    const BinHeader h = ReadBinHeader(file);
    const std::int64_t dataStart = DataStart(h.version);
    if (!extraFirst) {
        CheckCountAndRate(h);
    }
    if (dataStart == kVersion2DataStart) {
        ReadHeaderExtra(file, *headerExtra);
    }
    file.Close();
    if (extraFirst) {
        CheckCountAndRate(h);
    }
    numSamples = h.count;
    sampleRate = h.sampleRate;
    centerFrequency = h.centerFrequency;
    startTime = h.startTime;
    paramsRead = true;
}

void CKelvoIQBinFile::ReadFromFile()
{
    Traced("CKelvoIQBinFile::ReadFromFile", [&] {
        const char* name = fileName.GetUtf8Name();
        StartReadFromFile(name, paramsRead, enabled, length, result);
        const ReadWindowPlan plan = enabled ? PlanReadWindow(numSamples, start, length) : PlanWholeFile(numSamples);
        const double r = sampleRate;

        if (!enabled || plan.count > 0) {
            const std::int64_t count = plan.count;
            kernel::FileStream file;
            OpenForReading(file, name);
            const std::int64_t dataStart = DataStart(ReadBinHeader(file).version);
            // A file too short for the samples fails here, before a buffer of
            // the header's size is allocated for data that is not there.
            if (file.Size() < dataStart + (plan.first + count) * kBytesPerSample) {
                throw new CKelvoError("Error reading the data from an IQ binary file.");
            }
            // The samples go straight from the file into the result's own
            // buffer: IQBin stores them exactly as they are held in memory.
            if (count < 1) {
                // No samples to deliver (a count of 0 with the window off):
                // reported as the failed allocation of an empty sample buffer.
                throw new CKelvoError(ErrorAllocatingMemory, "CKelvoArrayMath::AllocFloat");
            }
            if (!file.Seek(dataStart + plan.first * kBytesPerSample, SEEK_SET)) {
                throw new CKelvoError("Error seeking to start of read in an IQ binary file.");
            }
            result->SetSize(static_cast<std::int32_t>(count));
            const auto wanted = static_cast<std::size_t>(count);
            if (file.Read(result->GetData(), kBytesPerSample, wanted) != wanted) {
                // No points of unknown value are left behind.
                result->Clear();
                throw new CKelvoError("Error reading the data from an IQ binary file.");
            }
            file.Close();
            result->isComplex = true;
            result->sampleRate = r;
            result->startTime = startTime + static_cast<double>(plan.first) / r;
            result->centerFrequency = centerFrequency;
        } else {
            result->Clear();
            result->sampleRate = r;
            result->startTime = startTime + static_cast<double>(start + plan.leading) / r;
            result->centerFrequency = centerFrequency;
        }
        PadToReadWindow(*result, plan);
    });
}

void CKelvoIQBinFile::WriteToFile(const CKelvoCArrayTD* a)
{
    Traced("CKelvoIQBinFile::WriteToFile", [&] {
        const std::int32_t n = CheckSignalToWrite(a);
        const char* name = fileName.GetUtf8Name();
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }

        kernel::FileStream file;
        if (!file.Open(name, "wb")) {
            throw new CKelvoError("Error creating the output IQ binary file.");
        }
        const auto header = EncodeHeader({kWrittenVersion, n, a->sampleRate, a->startTime, a->centerFrequency});
        if (file.Write(header.data(), header.size(), 1) != 1) {
            throw new CKelvoError("Error writing the header to an IQ binary file.");
        }
        std::array<std::uint8_t, kHeaderExtraSize> extra{};
        if (headerExtra) {
            std::copy(headerExtra->bytes.begin(), headerExtra->bytes.end(), extra.begin());
        }
        if (file.Write(extra.data(), extra.size(), 1) != 1) {
            throw new CKelvoError("Error writing the header extra to an IQ binary file.");
        }
        const auto points = static_cast<std::size_t>(n);
        if (file.Write(a->GetData(), kBytesPerSample, points) != points) {
            throw new CKelvoError("Error writing the data to an IQ binary file.");
        }
        // Buffered bytes reach the file only now; a failure here (a full
        // disk, say) must not pass for a written file.
        if (!file.Close()) {
            throw new CKelvoError(ErrorWritingFile);
        }
    });
}

bool CKelvoIQBinFile::IsIQBinFile(const wchar_t* name) { return FileNameContainsUpper(name, L".IQBIN"); }
