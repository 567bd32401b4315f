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
class OutputFile {
public:
    // Throws UsageError when the target exists and may not be replaced, and
    // std::runtime_error when the temporary file cannot be created.
    OutputFile(std::filesystem::path target, bool overwrite);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The temporary file, for writers that need a path (the video writer); it ends in the
    // target's extension.
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }

    void write(std::string_view bytes);
    // Flushes, closes and renames; throws std::runtime_error on any failure.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool overwrite_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    bool failed_ = false;
};

// Refuses (UsageError) a target that exists unless overwriting is allowed.
void checkWritable(const std::filesystem::path& target, bool overwrite);

} // namespace nembra::cli
