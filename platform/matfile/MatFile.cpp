// The file half of the MAT-file interface, over libmatio.
//
// libmatio's faults this layer guards against:
// - it reports success for a level 5 variable of more than 2^31 - 1 bytes,
//   which it writes corrupt: such variables are refused before writing;
// - it does not notice failed writes (a full disk): after closing a written
//   file its structure is read back and must be exactly the variables put;
// - it writes a complex variable only from separate real and imaginary
//   buffers, which would cost a second copy of every sample array: libmatio
//   lays down the file's header, and this layer appends the variables itself,
//   byte for byte as libmatio lays them out, streaming the parts of complex
//   elements straight from the interleaved data;
// - it hands back zeros for a truncated compressed variable and reports that
//   only in its log, and it trusts every size a file states: files are
//   checked before it reads them (MatStructure), and any error or warning
//   it logs during a call makes that call fail. The log hook is process-wide,
//   so all calls into the library run one at a time under one lock;
// - a level 5 file cannot hold two variables of one name, and libmatio does
//   not replace a variable: a second variable of a name already put is
//   refused here, before libmatio sees it;
// - it misreads the 7.3 files that hdf5storage and h5py write in MATLAB's
//   layout (class names padded rather than null-terminated, structures
//   without a list of their fields): such variables are read through HDF5
//   directly (MatHdf5Reader.h), in the same child process;
// - it follows HDF5 external links, virtual datasets and external storage
//   into other files, and it reads compound data whose parts are not named
//   "real" and "imag" as complex data into a buffer HDF5 never writes:
//   every variable of a 7.3 file is screened for these first, and one that
//   holds any is refused (MatHdf5Reader.h); in the child, HDF5 cannot follow
//   external links at all;
// - it reads a complex 7.3 dataset twice, one part at a time: every variable
//   the direct reader takes in full is read by it, in one pass.

#include <fcntl.h>
#include <matio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "MatArrayData.h"
#include "MatChildProcess.h"
#include "MatFile.h"
#include "MatFileTesting.h"
#include "MatStructure.h"
#include "MatioLibrary.h"

using namespace matfile::detail;

namespace {

// A file the variables are appended to; closed by its destructor. A failed
// write is remembered, and everything after it is dropped.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool Open(const std::string& name)
    {
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        return fd >= 0;
    }

    void Write(const void* data, std::size_t n)
    {
        if (!failed && !WriteAll(fd, data, n)) {
            failed = true;
        }
    }

    void Fail() { failed = true; }

    // Closes the file; false when any write or the close failed.
    bool Close()
    {
        if (fd >= 0) {
            failed = ::close(fd) != 0 || failed;
            fd = -1;
        }
        return !failed;
    }

private:
    int fd = -1;
    bool failed = false;
};

} // namespace

struct MATFile {
    const MatioApi* api = nullptr;
    // Reading a 7.3 (HDF5) file: libmatio reads it in child processes
    // (MatChildProcess.h), and its size bounds what a variable may hold.
    bool hdf5 = false;
    std::uint64_t fileBytes = 0;
    // A child reading this 7.3 file crashed, ran out of time or failed: HDF5
    // would meet the same damage again, so later variables are refused at
    // once (for the same reason) rather than each making the caller wait for
    // its own child.
    bool childFailed = false;
    bool childOutOfTime = false;
    bool childOutOfMemory = false;
    // Reading: libmatio's handle; writing: the file the variables go to.
    mat_t* mat = nullptr;
    AppendFile out;
    std::string fileName;
    bool writing = false;
    // Reading: the structure check ran and `names` lists the file's variables.
    bool checked = false;
    // Reading: the file's variables; writing: the variables put so far.
    std::vector<std::string> names;
    // Reading a checked file: for each variable, the most elements any one
    // array in it states.
    std::vector<std::uint64_t> largestArrays;
};

namespace {

constexpr int kMaxNesting = 32;

// libmatio's log levels that mean something went wrong.
constexpr int kTroubleLevels = (MATIO_LOG_LEVEL_ERROR) | (MATIO_LOG_LEVEL_CRITICAL) | (MATIO_LOG_LEVEL_WARNING);

// Serialises every call into libmatio, the library binding and the log record.
std::mutex& IoMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Whether libmatio logged trouble during the current call; guarded by IoMutex.
bool g_logTrouble = false;
// Files opened for reading are checked before libmatio sees them; guarded by IoMutex.
bool g_structureCheck = true;
// The CPU time a child has for a 7.3 file, before what the variable's data adds.
constexpr std::chrono::milliseconds kMat73BaseTime{5000};
std::chrono::milliseconds g_mat73BaseTime = kMat73BaseTime;
// The address space a child has for HDF5's and libmatio's own memory
// (file metadata, caches, buffers), beyond its data.
constexpr std::uint64_t kMat73AddressSpaceMargin = 256 * 1024 * 1024;
std::uint64_t g_mat73AddressSpaceMargin = kMat73AddressSpaceMargin;
// Called before libmatio creates a file to be written; guarded by IoMutex.
std::function<void(const char*)> g_beforeCreate;

// Clears the log record at the start of one guarded call into libmatio.
class LogWatch {
public:
    LogWatch() { g_logTrouble = false; }
    bool Trouble() const { return g_logTrouble; }
};

struct MatvarFree {
    const MatioApi* api;
    void operator()(matvar_t* var) const noexcept { api->VarFree(var); }
};
using MatvarPtr = std::unique_ptr<matvar_t, MatvarFree>;

bool HasName(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// ---- Reading ------------------------------------------------------------------

mxClassID ClassOf(const matvar_t& var)
{
    switch (var.class_type) {
    case MAT_C_CELL:
        return mxCELL_CLASS;
    case MAT_C_STRUCT:
        return mxSTRUCT_CLASS;
    case MAT_C_CHAR:
        return mxCHAR_CLASS;
    case MAT_C_DOUBLE:
    case MAT_C_SINGLE:
    case MAT_C_INT8:
    case MAT_C_UINT8:
    case MAT_C_INT16:
    case MAT_C_UINT16:
    case MAT_C_INT32:
    case MAT_C_UINT32:
    case MAT_C_INT64:
    case MAT_C_UINT64:
        // The numeric classes have the same identifiers on both sides.
        return var.isLogical ? mxLOGICAL_CLASS : static_cast<mxClassID>(var.class_type);
    default:
        return mxUNKNOWN_CLASS;
    }
}

// The elements as unsigned integers of their size: a bit-exact copy.
template <class T>
void Interleave(const void* re, const void* im, void* out, std::size_t count)
{
    const T* r = static_cast<const T*>(re);
    const T* i = static_cast<const T*>(im);
    T* o = static_cast<T*>(out);
    for (std::size_t k = 0; k < count; ++k) {
        o[2 * k] = r[k];
        o[2 * k + 1] = i[k];
    }
}

// Every other element, from the first: one part of interleaved complex data.
template <class T>
void Gather(const void* in, void* out, std::size_t count)
{
    const T* s = static_cast<const T*>(in);
    T* o = static_cast<T*>(out);
    for (std::size_t k = 0; k < count; ++k) {
        o[k] = s[2 * k];
    }
}

template <template <class> class Op, class... Args>
bool BySize(std::size_t size, Args... args)
{
    switch (size) {
    case 1:
        Op<std::uint8_t>{}(args...);
        return true;
    case 2:
        Op<std::uint16_t>{}(args...);
        return true;
    case 4:
        Op<std::uint32_t>{}(args...);
        return true;
    case 8:
        Op<std::uint64_t>{}(args...);
        return true;
    default:
        return false;
    }
}

template <class T>
struct InterleaveOp {
    void operator()(const void* re, const void* im, void* out, std::size_t n) const { Interleave<T>(re, im, out, n); }
};
template <class T>
struct GatherOp {
    void operator()(const void* in, void* out, std::size_t n) const { Gather<T>(in, out, n); }
};

// Copies the elements libmatio read into the array's data (complex parts interleaved).
bool CopyElements(const matvar_t& var, mxArray& array)
{
    const std::size_t size = ElementSize(array.classId);
    if (var.data == nullptr || static_cast<std::size_t>(var.data_size) != size || var.nbytes != array.numel * size) {
        return false;
    }
    if (!array.complex) {
        std::memcpy(array.data.get(), var.data, array.numel * size);
        return true;
    }
    const auto* split = static_cast<const mat_complex_split_t*>(var.data);
    if (split->Re == nullptr || split->Im == nullptr) {
        return false;
    }
    const void* re = split->Re;
    const void* im = split->Im;
    return BySize<InterleaveOp>(size, re, im, static_cast<void*>(array.data.get()), array.numel);
}

// How an array gets the elements libmatio read: a copy, or libmatio's own
// buffer of a real array, taken over (so that a large array is not held
// twice). A child that reads a 7.3 file copies, into memory its parent maps.
enum class ElementData { Copy, TakeOver };

// Gives the array libmatio's buffer of its real elements, which libmatio
// then no longer frees; false when the buffer is not one to take (complex
// parts, memory libmatio does not own, sizes that disagree).
bool TakeOverElements(matvar_t& var, mxArray& array)
{
    const std::size_t size = ElementSize(array.classId);
    if (array.complex || var.data == nullptr || var.mem_conserve != 0 ||
        static_cast<std::size_t>(var.data_size) != size || var.nbytes != array.numel * size) {
        return false;
    }
    array.data.reset(static_cast<unsigned char*>(var.data));
    var.data = nullptr;
    return true;
}

std::unique_ptr<mxArray> FromMatvar(const MatioApi& api, matvar_t* var, int depth, ElementData elements);

bool CopyFields(const MatioApi& api, matvar_t* var, mxArray& array, int depth, ElementData elements)
{
    const unsigned fieldCount = api.VarGetNumberOfFields(var);
    char* const* names = api.VarGetStructFieldnames(var);
    if (fieldCount != 0 && names == nullptr) {
        return false;
    }
    if (fieldCount != 0 && array.numel > std::numeric_limits<std::size_t>::max() / fieldCount) {
        return false;
    }
    for (unsigned f = 0; f < fieldCount; ++f) {
        array.fieldNames.emplace_back(names[f] ? names[f] : "");
    }
    array.fieldValues.resize(array.numel * fieldCount);
    for (std::size_t element = 0; element < array.numel; ++element) {
        for (unsigned f = 0; f < fieldCount; ++f) {
            matvar_t* value = api.VarGetStructFieldByIndex(var, f, element);
            // A field without a value reads as MATLAB's [] (0 x 0 double).
            std::unique_ptr<mxArray> converted =
                value ? FromMatvar(api, value, depth + 1, elements) : NewArray(mxDOUBLE_CLASS, false, {0, 0});
            if (!converted) {
                return false;
            }
            array.fieldValues[element * fieldCount + f] = std::move(converted);
        }
    }
    return true;
}

// Our own array from what libmatio read. Numeric and logical arrays keep their
// elements, structures their fields; other classes keep only class and size.
std::unique_ptr<mxArray> FromMatvar(const MatioApi& api, matvar_t* var, int depth, ElementData elements)
{
    if (var == nullptr || depth > kMaxNesting || var->rank < 2 || var->dims == nullptr) {
        return nullptr;
    }
    const mxClassID classId = ClassOf(*var);
    const bool complex = var->isComplex != 0 && IsNumericClass(classId);
    std::unique_ptr<mxArray> array =
        NewArray(classId, complex, std::vector<mwSize>(var->dims, var->dims + var->rank));
    const bool taken = array && array->data && elements == ElementData::TakeOver && TakeOverElements(*var, *array);
    if (!array || (array->data && !taken && !CopyElements(*var, *array))) {
        return nullptr;
    }
    if (classId == mxSTRUCT_CLASS && !CopyFields(api, var, *array, depth, elements)) {
        return nullptr;
    }
    return array;
}

// The most bytes zlib's deflate, the only compression MAT files use, can
// unpack from one byte.
constexpr std::uint64_t kMaxInflation = 1032;

// What a variable libmatio reads may state, and what it states.
struct StatedData {
    std::uint64_t byteLimit = 0;
    // The most elements of an array that holds samples: every array of the
    // variable, or with samplesField only the value of that field of a
    // structure variable, which must then be 1 x 1.
    std::uint64_t elementLimit = 0;
    const char* samplesField = nullptr;
    // The bytes libmatio allocates for its data.
    std::uint64_t bytes = 0;
    // An array that holds samples states more elements than elementLimit.
    bool tooManyElements = false;
    // The variable holds its samples in a field and is not a 1 x 1 structure.
    bool notScalar = false;
};

// Whether a structure's field holds samples: a field of a structure that
// does, or the samples field of the variable itself.
bool FieldHoldsSamples(const StatedData& stated, bool structureHoldsSamples, int depth, const char* field)
{
    return structureHoldsSamples || (depth == 0 && stated.samplesField != nullptr && field != nullptr &&
                                     std::strcmp(field, stated.samplesField) == 0);
}

// Adds to stated.bytes the bytes libmatio allocates to read the data of a
// variable whose information (read without data) is var: the elements of
// its numeric and character arrays, inside structures and cells as well.
// False for a class the layer does not read (sparse arrays, objects,
// functions; the level 5 check refuses them too), for nesting deeper than
// the layer reads, when the sum passes the byte limit, for an array that
// holds samples (`samples`) of more elements than the element limit, and
// for a structure variable whose samples lie in a field and that is not 1 x 1
// (both noted in stated).
bool AddStatedDataBytes(const MatioApi& api, matvar_t* var, int depth, StatedData& stated, bool samples)
{
    if (var == nullptr) {
        return true; // a field without a value
    }
    if (depth > kMaxNesting || var->rank < 0 || (var->rank > 0 && var->dims == nullptr)) {
        return false;
    }
    std::size_t numel = 0;
    if (!CountElements(std::vector<mwSize>(var->dims, var->dims + var->rank), numel)) {
        return false;
    }
    if (samples && numel > stated.elementLimit) {
        stated.tooManyElements = true;
        return false;
    }
    const std::uint64_t limit = stated.byteLimit;
    std::uint64_t& total = stated.bytes;
    const auto add = [&](std::uint64_t bytesPerElement) {
        if (numel != 0 && bytesPerElement > (limit - total) / numel) {
            return false;
        }
        total += numel * bytesPerElement;
        return true;
    };
    switch (var->class_type) {
    case MAT_C_STRUCT: {
        if (depth == 0 && stated.samplesField != nullptr && numel != 1) {
            stated.notScalar = true;
            return false;
        }
        const unsigned fields = api.VarGetNumberOfFields(var);
        char* const* names = api.VarGetStructFieldnames(var);
        // Each field value is a record of its own, counted like its data.
        if (!add(std::uint64_t{fields} * sizeof(matvar_t*))) {
            return false;
        }
        for (std::size_t element = 0; var->data != nullptr && element < numel; ++element) {
            for (unsigned f = 0; f < fields; ++f) {
                const bool fieldSamples = FieldHoldsSamples(stated, samples, depth, names ? names[f] : nullptr);
                if (!AddStatedDataBytes(api, api.VarGetStructFieldByIndex(var, f, element), depth + 1, stated,
                                        fieldSamples)) {
                    return false;
                }
            }
        }
        return true;
    }
    case MAT_C_CELL: {
        if (!add(sizeof(matvar_t*))) {
            return false;
        }
        auto* const* cells = static_cast<matvar_t* const*>(var->data);
        for (std::size_t i = 0; cells != nullptr && i < numel; ++i) {
            if (!AddStatedDataBytes(api, cells[i], depth + 1, stated, samples)) {
                return false;
            }
        }
        return true;
    }
    case MAT_C_CHAR:
        return add(4); // at most UTF-32
    default: {
        const mxClassID classId = ClassOf(*var);
        if (!IsNumericClass(classId) && classId != mxLOGICAL_CLASS) {
            return false;
        }
        return add(ElementSize(classId) * (var->isComplex ? 2 : 1));
    }
    }
}

// The most bytes one variable of a 7.3 file of that size may read into memory.
std::uint64_t Mat73DataLimit(std::uint64_t fileBytes)
{
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    return fileBytes > kMost / kMaxInflation ? kMost : fileBytes * kMaxInflation;
}

// Whether libmatio may read the variable: libmatio allocates what a 7.3
// file's HDF5 metadata states before it reads a byte, so a damaged file
// could make it reserve far more memory than any file of that size holds.
// The variable's information is read first, without data, and its data may
// be at most what the file could hold compressed, and none of its arrays
// that hold samples more elements than the element limit. stated (whose
// limits the caller sets) learns the size of that data. Level 5 variables
// are judged the same way where their samples lie in a field.
bool LibmatioVariableFits(const MatioApi& api, mat_t* mat, const char* name, StatedData& stated)
{
    const MatvarPtr info(api.VarReadInfo(mat, name), MatvarFree{&api});
    if (!info || g_logTrouble) {
        return false;
    }
    return AddStatedDataBytes(api, info.get(), 0, stated, stated.samplesField == nullptr) && !g_logTrouble;
}

// ---- 7.3 files, read in a child process ---------------------------------------

// The CPU time a child has to open a 7.3 file and read the information of
// one variable; short enough that a damaged file that sends HDF5 into a loop
// soon ends with a failed read.
std::chrono::seconds Mat73BaseCpuTime()
{
    return std::chrono::ceil<std::chrono::seconds>(g_mat73BaseTime);
}

// The CPU time a child has to screen a variable before it is read: the base
// time, and more for a larger file. The screening visits every object the
// variable holds or refers to once, and each object takes room in the file
// (a cell array's 1 x 1 values a few hundred bytes each, screened at about
// 60,000 a second), so a file of many objects gets the time they take and a
// small damaged file no more than the base time.
std::chrono::seconds Mat73ScreeningCpuTime(std::uint64_t fileBytes)
{
    constexpr std::uint64_t kFileBytesPerCpuSecond = 16 * 1024 * 1024;
    return Mat73BaseCpuTime() + std::chrono::seconds(fileBytes / kFileBytesPerCpuSecond);
}

// The limits of a child that reads a 7.3 file. Its time is CPU time, so that
// a busy machine does not fail a valid file; a child that uses no CPU at all
// for a minute is taken as hung.
// Its address space grows by a margin for HDF5's and libmatio's own memory
// (file metadata, caches, buffers), and by what a variable needs once it
// is known (Mat73VariableAddressSpace).
ChildLimits Mat73Limits() { return {Mat73BaseCpuTime(), std::chrono::minutes(1), g_mat73AddressSpaceMargin}; }

// What HDF5 holds to unpack one chunk, in times the chunk: its stored bytes,
// and the buffer deflate inflates them into, which starts at the stored
// size and doubles as it fills (up to twice the chunk).
constexpr std::uint64_t kChunkUnpackFactor = 3;
// What HDF5 keeps for each chunk one read selects, until the read ends
// (measured: under 4 KB with HDF5 1.10).
constexpr std::uint64_t kChunkRecordBytes = 4096;
// The fewest bytes of a chunk's entry in its dataset's chunk index; a file
// that states more chunks than its size could index left them unwritten.
constexpr std::uint64_t kMinChunkIndexBytes = 8;

// The records HDF5 keeps while libmatio reads a variable, which it does a
// whole dataset at a time: one per chunk stated, for at most as many chunks
// as the file could index.
std::uint64_t Mat73WholeReadRecords(const Hdf5Stated& stated, std::uint64_t fileBytes)
{
    return std::min(stated.chunks, fileBytes / kMinChunkIndexBytes);
}

// The address space a child may map, beyond what it maps when it learns
// what a variable states, to read it: the variable's data, room for HDF5 to
// unpack its largest chunk, its records of the chunks one read selects
// (chunkRecords; the direct reader's reads select few enough for the margin),
// and the margin for HDF5's and libmatio's own memory.
std::uint64_t Mat73VariableAddressSpace(const Hdf5Stated& stated, std::uint64_t chunkRecords = 0)
{
    constexpr std::uint64_t kMost = std::uint64_t{1} << 58;
    const std::uint64_t data = std::min(stated.dataBytes, kMost);
    const std::uint64_t chunk = std::min(stated.largestChunkBytes, kMost);
    const std::uint64_t records = std::min(chunkRecords, kMost / kChunkRecordBytes);
    return data + kChunkUnpackFactor * chunk + records * kChunkRecordBytes + g_mat73AddressSpaceMargin;
}

// The CPU time a child has for a whole variable: the base time and what the
// variable's data needs at a rate far below what HDF5 reads and unpacks, so
// that only a child that loops runs out of it. The data's size is what the
// variable states (already checked against the file's size), not the
// file's: a compressed file can hold a thousand times its size.
std::chrono::seconds Mat73VariableCpuTime(const Hdf5Stated& stated)
{
    constexpr std::uint64_t kBytesPerCpuSecond = 8 * 1024 * 1024;
    // HDF5 looks up and unpacks each chunk on its own: a dataset of very
    // many small chunks takes time for their number as well.
    constexpr std::uint64_t kChunksPerCpuSecond = 128 * 1024;
    return Mat73BaseCpuTime() +
           std::chrono::seconds(stated.dataBytes / kBytesPerCpuSecond + stated.chunks / kChunksPerCpuSecond);
}

// HDF5's H5E_DEFAULT.
constexpr std::int64_t kHdf5DefaultErrorStack = 0;

// libmatio's handle of a 7.3 file opened in the child; null when libmatio
// cannot open it as one without trouble. HDF5's errors go to the log record
// first: libmatio does not test every HDF5 call it makes on a 7.3 file (a
// failed one can leave sizes unset), so any failed HDF5 call fails the
// layer's call too. HDF5 keeps this setting per thread, and the child runs
// on the one thread that forked it.
mat_t* OpenMat73(const MATFile& file)
{
    if (file.api->Hdf5SetAutoErrors != nullptr) {
        file.api->Hdf5SetAutoErrors(kHdf5DefaultErrorStack, &OnHdf5Error, const_cast<MatioApi*>(file.api));
    }
    if (file.api->hasHdf5 && !RefuseExternalLinks(file.api->hdf5)) {
        return nullptr;
    }
    mat_t* mat = file.api->Open(file.fileName.c_str(), MAT_ACC_RDONLY);
    if (mat != nullptr && (g_logTrouble || file.api->GetVersion(mat) != MAT_FT_MAT73)) {
        file.api->Close(mat);
        return nullptr;
    }
    return mat;
}

// Why the file's variables are refused once a child reading it failed.
MatReadStatus FailedChildStatus(const MATFile& file)
{
    if (file.childOutOfTime) {
        return MatReadStatus::OutOfTime;
    }
    return file.childOutOfMemory ? MatReadStatus::OutOfMemory : MatReadStatus::NotRead;
}

// Whether libmatio opens the 7.3 file, tried in a child process.
ChildOutcome CanOpenMat73(const MATFile& file)
{
    const auto child = [&](ChildOutput&) {
        const LogWatch watch;
        mat_t* mat = OpenMat73(file);
        return mat != nullptr && file.api->Close(mat) == 0 && !watch.Trouble();
    };
    return RunInChild(child, [](ChildInput&) { return true; }, Mat73Limits());
}

// What the child's reply says of the variable, before the array it sent.
enum : std::uint8_t {
    kNoArray = 0,
    kArraySent = 1,
    kTooManyElements = 2,
    kNeedsTooMuchMemory = 3,
    kNotMatlabComplex = 4,
    kInAnotherFile = 5,
    kNotScalar = 6,
};

// The read status each reply gives, by its value.
constexpr std::array<MatReadStatus, kNotScalar + 1> kReplyStatus = {
    MatReadStatus::NotRead,     MatReadStatus::Read,             MatReadStatus::TooManyElements,
    MatReadStatus::OutOfMemory, MatReadStatus::NotMatlabComplex, MatReadStatus::OtherFile,
    MatReadStatus::NotScalar,
};

// The variable of the 7.3 file, read by libmatio in a child process; null
// at once for a file whose child failed before, with the reason in status.
std::unique_ptr<mxArray> ReadMat73Variable(MATFile& file, const char* name, std::uint64_t maxElements,
                                           const char* samplesField, MatReadStatus& status)
{
    if (file.childFailed) {
        status = FailedChildStatus(file);
        return nullptr;
    }
    const auto child = [&](ChildOutput& out) {
        const LogWatch watch;
        mat_t* mat = OpenMat73(file);
        if (mat == nullptr) {
            return false;
        }
        // A variable that libmatio would misread, as other programs than
        // MATLAB write them, or that the direct reader takes in full, is
        // read through HDF5 directly. Either way the child's CPU time and
        // address space grow with what the variable states.
        const auto allowWork = [](const Hdf5Stated& stated, std::uint64_t chunkRecords = 0) {
            AllowChildCpuTime(Mat73VariableCpuTime(stated));
            AllowChildAddressSpace(Mat73VariableAddressSpace(stated, chunkRecords));
        };
        // Without the screening of the direct reader, libmatio is not given
        // the variable either.
        const std::uint64_t dataLimit = Mat73DataLimit(file.fileBytes);
        AllowChildCpuTime(Mat73ScreeningCpuTime(file.fileBytes));
        Hdf5Variable own;
        if (file.api->hasHdf5) {
            own = ReadHdf5Variable(file.api->hdf5, file.fileName, name, dataLimit, maxElements, samplesField,
                                   allowWork);
        }
        std::unique_ptr<mxArray> array = std::move(own.array);
        StatedData stated{.byteLimit = dataLimit, .elementLimit = maxElements, .samplesField = samplesField};
        if (file.api->hasHdf5 && !own.readHere && LibmatioVariableFits(*file.api, mat, name, stated)) {
            // libmatio's copy of the data and the array's own (the parts of
            // complex elements interleaved) are held at once; it unpacks the
            // chunks the direct reader went through, each dataset in one read.
            allowWork({.dataBytes = 2 * stated.bytes,
                       .largestChunkBytes = own.stated.largestChunkBytes,
                       .chunks = own.stated.chunks},
                      Mat73WholeReadRecords(own.stated, file.fileBytes));
            const MatvarPtr var(file.api->VarRead(mat, name), MatvarFree{file.api});
            if (var && !watch.Trouble()) {
                array = FromMatvar(*file.api, var.get(), 0, ElementData::Copy);
            }
        }
        // A missing or refused variable is no failure: the reply says why
        // there is no array.
        std::uint8_t reply = array && !watch.Trouble() ? kArraySent : kNoArray;
        if (own.tooManyElements || stated.tooManyElements) {
            reply = kTooManyElements;
        } else if (own.needsTooMuchMemory || (reply == kNoArray && ChildRanOutOfMemory())) {
            // Refused, or an allocation failed past the child's address space.
            reply = kNeedsTooMuchMemory;
        } else if (own.refusal == Hdf5Refusal::NotMatlabComplex) {
            reply = kNotMatlabComplex;
        } else if (own.refusal == Hdf5Refusal::OtherFile) {
            reply = kInAnotherFile;
        } else if (own.notScalar || stated.notScalar) {
            reply = kNotScalar;
        }
        const bool sent = out.Write(&reply, sizeof reply) && (reply != kArraySent || SendArray(out, *array));
        return file.api->Close(mat) == 0 && sent;
    };
    std::unique_ptr<mxArray> received;
    std::uint8_t reply = kNoArray;
    const auto parent = [&](ChildInput& in) {
        if (!in.Read(&reply, sizeof reply) || reply >= kReplyStatus.size()) {
            return false;
        }
        received = reply == kArraySent ? ReceiveArray(in) : nullptr;
        return reply != kArraySent || received != nullptr;
    };
    const ChildOutcome outcome = RunInChild(child, parent, Mat73Limits());
    if (outcome != ChildOutcome::Succeeded) {
        file.childFailed = true;
        file.childOutOfTime = outcome == ChildOutcome::OutOfTime;
        file.childOutOfMemory = outcome == ChildOutcome::OutOfMemory;
        status = FailedChildStatus(file);
        return nullptr;
    }
    status = kReplyStatus[reply];
    return received;
}

// ---- Level 5 files ---------------------------------------------------------------

// Whether the checked level 5 variable, some array of which states more
// elements than maxElements, may still be read: only when its samples lie
// in a field and that field's arrays are within the limit, learnt from the
// variable's information without its data; status says why not. What the
// structure check passed is data the file really holds (inflated, if
// compressed), so the other arrays need no bound of their own.
bool Level5SamplesFit(const MATFile& file, const char* name, std::uint64_t maxElements, const char* samplesField,
                      MatReadStatus& status)
{
    status = MatReadStatus::TooManyElements;
    if (samplesField == nullptr) {
        return false;
    }
    const LogWatch watch;
    StatedData stated{.byteLimit = std::numeric_limits<std::uint64_t>::max(),
                      .elementLimit = maxElements,
                      .samplesField = samplesField};
    const bool fits = LibmatioVariableFits(*file.api, file.mat, name, stated);
    status = stated.tooManyElements ? MatReadStatus::TooManyElements
             : stated.notScalar     ? MatReadStatus::NotScalar
                                    : MatReadStatus::NotRead;
    return fits;
}

// ---- Writing ------------------------------------------------------------------

constexpr std::uint64_t Padded(std::uint64_t bytes) { return (bytes + 7) / 8 * 8; }

// The byte count a MAT level 5 variable element states for an array of
// `dimCount` dimensions and `numel` elements (what follows its 8-byte tag):
// array flags, dimensions, name, then each part.
std::uint64_t VariableBytes(std::string_view name, std::size_t dimCount, std::uint64_t numel, mxClassID classId,
                            bool complex)
{
    const std::uint64_t tag = 8;
    const std::uint64_t flags = tag + 8;
    const std::uint64_t dims = tag + Padded(4 * dimCount);
    const std::uint64_t nameBytes = name.size() <= 4 ? tag : tag + Padded(name.size());
    const std::uint64_t part = tag + Padded(numel * ElementSize(classId));
    return flags + dims + nameBytes + part * (complex ? 2 : 1);
}

std::uint64_t VariableBytes(std::string_view name, const mxArray& array)
{
    return VariableBytes(name, array.dims.size(), array.numel, array.classId, array.complex);
}

// The largest variable libmatio writes correctly; larger ones do not fit the
// 32-bit sizes of a level 5 file either.
constexpr std::uint64_t kMaxVariableBytes = INT32_MAX;

// Whether a numeric variable of these dimensions fits a level 5 file: no
// dimension beyond 2^31 - 1 and at most kMaxVariableBytes in all. The element
// count is followed as it grows, so that no product of dimensions overflows.
bool FitsLevel5(std::string_view name, std::span<const mwSize> dims, mxClassID classId, bool complex)
{
    std::uint64_t numel = 1;
    for (const mwSize dim : dims) {
        if (dim > static_cast<mwSize>(INT32_MAX)) {
            return false;
        }
        numel *= dim;
        if (numel > kMaxVariableBytes) {
            return false;
        }
    }
    return VariableBytes(name, dims.size(), numel, classId, complex) <= kMaxVariableBytes;
}

// MAT level 5 data types and array flags as libmatio writes them.
enum : std::uint32_t { miINT8 = 1, miINT32 = 5, miUINT32 = 6, miMATRIX = 14 };
constexpr std::uint32_t kComplexFlag = 0x0800;

// The data type of each numeric class's elements, by mxClassID - mxDOUBLE_CLASS:
// every class is stored as its own type.
constexpr std::uint32_t kNumericDataTypes[] = {9, 7, 1, 2, 3, 4, 5, 6, 12, 13};

// Bytes of one complex part streamed at a time.
constexpr std::size_t kPartChunkBytes = 256 * 1024;

// The bytes of a variable up to the data of its first part.
class ElementHead {
public:
    void U32(std::uint32_t value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
    }
    void Tag(std::uint32_t type, std::uint32_t count)
    {
        U32(type);
        U32(count);
    }
    void Raw(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    void PadTo8() { bytes.resize(Padded(bytes.size()), 0); }
    const std::vector<unsigned char>& Bytes() const { return bytes; }

private:
    std::vector<unsigned char> bytes;
};

void WritePadding(AppendFile& out, std::uint64_t dataBytes)
{
    static constexpr std::array<unsigned char, 8> kZeros{};
    out.Write(kZeros.data(), Padded(dataBytes) - dataBytes);
}

// One part of a complex array (0 real, 1 imaginary), gathered from the
// interleaved elements a piece at a time.
void WriteComplexPart(AppendFile& out, const mxArray& array, std::size_t size, int part)
{
    const std::size_t perChunk = kPartChunkBytes / size;
    std::vector<unsigned char> chunk(std::min(array.numel, perChunk) * size);
    const unsigned char* source = array.data.get();
    for (std::size_t first = 0; first < array.numel; first += perChunk) {
        const std::size_t count = std::min(perChunk, array.numel - first);
        const unsigned char* from = source + (2 * first + static_cast<std::size_t>(part)) * size;
        // Every other element of the interleaved data, taken as unsigned
        // integers of the element's size: a bit-exact copy.
        BySize<GatherOp>(size, static_cast<const void*>(from), static_cast<void*>(chunk.data()), count);
        out.Write(chunk.data(), count * size);
    }
}

// Appends the array as an uncompressed miMATRIX element.
void WriteNumericVariable(AppendFile& out, std::string_view name, const mxArray& array)
{
    const std::size_t size = ElementSize(array.classId);
    const std::uint32_t dataType = kNumericDataTypes[array.classId - mxDOUBLE_CLASS];
    const auto partBytes = static_cast<std::uint32_t>(array.numel * size);

    ElementHead head;
    head.Tag(miMATRIX, static_cast<std::uint32_t>(VariableBytes(name, array)));
    head.Tag(miUINT32, 8);
    head.U32(static_cast<std::uint32_t>(array.classId) | (array.complex ? kComplexFlag : 0));
    head.U32(0);
    head.Tag(miINT32, static_cast<std::uint32_t>(4 * array.dims.size()));
    for (const mwSize dim : array.dims) {
        head.U32(static_cast<std::uint32_t>(dim));
    }
    head.PadTo8();
    if (name.size() <= 4) {
        // A short name sits in its tag.
        head.U32(miINT8 | static_cast<std::uint32_t>(name.size()) << 16);
        head.Raw(name.data(), name.size());
    } else {
        head.Tag(miINT8, static_cast<std::uint32_t>(name.size()));
        head.Raw(name.data(), name.size());
    }
    head.PadTo8();
    head.Tag(dataType, partBytes);
    out.Write(head.Bytes().data(), head.Bytes().size());

    if (!array.complex) {
        if (partBytes != 0) {
            out.Write(array.data.get(), partBytes);
        }
        WritePadding(out, partBytes);
        return;
    }
    WriteComplexPart(out, array, size, 0);
    WritePadding(out, partBytes);
    const std::array<std::uint32_t, 2> imaginaryTag = {dataType, partBytes};
    out.Write(imaginaryTag.data(), sizeof imaginaryTag);
    WriteComplexPart(out, array, size, 1);
    WritePadding(out, partBytes);
}

int PutVariable(MATFile& file, const char* name, const mxArray& array)
{
    if (!file.writing || *name == '\0' || !IsNumericClass(array.classId) || HasName(file.names, name) ||
        !FitsLevel5(name, array.dims, array.classId, array.complex)) {
        return 1;
    }
    const std::lock_guard lock(IoMutex());
    // A failed write shows at matClose, where the file as a whole is judged.
    WriteNumericVariable(file.out, name, array);
    file.names.emplace_back(name);
    return 0;
}

} // namespace

// ---- Interface ----------------------------------------------------------------

MATFile* matOpen(const char* fileName, const char* mode, MatOpenStatus& status)
{
    status = MatOpenStatus::CannotOpen;
    if (fileName == nullptr || mode == nullptr) {
        return nullptr;
    }
    const std::string_view modeText(mode);
    if (modeText != "r" && modeText != "w") {
        return nullptr;
    }
    const std::lock_guard lock(IoMutex());
    const MatioApi* api = BindMatio();
    if (api == nullptr) {
        status = MatOpenStatus::LibraryNotFound;
        return nullptr;
    }
    auto file = std::make_unique<MATFile>();
    file->api = api;
    file->fileName = fileName;
    file->writing = modeText == "w";
    // Only a regular file is read: the library would wait forever on a pipe
    // and read a device without end.
    struct stat info {};
    if (!file->writing && (::stat(fileName, &info) != 0 || !S_ISREG(info.st_mode))) {
        return nullptr;
    }
    // A level 5 file is checked whole before libmatio reads it; a 7.3 file
    // (HDF5) goes to libmatio's HDF5 reader once its header is recognised.
    if (!file->writing && g_structureCheck) {
        MatFileContents contents;
        if (IsMat73File(file->fileName)) {
            file->hdf5 = true;
            file->fileBytes = static_cast<std::uint64_t>(info.st_size);
        } else if (CheckMatFile(file->fileName, contents)) {
            file->checked = true;
            file->names = std::move(contents.names);
            file->largestArrays = std::move(contents.largestArrays);
        } else {
            return nullptr;
        }
    }
    if (file->hdf5) {
        // Opened and closed again in a child; each variable is read the same way.
        const ChildOutcome outcome = CanOpenMat73(*file);
        if (outcome != ChildOutcome::Succeeded) {
            if (outcome == ChildOutcome::OutOfTime) {
                status = MatOpenStatus::OutOfTime;
            }
            return nullptr;
        }
        status = MatOpenStatus::Opened;
        return file.release();
    }
    if (file->writing && g_beforeCreate) {
        g_beforeCreate(fileName);
    }
    const LogWatch watch;
    file->mat = file->writing ? api->CreateVer(fileName, nullptr, MAT_FT_MAT5) : api->Open(fileName, MAT_ACC_RDONLY);
    if (file->mat == nullptr) {
        return nullptr;
    }
    // Only level 5 files are read or written in this process: 7.3 files are
    // read in a child (above), and one that comes here with the structure
    // check off is refused.
    if (watch.Trouble() || api->GetVersion(file->mat) != MAT_FT_MAT5) {
        api->Close(file->mat);
        return nullptr;
    }
    if (file->writing) {
        // libmatio has laid down the header; the variables are appended here.
        // A header the disk did not take shows at matClose, like any other
        // failed write.
        if (api->Close(file->mat) != 0 || watch.Trouble()) {
            file->out.Fail();
        }
        file->mat = nullptr;
        if (!file->out.Open(file->fileName)) {
            return nullptr;
        }
    }
    status = MatOpenStatus::Opened;
    return file.release();
}

MATFile* matOpen(const char* fileName, const char* mode)
{
    MatOpenStatus status;
    return matOpen(fileName, mode, status);
}

int matClose(MATFile* file)
{
    if (file == nullptr) {
        return EOF;
    }
    const std::unique_ptr<MATFile> owned(file);
    const std::lock_guard lock(IoMutex());
    if (owned->writing) {
        // Every write reached the file, and the file holds exactly the
        // variables put: its structure is read back to make sure.
        MatFileContents contents;
        const bool ok = owned->out.Close() && CheckMatFile(owned->fileName, contents) && contents.names == owned->names;
        return ok ? 0 : EOF;
    }
    if (owned->hdf5) {
        return 0; // nothing of it is open here
    }
    const LogWatch watch;
    const bool ok = owned->api->Close(owned->mat) == 0 && !watch.Trouble();
    return ok ? 0 : EOF;
}

mxArray* matGetVariable(MATFile* file, const char* name, MatReadStatus& status, std::size_t maxElements,
                        const char* samplesField)
{
    status = MatReadStatus::NotRead;
    if (file == nullptr || name == nullptr || file->writing) {
        return nullptr;
    }
    const std::lock_guard lock(IoMutex());
    if (file->checked) {
        const auto found = std::find(file->names.begin(), file->names.end(), name);
        if (found == file->names.end()) {
            return nullptr;
        }
        // libmatio allocates what the dimensions state before it reads.
        const std::uint64_t largest = file->largestArrays[static_cast<std::size_t>(found - file->names.begin())];
        if (largest > maxElements && !Level5SamplesFit(*file, name, maxElements, samplesField, status)) {
            return nullptr;
        }
    }
    if (file->hdf5) {
        return ReadMat73Variable(*file, name, maxElements, samplesField, status).release();
    }
    const LogWatch watch;
    const MatvarPtr var(file->api->VarRead(file->mat, name), MatvarFree{file->api});
    if (!var || watch.Trouble()) {
        return nullptr;
    }
    std::unique_ptr<mxArray> array = FromMatvar(*file->api, var.get(), 0, ElementData::TakeOver);
    if (!array || watch.Trouble()) {
        return nullptr;
    }
    status = MatReadStatus::Read;
    return array.release();
}

mxArray* matGetVariable(MATFile* file, const char* name)
{
    MatReadStatus status;
    return matGetVariable(file, name, status);
}

int matPutVariable(MATFile* file, const char* name, const mxArray* array)
{
    if (file == nullptr || name == nullptr || array == nullptr) {
        return 1;
    }
    return PutVariable(*file, name, *array);
}

namespace matfile {

bool VariableFits(const char* name, mwSize m, mwSize n, mxClassID classId, mxComplexity complexity)
{
    const std::array<mwSize, 2> dims = {m, n};
    return name != nullptr && IsNumericClass(classId) && FitsLevel5(name, dims, classId, complexity == mxCOMPLEX);
}

void RestoreDefaultChildSignal() { std::signal(SIGCHLD, SIG_DFL); }

} // namespace matfile

namespace matfile::detail {

void OnMatioLog(int level, char* /*message*/)
{
    // Runs inside a libmatio call made under IoMutex; only notes the trouble.
    if ((level & kTroubleLevels) != 0) {
        g_logTrouble = true;
    }
}

namespace {

// Notes an allocation that failed among an HDF5 call's errors.
int NoteFailedAllocation(unsigned /*n*/, const void* error, void* clientData)
{
    const auto& api = *static_cast<const MatioApi*>(clientData);
    std::int64_t minor = 0;
    std::memcpy(&minor, static_cast<const unsigned char*>(error) + 2 * sizeof(std::int64_t), sizeof minor);
    if (minor == *api.hdf5NoSpace || minor == *api.hdf5CannotAllocate) {
        NoteChildOutOfMemory();
    }
    return 0;
}

} // namespace

int OnHdf5Error(std::int64_t errorStack, void* clientData)
{
    // Runs inside a libmatio call made under IoMutex, or in a child; notes
    // the trouble (and whether memory ran out) and prints nothing.
    g_logTrouble = true;
    const auto* api = static_cast<const MatioApi*>(clientData);
    if (api != nullptr && api->Hdf5WalkErrors != nullptr) {
        constexpr int kWalkDownward = 1; // H5E_WALK_DOWNWARD
        api->Hdf5WalkErrors(errorStack, kWalkDownward, &NoteFailedAllocation, clientData);
    }
    return 0;
}

} // namespace matfile::detail

namespace matfile::testing {

void SetLibraryNames(std::vector<std::string> names)
{
    const std::lock_guard lock(IoMutex());
    SetMatioLibraryNames(std::move(names));
}

void SetStructureCheck(bool enabled)
{
    const std::lock_guard lock(IoMutex());
    g_structureCheck = enabled;
}

void SetMat73BaseTime(std::chrono::milliseconds base)
{
    const std::lock_guard lock(IoMutex());
    g_mat73BaseTime = base.count() > 0 ? base : kMat73BaseTime;
}

void SetMat73AddressSpaceMargin(std::uint64_t bytes)
{
    const std::lock_guard lock(IoMutex());
    g_mat73AddressSpaceMargin = bytes > 0 ? bytes : kMat73AddressSpaceMargin;
}

void SetBeforeCreate(std::function<void(const char* fileName)> call)
{
    const std::lock_guard lock(IoMutex());
    g_beforeCreate = std::move(call);
}

} // namespace matfile::testing
