#pragma once
// The system error codes that the per-user key store and the folder services
// return, and the mapping from the C library's errno values to them.

#include <cstdint>

namespace kernel {

// A status result: 0 for success, otherwise one of the codes below.
using LSTATUS = std::int32_t;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_PATH_NOT_FOUND = 3;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LSTATUS ERROR_GEN_FAILURE = 31;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_DISK_FULL = 112;
inline constexpr LSTATUS ERROR_FILENAME_EXCED_RANGE = 206;

// The code for a failed call's errno. Refusals by permission (EACCES, EPERM)
// and by a read-only file system (EROFS) are ERROR_ACCESS_DENIED; errno
// values without a closer code give ERROR_GEN_FAILURE; 0 gives ERROR_SUCCESS.
LSTATUS ErrorCodeFromErrno(int error);

} // namespace kernel
