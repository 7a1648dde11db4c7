#pragma once
// Writing a file so that its name only ever shows a whole file: the bytes go
// to a new file in the target's folder, and Commit renames that file onto the
// target. Until then the target, if there is one, is untouched; a replacement
// that is abandoned or destroyed uncommitted removes its temporary file, and
// so does a signal that ends the process (see SignalCleanup.h), which also
// puts back a previous file kept aside. The files are made, renamed and
// removed through a descriptor of the target's folder, by their names in
// it, so that every target one path argument can name can be written,
// however little room its path leaves for the temporary file's name.

#include <string>

#include "SignalCleanup.h"

namespace kernel {

// The file that writing utf8Name replaces, as Begin finds it: the end of a
// symbolic link (the link itself when it dangles), else the name itself;
// empty (errno set) for a link that cannot be followed to its end, which
// Begin refuses.
std::string ResolvedTarget(const char* utf8Name);

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement()
    {
        Abandon();
        DropPrevious();
        ReleaseFolder();
    }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Prepares to replace the file named utf8Target (a file-system name; a
    // symbolic link stands for the file it names, a dangling one for
    // itself) and creates the empty temporary file, with the permissions a
    // new file gets or those of the file it replaces (without set-ID and
    // sticky bits). Refuses a target that exists but is not a regular file
    // (a folder, a device, a pipe) or that may not be written, and a link
    // that cannot be followed to its end (a loop, or a file whose path is
    // longer than one path argument takes: ENAMETOOLONG). Returns the
    // temporary file open for writing (the caller closes it), or -1 with
    // errno set. A replacement already begun is abandoned first.
    int Begin(const char* utf8Target);

    // Renames the temporary file onto the target; false (errno set, the
    // temporary file removed) when that fails or nothing was begun.
    bool Commit();
    // Commits as Commit does, but keeps the file it replaced (under a
    // temporary name in the same folder) until RestorePrevious puts it back
    // or DropPrevious (or the destructor) removes it: for a file that must
    // take its name together with another one. The target's name never
    // shows a missing file, except on a file system without hard links. A
    // target in a folder with the sticky bit that this process may not
    // replace there is refused (EPERM) before it gets a second name, which
    // could not be removed again.
    bool CommitKeepingPrevious();
    // Undoes CommitKeepingPrevious: the previous file takes its name again,
    // or the committed file is removed when there was none. False when
    // nothing is kept or that fails (a previous file then stays under its
    // temporary name rather than being lost).
    bool RestorePrevious();
    void DropPrevious();
    // Commits as Commit does, the last file of a pair whose other file
    // `pair` took its name with CommitKeepingPrevious: from the moment this
    // file has its name, a signal that ends the process leaves both new
    // files in place instead of putting pair's previous file back.
    bool CommitCompleting(FileReplacement& pair);
    // Removes the temporary file of an uncommitted replacement.
    void Abandon();

    // Closes fd, a descriptor of the file being written: false (errno set)
    // when the close reports an error, such as a write that a network file
    // system could not make. An interrupted close counts as done.
    bool CloseDescriptor(int fd) const;

    bool Pending() const { return !temporary_.empty(); }
    // A name the temporary file of a pending replacement can be opened by:
    // its path, or, where that is longer than one path argument may be, a
    // path through the folder's descriptor (/proc/self/fd). Empty when
    // nothing is pending.
    std::string TemporaryName() const;
    const std::string& TargetName() const { return target_; }

private:
    // From now on a signal keeps the committed file rather than the
    // previous one.
    void KeepCommittedOnSignal();
    // Gives the previous file, which exists, the temporary name previous
    // (a second name, or moved aside); false (errno set) when that fails.
    bool KeepPrevious(const char* previous, bool& movedAside);
    // Renames the temporary file onto the target.
    int PutInPlace() const;
    // Closes the folder's descriptor once nothing in it is pending or kept.
    void ReleaseFolder();

    // The target's folder, open while its files are pending or kept.
    int folder_ = -1;
    std::string folderPath_;
    std::string target_;
    // The names in the folder: the target's own, the temporary file's.
    std::string targetName_;
    std::string temporary_;
    // After CommitKeepingPrevious: the replaced file's temporary name, empty
    // when the target did not exist before.
    bool keepsPrevious_ = false;
    std::string previous_;
    // What a signal ending the process does: remove the temporary file; put
    // the previous file back (or remove the committed one, when there was
    // none) until the pair it belongs to is in place.
    SignalCleanup temporaryCleanup_;
    SignalCleanup previousCleanup_;
};

} // namespace kernel
