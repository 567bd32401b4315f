// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace nembra::cli {

// A file written under a temporary name in its target folder and renamed into place by
// commit(), so that readers never see half a file and a failed run leaves nothing behind.
// Without `overwrite` an existing target is refused, both when opening and when renaming.
// A complete file that cannot be renamed into place is never deleted: it stays under its
// temporary name, which the error names.
class OutputFile {
public:
    // Throws UsageError when the target exists and may not be replaced, and OutputError
    // when the temporary file cannot be created.
    OutputFile(std::filesystem::path target, bool overwrite);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The temporary file, for writers that need a path (the video writer); it ends in the
    // target's extension.
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }

    // Another name to put the file under when it is committed.
    void retarget(std::filesystem::path target, bool overwrite)
    {
        target_ = std::move(target);
        overwrite_ = overwrite;
    }

    void write(std::string_view bytes);
    // Flushes, closes and renames. Throws OutputError when writing failed (the temporary
    // file is then removed) or the rename failed (the file is kept), and UsageError when
    // the target appeared meanwhile and may not be replaced (the file is kept).
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool overwrite_;
    std::FILE* file_ = nullptr;
    bool committed_ = false; // renamed into place, or kept under the temporary name
    bool failed_ = false;
    int writeErrno_ = 0;
};

// Refuses (UsageError) a target that exists unless overwriting is allowed.
void checkWritable(const std::filesystem::path& target, bool overwrite);

} // namespace nembra::cli
