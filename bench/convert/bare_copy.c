/* The bare loop the binary conversions are measured against: reads the
 * whole input file into a freshly allocated buffer and writes it out.
 *
 *   bare_copy <in> <out>
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare_copy <in> <out>\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0) {
        return 1;
    }
    size_t size = (size_t)info.st_size;
    char* buffer = malloc(size > 0 ? size : 1);
    if (buffer == NULL) {
        return 1;
    }
    for (size_t done = 0; done < size;) {
        ssize_t got = read(in, buffer + done, size - done);
        if (got <= 0) {
            return 1;
        }
        done += (size_t)got;
    }
    close(in);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        return 1;
    }
    for (size_t done = 0; done < size;) {
        ssize_t put = write(out, buffer + done, size - done);
        if (put <= 0) {
            return 1;
        }
        done += (size_t)put;
    }
    free(buffer);
    return close(out) == 0 ? 0 : 1;
}
