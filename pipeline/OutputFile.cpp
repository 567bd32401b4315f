// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

namespace nembra {

namespace fs = std::filesystem;

// Output is built under a hidden temporary name beside the target and gets its final name only in
// commit(). The constructor checks the target and creates the temporary file, write() adds bytes
// and remembers the first failure, commit() flushes, closes and renames, and the destructor
// deletes what was not committed. The flag committed_ decides the fate of the temporary file: once
// set, the destructor leaves it alone. Call commit() once and write() only before it, because it
// closes file_ and sets it to null.
OutputFileError::OutputFileError(fs::path target_, std::string reason_)
    : std::runtime_error(target_.string() + ": " + reason_), target(std::move(target_)), reason(std::move(reason_))
{
}

OutputExistsError::OutputExistsError(fs::path target_, fs::path kept_)
    : OutputRefusedError(std::move(target_), "file exists"), kept(std::move(kept_))
{
}

bool isWrittenInPlace(const fs::path& target)
{
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    return fs::is_character_file(status) || fs::is_block_file(status) || fs::is_fifo(status)
           || fs::is_socket(status);
}

void checkWritable(const fs::path& target, bool overwrite)
{
    if (isWrittenInPlace(target))
        return;
    std::error_code error;
    if (!overwrite && fs::exists(fs::symlink_status(target, error)))
        throw OutputExistsError(target, {});
    if (fs::is_directory(target, error))
        throw OutputRefusedError(target, "is a folder");
}

void writeWholeFile(const fs::path& target, std::string_view content, bool overwrite)
{
    OutputFile file(target, overwrite);
    file.write(content);
    file.commit();
}

OutputFile::OutputFile(fs::path target, bool overwrite) : target_(std::move(target)), overwrite_(overwrite)
{
    checkWritable(target_, overwrite_);
    if (isWrittenInPlace(target_)) {
        // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written directly: renaming
        // a file onto it would put a regular file in its place.
        inPlace_ = true;
        temporary_ = target_;
        file_ = std::fopen(target_.c_str(), "wb");
        if (!file_)
            throw OutputWriteError(target_, std::string("cannot open for writing: ") + std::strerror(errno));
        return;
    }
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const std::string extension = target_.extension().string();
    std::string pattern = (folder / ("." + target_.filename().string() + ".XXXXXX" + extension)).string();
    const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0)
        throw OutputWriteError(target_, "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    temporary_ = pattern;
    // mkstemps gives 0600; a result file should get the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        close(fd);
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        throw OutputWriteError(target_, "cannot open for writing");
    }
}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
    if (!committed_ && !inPlace_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void OutputFile::write(std::string_view bytes)
{
    // After a failure later calls do nothing, and errno is saved at once because other calls may
    // change it before commit() reports it.
    if (!failed_ && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failed_ = true;
        writeErrno_ = errno;
    }
}

void OutputFile::commit()
{
    int error = 0;
    if (std::fflush(file_) != 0 || (!inPlace_ && fsync(fileno(file_)) != 0))
        error = errno;
    if (std::fclose(file_) != 0 && error == 0)
        error = errno;
    file_ = nullptr;
    if (failed_ || error != 0)
        throw OutputWriteError(target_, std::string("write failed: ") + std::strerror(failed_ ? writeErrno_ : error));
    if (inPlace_) {
        committed_ = true;
        return;
    }
    int result = 0;
    if (overwrite_) {
        result = ::rename(temporary_.c_str(), target_.c_str());
    } else {
        // Refuse a file that appeared while we were working.
        result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) { // file system without the flag: link never replaces
            result = ::link(temporary_.c_str(), target_.c_str());
            if (result == 0)
                ::unlink(temporary_.c_str());
        }
    }
    if (result != 0) {
        // The file is complete: it stays where it is, under its temporary name.
        error = errno;
        committed_ = true;
        std::error_code ignored;
        const fs::path kept = fs::absolute(temporary_, ignored);
        if (error == EEXIST)
            throw OutputExistsError(target_, kept);
        throw OutputWriteError(target_, std::string("cannot be put in place: ") + std::strerror(error)
                                            + "; the results are kept in " + kept.string());
    }
    committed_ = true;
}

} // namespace nembra
