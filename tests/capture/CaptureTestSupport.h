// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the camera layer's tests share: a folder of each test's own, the simulated camera
// as the only back end, and waiting for what another thread does.

#include "CameraFinderUtility.h"
#include "SimulatedBackend.h"

#include "../support/ScriptedCamera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace capture_test {

using camera_test::ScriptedBackend;
using camera_test::ScriptedCapture;

namespace fs = std::filesystem;

// A folder in the temporary folder, named after the running test, removed with it.
class TestFolder {
public:
    TestFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = fs::path(::testing::TempDir()) / ("nembra-capture-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TestFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The simulated cameras named in NEMBRA_SIMULATED_CAMERA as the only cameras, for the
// life of the object: the machine's own cameras stay out of the tests.
class OnlySimulatedCameras {
public:
    explicit OnlySimulatedCameras(const std::string& files)
    {
        setenv(nembra::SimulatedBackend::VARIABLE, files.c_str(), 1);
        nembra::CameraFinderUtility::setBackends({std::make_shared<nembra::SimulatedBackend>()});
    }
    ~OnlySimulatedCameras()
    {
        nembra::CameraFinderUtility::setBackends({});
        unsetenv(nembra::SimulatedBackend::VARIABLE);
    }
};

// Waits (yielding) until `condition` holds or `seconds` have passed; whether it holds.
template <typename Condition>
bool eventually(Condition condition, double seconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace capture_test
