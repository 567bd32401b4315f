// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nembra {

// A failure of an output file: what() is the target, a colon and `reason`.
class OutputFileError : public std::runtime_error {
public:
    OutputFileError(std::filesystem::path target, std::string reason);
    const std::filesystem::path target;
    const std::string reason;
};

// The target may not be written: it is a folder, or it exists and may not be replaced.
class OutputRefusedError : public OutputFileError {
public:
    using OutputFileError::OutputFileError;
};

// The target exists and may not be replaced. `kept` names the finished file's temporary
// name when the target appeared while it was written (empty when refused at the start).
class OutputExistsError : public OutputRefusedError {
public:
    OutputExistsError(std::filesystem::path target, std::filesystem::path kept);
    const std::filesystem::path kept;
};

// The file could not be written or put in place; the reason says why and, when the
// finished file was kept under its temporary name, where it is.
class OutputWriteError : public OutputFileError {
public:
    using OutputFileError::OutputFileError;
};

// A file written under a temporary name in its target folder and renamed into place by
// commit(), so that readers never see half a file and a failed write leaves nothing behind.
// A device or a pipe (/dev/null, a FIFO) is written in place instead, without --force:
// it is no stored file that could be half-written, and a rename would replace it.
// Without `overwrite` an existing target is refused, both when opening and when renaming.
// A complete file that cannot be renamed into place is never deleted: it stays under its
// temporary name, which the error names. Used by the application's saves and nembra-ca.
class OutputFile {
public:
    // Throws OutputRefusedError when the target is a folder or exists and may not be
    // replaced, and OutputWriteError when the temporary file cannot be created.
    OutputFile(std::filesystem::path target, bool overwrite);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The temporary file, for writers that need a path (the video writer); it ends in the
    // target's extension.
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // A device or a pipe, written directly: temporaryPath() is then the target itself.
    bool inPlace() const { return inPlace_; }
    const std::filesystem::path& target() const { return target_; }
    // Another name in the same folder to put the file under when it is committed.
    void retarget(std::filesystem::path target, bool overwrite)
    {
        if (inPlace_)
            return; // already written where it goes
        target_ = std::move(target);
        overwrite_ = overwrite;
    }

    void write(std::string_view bytes);
    // Flushes (to the disk), closes and renames. Throws OutputWriteError when writing failed
    // (the temporary file is then removed) or the rename failed (the file is kept), and
    // OutputExistsError when the target appeared meanwhile and may not be replaced (the file
    // is kept).
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool overwrite_;
    bool inPlace_ = false; // a device or pipe, written directly
    std::FILE* file_ = nullptr;
    bool committed_ = false; // renamed into place, or kept under the temporary name
    bool failed_ = false;
    int writeErrno_ = 0;
};

// Refuses a target that exists unless overwriting is allowed (OutputExistsError), and a
// folder (OutputRefusedError). A device or a pipe is always allowed: it is written in place.
void checkWritable(const std::filesystem::path& target, bool overwrite);

// Writes `content` as the whole file `target`, through an OutputFile.
void writeWholeFile(const std::filesystem::path& target, std::string_view content, bool overwrite);

} // namespace nembra
