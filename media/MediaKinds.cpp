// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaKinds.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace nembra {

namespace {

std::string lowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// "*.png *.PNG *.jpg ..." for the types of one family, or of all when none is given.
std::string patterns(std::optional<FileFamily> family)
{
    std::string out;
    for (const FileType& type : fileTypes()) {
        if (family && type.family != *family)
            continue;
        for (const std::string& extension : {std::string(type.extension), upper(type.extension)}) {
            if (!out.empty())
                out += ' ';
            out += '*' + extension;
        }
    }
    return out;
}

} // namespace

const std::vector<FileType>& fileTypes()
{
    // Videos first, as the dialog has always listed them; .cine is a Phantom high-speed
    // camera's file, read by FFmpeg's own demuxer.
    static const std::vector<FileType> types{
        {".avi", FileFamily::Video},  {".mp4", FileFamily::Video},     {".m4v", FileFamily::Video},
        {".mov", FileFamily::Video},  {".mkv", FileFamily::Video},     {".webm", FileFamily::Video},
        {".wmv", FileFamily::Video},  {".mpg", FileFamily::Video},     {".mpeg", FileFamily::Video},
        {".mxf", FileFamily::Video},  {".cine", FileFamily::Video},    {".png", FileFamily::Picture},
        {".jpg", FileFamily::Picture}, {".jpeg", FileFamily::Picture}, {".bmp", FileFamily::Picture},
        {".tif", FileFamily::Picture}, {".tiff", FileFamily::Picture},
    };
    return types;
}

std::optional<FileType> fileTypeOf(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    for (const FileType& type : fileTypes())
        if (type.extension == extension)
            return type;
    return std::nullopt;
}

std::string openDialogFilter()
{
    return "Video and image files (" + patterns(std::nullopt) + ");;Pictures, image sequences and TIFF stacks ("
           + patterns(FileFamily::Picture) + ");;Videos (" + patterns(FileFamily::Video) + ");;All files (*)";
}

std::string acceptedExtensions(std::optional<FileFamily> family)
{
    std::string out;
    for (const FileType& type : fileTypes()) {
        if (family && type.family != *family)
            continue;
        if (!out.empty())
            out += ", ";
        out += type.extension;
    }
    return out;
}

std::string notAcceptedReason()
{
    return "not an accepted file type (" + acceptedExtensions() + ")";
}

} // namespace nembra
