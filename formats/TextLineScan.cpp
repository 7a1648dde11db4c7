/*
 * Turns each comma of a line into a blank, so comma-separated columns scan like blank-separated
 * ones.
 */
#include "TextLineScan.h"

#include <cstring>

void CommasToBlanks(char* line)
{
    char* const end = line + std::strlen(line);
    for (char* p = line; (p = static_cast<char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)))) != nullptr;
         ++p) {
        *p = ' ';
    }
}
