// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running nembra-ca from tests, and reading back what it wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace clitest {

namespace fs = std::filesystem;

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs nembra-ca with the arguments in `folder`; standard output and error are captured.
inline CliRun runCli(const std::vector<std::string>& args, const fs::path& folder)
{
    std::string command = "cd " + shellQuote(folder.string()) + " && " + shellQuote(NEMBRA_CLI_PATH);
    for (const auto& arg : args)
        command += " " + shellQuote(arg);
    const fs::path out = folder / ".cli-stdout";
    const fs::path err = folder / ".cli-stderr";
    command += " >" + shellQuote(out.string()) + " 2>" + shellQuote(err.string());
    const int status = std::system(command.c_str());
    CliRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

// How a CliProcess is started.
struct CliProcessOptions {
    std::map<std::string, std::string> environment; // added to (or replacing) the test's own
    bool pipeOutput = false;                         // standard output through a pipe, see readLine()
    std::optional<fs::path> outputTo;                // standard output into this file instead
};

// nembra-ca started in the background in `folder`. Standard error goes to a file; standard
// output to a file, or to a pipe that the test reads line by line while the program runs.
// A process still running when the object goes is killed and reaped, so a failing test
// leaves nothing behind.
class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const fs::path& folder, const CliProcessOptions& options = {})
        : errPath_(folder / (".cli-stderr-" + std::to_string(++counter()))),
          outPath_(options.outputTo ? *options.outputTo : folder / (".cli-stdout-" + std::to_string(counter()))),
          ownsOut_(!options.outputTo)
    {
        const auto& environment = options.environment;
        const bool pipeOutput = options.pipeOutput;
        // Everything the child needs is prepared before fork: between fork and exec only
        // async-signal-safe calls are allowed.
        std::vector<std::string> argStrings{NEMBRA_CLI_PATH};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!environment.contains(entry.substr(0, entry.find('='))))
                envStrings.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            envStrings.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : argStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int pipeEnds[2] = {-1, -1};
        if (pipeOutput && pipe(pipeEnds) != 0)
            throw std::runtime_error("pipe failed");
        const std::string dir = folder.string(), err = errPath_.string(), out = outPath_.string();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int outFd = pipeOutput ? pipeEnds[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(dir.c_str()) != 0 || errFd < 0 || outFd < 0 || dup2(errFd, 2) < 0 || dup2(outFd, 1) < 0)
                _exit(125);
            if (pipeOutput)
                close(pipeEnds[0]);
            execve(argv[0], argv.data(), envp.data());
            _exit(126);
        }
        if (pipeOutput) {
            close(pipeEnds[1]);
            readFd_ = pipeEnds[0];
        }
    }
    ~CliProcess()
    {
        if (!exit_) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (readFd_ >= 0)
            close(readFd_);
        std::error_code ignored;
        fs::remove(errPath_, ignored);
        if (ownsOut_)
            fs::remove(outPath_, ignored);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) { kill(pid_, number); }

    // Waits up to `limit` for the end; the exit code (128 + N for death by signal N), or
    // nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exit_) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exit_;
    }

    // Piped output: the next line without its end, or nothing at the end of the output.
    std::optional<std::string> readLine()
    {
        while (true) {
            const auto end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            char buffer[4096];
            const ssize_t n = read(readFd_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Piped output: the reading end closed, as when the reader ends (writes then fail with
    // a broken pipe).
    void closeOutput()
    {
        if (readFd_ >= 0)
            close(readFd_);
        readFd_ = -1;
    }
    // Piped output: everything not read yet, up to the end of the output.
    std::string readRest()
    {
        std::string rest;
        while (const auto line = readLine())
            rest += *line + "\n";
        rest += pending_;
        pending_.clear();
        return rest;
    }

    std::string out() const { return readFile(outPath_); }
    std::string err() const { return readFile(errPath_); }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }

    fs::path errPath_;
    fs::path outPath_;
    bool ownsOut_ = true;
    pid_t pid_ = -1;
    int readFd_ = -1;
    std::string pending_;
    std::optional<int> exit_;
};

// A new folder in the temporary folder, removed with everything in it when the object goes
// (also when a test fails and returns early).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = (fs::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder like " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A fresh folder per test.
class TempFolder : public ScratchFolder {
public:
    TempFolder() : ScratchFolder("nembra-cli-" + testName()) {}

private:
    static std::string testName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        return name;
    }
};

// CSV lines split at CR LF (each line must end with it), fields with the common quoting.
inline std::vector<std::vector<std::string>> parseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.empty() && row.empty()) << "the last line does not end with CR LF";
    return rows;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The raw JSON text of a key's value in a one-line object of scalars, or nothing.
inline std::optional<std::string> jsonValue(const std::string& object, const std::string& key)
{
    const std::regex pattern("\"" + key + "\":(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]]+)");
    std::smatch match;
    if (!std::regex_search(object, match, pattern))
        return std::nullopt;
    return match[1].str();
}

inline double jsonNumber(const std::string& object, const std::string& key)
{
    const auto value = jsonValue(object, key);
    EXPECT_TRUE(value.has_value()) << key << " missing in " << object;
    return value ? std::stod(*value) : 0.0;
}

} // namespace clitest
