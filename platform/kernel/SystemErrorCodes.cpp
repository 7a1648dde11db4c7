/*
 * Translates a C library errno value into the status codes the key store and folder services
 * return, folding related errno values onto one code.
 */
#include "SystemErrorCodes.h"

#include <cerrno>

namespace kernel {

LSTATUS ErrorCodeFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    // Any errno not listed, EEXIST or EIO for instance, lands here.
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace kernel
