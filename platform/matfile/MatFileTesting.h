#pragma once
// Switches for tests of the MAT-file layer: they reach paths that a normal
// run meets only on machines without libmatio or with damaged files.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace matfile::testing {

// The names the loader tries, in order, at the next open; an empty list
// restores the usual names. A library already loaded stays loaded, but the
// next open binds the one these names give (or none).
void SetLibraryNames(std::vector<std::string> names);

// With the check off, level 5 files opened with "r" go to libmatio without
// the structure check, so that libmatio's own reporting can be seen, and 7.3
// files are refused. On by default.
void SetStructureCheck(bool enabled);

// The CPU time a child process has to open a 7.3 file and read one
// variable, before what the variable's data adds (rounded up to whole
// seconds); 0 restores the usual 5 s. A fuzzer sets it short, so that an
// input which sends HDF5 into a loop ends within its own time limit.
void SetMat73BaseTime(std::chrono::milliseconds base);

// The address space a child process that reads a 7.3 file may map for
// HDF5's and libmatio's own memory, beyond what it maps at its start and
// what the variable's data needs; 0 restores the usual 256 MiB. A test sets
// it small to see a read that needs more.
void SetMat73AddressSpaceMargin(std::uint64_t bytes);

// Called with the name of a file opened with "w" just before libmatio
// creates it; an empty function calls nothing. A test changes the folder
// there, at the moment a signal could come.
void SetBeforeCreate(std::function<void(const char* fileName)> call);

} // namespace matfile::testing
