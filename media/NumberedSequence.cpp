// SPDX-License-Identifier: GPL-3.0-or-later
#include "NumberedSequence.h"

#include "InputError.h"
#include "MediaKinds.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace nembra {

namespace fs = std::filesystem;

namespace {

// Longer runs of digits than this are not frame numbers (they would not fit 64 bits).
constexpr std::size_t kMostDigits = 18;
// Gaps named one by one; the others are counted.
constexpr std::size_t kGapsNamed = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isPicture(const fs::path& path)
{
    const auto type = fileTypeOf(path.string());
    return type && type->family == FileFamily::Picture;
}

// Where a name's extension begins (its last dot), or its end when it has none.
std::size_t extensionStart(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

// The name's suffix (what follows the number) with its extension in lower case: names that
// differ only in the extension's letter case belong to one sequence.
std::string suffixKey(const std::string& suffix)
{
    const std::size_t dot = suffix.rfind('.');
    if (dot == std::string::npos)
        return suffix;
    return suffix.substr(0, dot) + lower(suffix.substr(dot));
}

struct Entry {
    fs::path file;
    std::string digits;
    std::int64_t number = 0;
};

// Natural order: by the number's value, then by its digits. Two names that carry the same
// number (drop_1.png and drop_01.png) make the order ambiguous and are refused.
NumberedSequence ordered(std::vector<Entry> entries, std::string prefix, std::string suffix)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.number, a.digits) < std::tie(b.number, b.digits);
    });
    NumberedSequence sequence;
    sequence.prefix = std::move(prefix);
    sequence.suffix = std::move(suffix);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].number == entries[i - 1].number)
            throw InputError(entries[i - 1].file.filename().string() + " and " + entries[i].file.filename().string()
                             + " carry the same number");
        sequence.files.push_back(entries[i].file);
        sequence.numbers.push_back(entries[i].number);
    }
    return sequence;
}

// The entry of a file whose name is prefix, digits (at least `leastDigits`), suffix.
std::optional<Entry> match(const fs::path& file, const std::string& prefix, const std::string& suffix,
                           std::size_t leastDigits)
{
    const std::string name = file.filename().string();
    if (name.size() < prefix.size() + suffix.size() + 1 || !name.starts_with(prefix))
        return std::nullopt;
    const std::string tail = name.substr(name.size() - suffix.size());
    if (suffixKey(tail) != suffixKey(suffix))
        return std::nullopt;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() < std::max<std::size_t>(leastDigits, 1) || digits.size() > kMostDigits
        || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    return Entry{file, digits, std::stoll(digits)};
}

std::vector<fs::path> regularFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (it->is_regular_file(statusError))
            files.push_back(it->path());
    }
    if (error)
        throw InputError("the folder cannot be read: " + error.message());
    return files;
}

} // namespace

std::vector<std::string> NumberedSequence::gaps() const
{
    std::vector<std::string> texts;
    std::size_t more = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        const std::int64_t missing = numbers[i] - numbers[i - 1] - 1;
        if (missing <= 0)
            continue;
        if (texts.size() == kGapsNamed) {
            ++more;
            continue;
        }
        texts.push_back("the numbering jumps from " + files[i - 1].filename().string() + " to "
                        + files[i].filename().string() + " (" + std::to_string(missing)
                        + (missing == 1 ? " picture" : " pictures") + " missing)");
    }
    if (more > 0)
        texts.push_back("and " + std::to_string(more) + (more == 1 ? " more gap" : " more gaps"));
    return texts;
}

std::optional<NumberedName> numberedName(const std::string& fileName)
{
    const std::size_t dot = extensionStart(fileName);
    std::size_t end = dot;
    while (end > 0 && !isDigit(fileName[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && isDigit(fileName[begin - 1]))
        --begin;
    if (begin == end || end - begin > kMostDigits)
        return std::nullopt;
    return NumberedName{fileName.substr(0, begin), fileName.substr(begin, end - begin), fileName.substr(end)};
}

std::optional<NumberedSequence> sequenceOfFile(const fs::path& file)
{
    const auto name = numberedName(file.filename().string());
    if (!name || !isPicture(file))
        return std::nullopt;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::vector<Entry> entries;
    for (const fs::path& candidate : regularFiles(folder))
        if (const auto entry = match(candidate, name->prefix, name->suffix, 1))
            entries.push_back(*entry);
    if (entries.size() < 2)
        return std::nullopt;
    // The paths keep the folder as the chosen file named it.
    for (Entry& entry : entries)
        entry.file = folder / entry.file.filename();
    return ordered(std::move(entries), name->prefix, name->suffix);
}

NumberedSequence sequenceInFolder(const fs::path& folder)
{
    std::map<std::pair<std::string, std::string>, std::vector<Entry>> groups;
    std::map<std::pair<std::string, std::string>, std::string> shownSuffix;
    std::vector<std::string> unnumbered;
    for (const fs::path& file : regularFiles(folder)) {
        if (!isPicture(file))
            continue;
        const std::string fileName = file.filename().string();
        const auto name = numberedName(fileName);
        if (!name) {
            unnumbered.push_back(fileName);
            continue;
        }
        const auto key = std::make_pair(name->prefix, suffixKey(name->suffix));
        groups[key].push_back(Entry{file, name->digits, std::stoll(name->digits)});
        shownSuffix.emplace(key, name->suffix);
    }
    if (groups.empty())
        throw InputError("the folder holds no numbered pictures (" + acceptedExtensions(FileFamily::Picture) + ")");
    if (groups.size() > 1) {
        std::string list;
        for (const auto& [key, entries] : groups) {
            if (!list.empty())
                list += ", ";
            list += key.first + "*" + shownSuffix.at(key) + " (" + std::to_string(entries.size()) + " pictures)";
        }
        const auto& first = *groups.begin();
        throw InputError("the folder holds several numbered sequences: " + list
                         + "; name one with a pattern such as "
                         + (folder / (first.first.first + "%d" + shownSuffix.at(first.first))).string());
    }
    auto& [key, entries] = *groups.begin();
    NumberedSequence sequence = ordered(std::move(entries), key.first, shownSuffix.at(key));
    std::sort(unnumbered.begin(), unnumbered.end());
    sequence.unnumbered = std::move(unnumbered);
    return sequence;
}

namespace {

// A placeholder for the number in a file name: where it is, how long, and the least number
// of digits it takes.
struct Placeholder {
    std::size_t at = 0;
    std::size_t length = 0;
    std::size_t leastDigits = 1;
};

// Every "*", "%d" and "%0Nd" of a name.
std::vector<Placeholder> placeholders(const std::string& name)
{
    std::vector<Placeholder> found;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '*') {
            found.push_back({i, 1, 1});
        } else if (name[i] == '%') {
            std::size_t j = i + 1;
            const bool padded = j < name.size() && name[j] == '0';
            std::size_t width = 0;
            if (padded) {
                ++j;
                const std::size_t digitsStart = j;
                while (j < name.size() && isDigit(name[j]))
                    ++j;
                if (j == digitsStart || j - digitsStart > 2)
                    continue;
                width = std::stoul(name.substr(digitsStart, j - digitsStart));
            }
            if (j < name.size() && name[j] == 'd')
                found.push_back({i, j + 1 - i, std::max<std::size_t>(width, 1)});
        }
    }
    return found;
}

} // namespace

bool isSequencePattern(const std::string& path)
{
    return placeholders(fs::path(path).filename().string()).size() == 1;
}

NumberedSequence sequenceOfPattern(const std::string& pattern)
{
    const fs::path path(pattern);
    const std::string name = path.filename().string();
    const auto found = placeholders(name);
    if (found.size() != 1)
        throw InputError("a pattern holds one %d, %0Nd or * for the number");
    const std::string prefix = name.substr(0, found[0].at);
    const std::string suffix = name.substr(found[0].at + found[0].length);
    if (!isPicture(fs::path("name" + suffix)))
        throw InputError("a pattern names pictures (" + acceptedExtensions(FileFamily::Picture) + ")");
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw InputError("the pattern's folder does not exist");
    std::vector<Entry> entries;
    for (const fs::path& candidate : regularFiles(folder))
        if (auto entry = match(candidate, prefix, suffix, found[0].leastDigits)) {
            entry->file = folder / candidate.filename();
            entries.push_back(*entry);
        }
    if (entries.empty())
        throw InputError("no file matches the pattern");
    return ordered(std::move(entries), prefix, suffix);
}

} // namespace nembra
