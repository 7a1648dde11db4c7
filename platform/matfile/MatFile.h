#pragma once
// The MAT-file interface the MATLAB file classes call: files opened by name
// ("r" to read a MAT level 5 or 7.3 file, "w" to create a MAT level 5 file),
// variables read and written whole, and arrays whose complex data is
// interleaved (the real and the imaginary part of each element next to each
// other).
//
// The arrays are plain objects of this layer and work without any library.
// The file functions run over libmatio, which is loaded on the first open and
// stays loaded; when it cannot be loaded, matOpen says so through its status.
// All file functions may be called from any thread; they run one at a time.

#include <cstddef>
#include <memory>

struct mxArray;
struct MATFile;

using mwSize = std::size_t;
using mwIndex = std::size_t;

enum mxClassID : int {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
    mxFUNCTION_CLASS = 16,
};

enum mxComplexity : int { mxREAL = 0, mxCOMPLEX = 1 };

// Why matOpen gave no file.
enum class MatOpenStatus {
    Opened,          // a file was opened
    LibraryNotFound, // libmatio could not be loaded or lacks a function
    CannotOpen,      // the file cannot be opened in that mode, or is no readable MAT level 5 or 7.3 file
    OutOfTime,       // reading the 7.3 file took far longer than a sound file takes: it may be damaged
};

// Why matGetVariable gave no array.
enum class MatReadStatus {
    Read,            // an array was read
    NotRead,         // the file has no such variable, or it cannot be read without error
    OutOfTime,       // reading the 7.3 file took far longer than a sound file takes: it may be damaged
    TooManyElements, // an array of the variable states more elements than the caller takes
    OutOfMemory,     // reading the 7.3 file needed far more memory than the data it states: it may be damaged
    // Refused before anything was read from the 7.3 file:
    NotMatlabComplex, // the variable holds compound data whose parts are not MATLAB's "real" and "imag"
    OtherFile,        // the variable refers to data in another file (an HDF5 external link,
                      // virtual dataset or external storage), which is not opened
    NotScalar,        // the variable's samples lie in a field, and it is not a 1 x 1 structure
};

// ---- Files ------------------------------------------------------------------

// mode "r": an existing MAT level 5 file, whose structure is checked before
// anything is read from it, or a MAT 7.3 (HDF5) file, read by libmatio's
// HDF5 reader (or, for the variables libmatio misreads as programs other
// than MATLAB write them, through HDF5 directly: MatHdf5Reader.h); "w": a new, empty MAT level 5 file (an existing file is
// replaced). Null on failure, with the reason in status.
MATFile* matOpen(const char* fileName, const char* mode, MatOpenStatus& status);
MATFile* matOpen(const char* fileName, const char* mode);

// Closes the file; 0 on success. For a file opened with "w" it is EOF (-1)
// also when the file on disk is not exactly the variables put into it (a
// write that failed unnoticed, such as on a full disk). A null file gives EOF.
int matClose(MATFile* file);

// A new array holding the variable, owned by the caller; null when the file
// has no such variable or it cannot be read without error, with the reason
// in status. A variable holding an array (at any depth) whose dimensions
// state more than maxElements elements is refused from those dimensions,
// before its data is read or allocated. With samplesField, the variable is
// a structure whose samples lie in that field: only that field's value is
// held to maxElements, and the variable must be a 1 x 1 structure (NotScalar
// otherwise, before any value is read). Its other arrays are bounded by what
// the file's data can hold.
mxArray* matGetVariable(MATFile* file, const char* name, MatReadStatus& status,
                        std::size_t maxElements = static_cast<std::size_t>(-1), const char* samplesField = nullptr);
mxArray* matGetVariable(MATFile* file, const char* name);

// Writes the numeric array under name (uncompressed); 0 when taken. A write
// the disk refuses shows as the failure of matClose. Refused with a non-zero
// result: a file not opened with "w", a name already put into
// this file, an array that is not numeric, or one too large for a MAT level 5
// variable (more than 2^31 - 1 bytes, or a size beyond 2^31 - 1 in one
// dimension). The array stays the caller's.
int matPutVariable(MATFile* file, const char* name, const mxArray* array);

namespace matfile {

// Whether matPutVariable's size limits take an m x n numeric array of this
// class and complexity under name, judged from the sizes alone: false where it
// would be too large for a MAT level 5 variable, and for a class that is not
// numeric. A writer asks before it allocates the array or creates the file.
bool VariableFits(const char* name, mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);

} // namespace matfile

// ---- Arrays -----------------------------------------------------------------

// A real 1 x 1 double array holding value; null when out of memory.
mxArray* mxCreateDoubleScalar(double value);

// An m x n array of a numeric class (double, single, int8 to uint64), zero
// filled; null for another class or when its data cannot be allocated.
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);

// Releases the array with everything it holds; null is ignored.
void mxDestroyArray(mxArray* array);

// The element data of a numeric or logical array, complex elements
// interleaved; null for other classes and for arrays without elements.
void* mxGetData(const mxArray* array);

// The size of each dimension (at least two), the first being the number of rows.
const mwSize* mxGetDimensions(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
std::size_t mxGetNumberOfElements(const mxArray* array);

// The value of field fieldName of element index of a structure array; it
// belongs to the structure. Null when there is no such field or element, or
// the array is no structure.
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName);

// The real part of the first element as a double; 0 for an array without
// elements and for one that is not numeric or logical.
double mxGetScalar(const mxArray* array);

mxClassID mxGetClassID(const mxArray* array);
bool mxIsComplex(const mxArray* array);

// ---- Process ----------------------------------------------------------------

namespace matfile {

// Gives SIGCHLD its default handling. 7.3 files are read in child processes
// whose exit status tells how they ended; a program started by a parent
// that ignores SIGCHLD inherits that, and the system would then reap the
// children before their status is seen. Called once at start-up by each
// program that reads MAT files.
void RestoreDefaultChildSignal();

} // namespace matfile

// ---- Ownership --------------------------------------------------------------

namespace matfile {

struct FileCloser {
    void operator()(MATFile* file) const noexcept { matClose(file); }
};
struct ArrayDestroyer {
    void operator()(mxArray* array) const noexcept { mxDestroyArray(array); }
};

// An open file, closed when its owner ends (the close result is then not seen).
using FilePtr = std::unique_ptr<MATFile, FileCloser>;
// An array from matGetVariable or an mxCreate function.
using ArrayPtr = std::unique_ptr<mxArray, ArrayDestroyer>;

} // namespace matfile
