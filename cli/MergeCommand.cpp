// SPDX-License-Identifier: GPL-3.0-or-later
#include "MergeCommand.h"

#include "CommandLine.h"
#include "CsvReader.h"
#include "NumberFormat.h"
#include "OutputFile.h"
#include "ResultWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace nembra::cli {

// Joins result files in three stages: read the arguments, build the whole joined table in memory,
// then write it. Because the output is opened last, inputs that cannot be read or do not agree
// leave no output behind. runMerge() chooses mergeCsv() or mergeJsonLines() by the first path's
// extension; both read through readWhole() and pass the method of their rows to a MethodCheck.
// Failures travel as exceptions, ResultError for a bad input and UsageError for bad arguments or
// disagreeing results, and each stage hands its failures on with its own exit code.
const char* const kMergeHelp = R"(Usage: nembra-ca merge RESULT... [--output PATH] [--force]

Joins the result files of nembra-ca analyse --output-dir (or any of its tables with
a column "File") into one table, in the order given: the table one nembra-ca analyse
run over the same inputs would have written. All results are CSV (.csv) or all are
JSON lines (.jsonl).

Checks that they can be joined: the same columns (one analysis type) and the same
measurement method (Standard or Refined) in every row that has values; otherwise
nothing is written and the exit status is 2, naming the two files that differ.

Options:
  --output PATH   the joined table (default: standard output); an existing file is
                  replaced only with --force; written under a temporary name beside it
                  and renamed when complete
  --force         replace an existing output file
  --help          this text

Exit status: 0 joined, 1 a result could not be read, 2 usage error or results that
do not agree, 3 the output could not be written.
)";

namespace {

namespace fs = std::filesystem;

// A result that cannot be read.
class ResultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An empty file comes back as an empty string and not as an error: copying no characters marks
// only `text` as failed, which is not checked. What an empty result means is left to the callers.
std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ResultError(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw ResultError(path + ": cannot be read");
    return text.str();
}

// Matches the entire text, so "12" and "-3" pass while "12.5", "1e5", "+3" and "" do not. The
// pattern is static, so it is compiled once and not for every cell.
bool isWholeNumber(const std::string& text)
{
    static const std::regex whole("-?[0-9]+");
    return std::regex_match(text, whole);
}

// The method of the rows that have values: agreeing in every file, named by the first file
// that had one.
class MethodCheck {
public:
    // Rows without values carry an empty method and are skipped, so they fit beside either method.
    // The first non-empty one is kept with its file: after "Standard", then "", a "Refined" throws
    // and names both files.
    void see(const std::string& method, const std::string& file)
    {
        if (method.empty())
            return;
        if (!method_) {
            method_ = method;
            file_ = file;
        } else if (*method_ != method) {
            throw UsageError("the results were measured with different methods: " + file_ + " with " + *method_
                             + ", " + file + " with " + method);
        }
    }

private:
    std::optional<std::string> method_;
    std::string file_;
};

// CSV results: the same header, the column "File" first; the numbers written again as one
// table writes them (whole numbers with or without a decimal part, see formatCsvRow), which
// needs the result files to have written whole numbers as whole (--output-dir does).
std::string mergeCsv(const std::vector<std::string>& paths)
{
    // Taken from the first file; the later ones must equal it, titles and order alike.
    std::vector<std::string> header;
    std::string headerFile;
    MethodCheck methods;
    struct Row {
        std::vector<std::string> fields;
    };
    // Rows are held back until all files are read, because one empty cell in the last file still
    // changes how numbers in the first are written.
    std::vector<Row> table;
    // True once a cell before the method column is empty in any file; whole numbers are then left
    // as they stand.
    bool anyEmpty = false;
    // Found in the first file and valid for the others too, since their headers are equal.
    std::size_t methodColumn = 0;
    for (const std::string& path : paths) {
        std::vector<CsvRecord> records;
        try {
            records = readCsv(readWhole(path));
        } catch (const CsvFormatError& e) {
            // The reader knows nothing of the path, so it is added here and the failure becomes
            // one of input.
            throw ResultError(path + ": " + e.what());
        }
        if (records.empty())
            throw ResultError(path + ": empty");
        const std::vector<std::string>& head = records.front().fields;
        if (head.empty() || head.front() != "File")
            throw UsageError(path + ": no column \"File\" first (write results with nembra-ca analyse --output-dir)");
        // An empty header marks the first file. This is reliable because the check above has
        // already refused an empty head.
        if (header.empty()) {
            header = head;
            headerFile = path;
            const auto method = std::find(header.begin(), header.end(), "Method");
            if (method == header.end() || header.back() != "Error")
                throw UsageError(path + ": not a nembra-ca result table (no columns \"Method\" and \"Error\")");
            methodColumn = static_cast<std::size_t>(method - header.begin());
        } else if (head != header) {
            throw UsageError("the results have different columns: " + headerFile + " and " + path
                             + (head.size() != header.size() ? " (one analysis type each?)" : ""));
        }
        // Record 0 is the header; a file with nothing more adds no rows and is still accepted.
        for (std::size_t r = 1; r < records.size(); ++r) {
            std::vector<std::string>& fields = records[r].fields;
            // Also guards the indexing below: a shorter row would be read past its end at
            // methodColumn.
            if (fields.size() != header.size())
                throw ResultError(path + " line " + std::to_string(records[r].line) + ": "
                                  + std::to_string(fields.size()) + " fields, the header "
                                  + std::to_string(header.size()));
            methods.see(fields[methodColumn], path);
            // Starts at the frame number and stops before the method, so an empty method or error
            // text does not count as an empty value.
            for (std::size_t c = 1; c < methodColumn; ++c)
                anyEmpty = anyEmpty || fields[c].empty();
            table.push_back({std::move(fields)});
        }
    }
    std::ostringstream out;
    // Quoting is left to csvField(); lines end in CR LF, the last one included.
    const auto writeLine = [&](const std::vector<std::string>& fields) {
        for (std::size_t c = 0; c < fields.size(); ++c)
            out << (c ? "," : "") << csvField(fields[c]);
        out << "\r\n";
    };
    writeLine(header);
    for (Row& row : table) {
        // Numbers lie between the file column and the method; the frame number (column 1)
        // stays whole.
        for (std::size_t c = 2; c < methodColumn; ++c)
            if (!anyEmpty && isWholeNumber(row.fields[c]))
                row.fields[c] = formatCsvReal(std::stod(row.fields[c]));
        writeLine(row.fields);
    }
    return out.str();
}

// The top-level keys of a one-line JSON object, in order.
std::vector<std::string> jsonKeys(const std::string& line)
{
    // A small scanner, not a full parser: it tracks nesting and whether the next string stands
    // where a key can. {"file":"a","p":[[1,2]],"n":3} gives file, p, n; the commas inside the
    // array lie deeper than depth 1 and are passed over.
    std::vector<std::string> keys;
    int depth = 0;
    bool expectKey = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            std::string text;
            // Walks to the closing quote. A backslash is dropped and the character after it taken
            // as it is, so an escaped quote does not end the string; the inner bound covers a line
            // that stops right after a backslash.
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\')
                    ++i;
                if (i < line.size())
                    text += line[i];
            }
            if (depth == 1 && expectKey)
                keys.push_back(text);
            // Cleared after a string, so the one following the colon is read as a value; the next
            // comma at depth 1 sets it again.
            expectKey = false;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

// The text of a top-level string value, or nothing.
std::optional<std::string> jsonStringValue(const std::string& line, const std::string& key)
{
    // The key goes into the pattern unescaped, so it must hold no regex characters. No space is
    // allowed around the colon, a number as value does not match, and the text is returned with
    // its escapes still in place.
    const std::regex pattern("\"" + key + "\":\"((?:[^\"\\\\]|\\\\.)*)\"");
    std::smatch match;
    if (!std::regex_search(line, match, pattern))
        return std::nullopt;
    return match[1].str();
}

// JSON-lines results: every line names its file already; measured lines agree in their keys
// and method.
std::string mergeJsonLines(const std::vector<std::string>& paths)
{
    std::string merged;
    std::vector<std::string> keys;
    std::string keysFile;
    MethodCheck methods;
    for (const std::string& path : paths) {
        std::istringstream in(readWhole(path));
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            // Counts blank lines too, so the number in a message is the line's place in the file.
            ++number;
            if (line.empty())
                continue;
            // Checks the shape only; the line is not parsed in full. front() and back() need the
            // empty line to have been skipped above.
            if (line.front() != '{' || line.back() != '}' || !jsonStringValue(line, "file"))
                throw ResultError(path + " line " + std::to_string(number)
                                  + ": not a result of nembra-ca analyse --format jsonl");
            // A line with an error may lack the measured values and so have fewer keys; it is
            // neither compared nor used as the pattern for the others.
            if (!jsonStringValue(line, "error")) {
                const std::vector<std::string> these = jsonKeys(line);
                // The first line without an error sets the keys. The comparison covers their order
                // as well as their names.
                if (keys.empty()) {
                    keys = these;
                    keysFile = path;
                } else if (these != keys) {
                    throw UsageError("the results have different columns: " + keysFile + " and " + path);
                }
            }
            // Lines with an error are checked too when they name a method; a missing one becomes
            // "" and is ignored.
            methods.see(jsonStringValue(line, "method").value_or(""), path);
            // The line is copied unchanged, and a last line without a line end gets one, so the
            // next file starts on its own line.
            merged += line + "\n";
        }
    }
    return merged;
}

} // namespace

int runMerge(int argc, char** argv, int first)
{
    std::vector<std::string> paths;
    std::string output;
    bool force = false;
    try {
        ArgumentReader args(argc, argv, first);
        // Set by "--", after which names beginning with '-' are taken as files.
        bool onlyFiles = false;
        while (!args.done()) {
            const std::string arg = args.next();
            // An empty argument counts as a path and is refused by the extension check below. A
            // lone "-" is not standard input: it ends as an unknown option.
            if (onlyFiles || arg.empty() || arg[0] != '-') {
                paths.push_back(arg);
            } else if (arg == "--") {
                onlyFiles = true;
            } else if (arg == "--help" || arg == "-h") {
                args.noValue(arg);
                std::cout << kMergeHelp;
                return ExitOk;
            } else if (arg == "--output" || arg == "-o") {
                output = args.value(arg);
                if (output.empty())
                    throw UsageError("--output: empty path");
            } else if (arg == "--force") {
                args.noValue(arg);
                force = true;
            } else {
                throw UsageError("unknown option '" + arg + "'");
            }
        }
        if (paths.empty())
            throw UsageError("no result files");
        // The comparison is case-sensitive, so ".CSV" is not accepted.
        const auto extension = [](const std::string& path) { return fs::path(path).extension().string(); };
        const std::string kind = extension(paths.front());
        if (kind != ".csv" && kind != ".jsonl")
            throw UsageError(paths.front() + ": expected a .csv or .jsonl result");
        for (const std::string& path : paths)
            if (extension(path) != kind)
                throw UsageError("all results must be " + kind + " files, not " + path);
        for (const std::string& path : paths) {
            std::error_code error;
            // Compares the files themselves and not the spelling of their paths, so "./a.csv" and
            // "a.csv" are found to be the same. With the error code it returns false when the
            // output does not exist yet, which lets a new file pass.
            if (!output.empty() && fs::equivalent(output, path, error))
                throw UsageError("--output " + output + " is also a result to join");
        }
    } catch (const UsageError& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n(see nembra-ca merge --help)\n";
        return ExitUsage;
    }

    std::string table;
    try {
        table = fs::path(paths.front()).extension() == ".csv" ? mergeCsv(paths) : mergeJsonLines(paths);
    } catch (const std::exception&) {
        return reportFailure(ExitInputError);
    }
    try {
        if (output.empty()) {
            // The flush is part of the check: a full disk may show only when buffered bytes are
            // really written.
            if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0)
                throw OutputError(std::string("writing to standard output failed: ") + std::strerror(errno));
        } else {
            OutputFile file(output, force);
            file.write(table);
            // Without commit() the destructor would remove the temporary file and nothing would
            // appear at the target.
            file.commit();
        }
    } catch (const std::exception&) {
        return reportFailure(ExitOutputError);
    }
    return ExitOk;
}

} // namespace nembra::cli
