#pragma once
// Writing a file so that its name only ever shows a whole file: the bytes go
// to a new file in the target's folder, and Commit renames that file onto the
// target. Until then the target, if there is one, is untouched; a replacement
// that is abandoned or destroyed uncommitted removes its temporary file.

#include <string>

namespace kernel {

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Abandon(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Prepares to replace the file named utf8Target (a file-system name; a
    // symbolic link stands for the file it names) and creates the empty
    // temporary file, with the permissions a new file gets or those of the
    // file it replaces. Refuses a target that exists but is not a regular
    // file (a folder, a device, a pipe) or that may not be written. Returns
    // the temporary file open for writing (the caller closes it), or -1 with
    // errno set. A replacement already begun is abandoned first.
    int Begin(const char* utf8Target);

    // Renames the temporary file onto the target; false (errno set, the
    // temporary file removed) when that fails or nothing was begun.
    bool Commit();
    // Removes the temporary file of an uncommitted replacement.
    void Abandon();

    bool Pending() const { return !temporary_.empty(); }
    const std::string& TemporaryName() const { return temporary_; }
    const std::string& TargetName() const { return target_; }

private:
    std::string target_;
    std::string temporary_;
};

} // namespace kernel
