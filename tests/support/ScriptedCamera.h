// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Cameras of a test's own behind the capture interface, for the camera layer's and the
// application's tests and benchmarks: a camera the test drives frame by frame (or holds
// in a read, as a camera that stalls), a log of every frame a camera delivers with its
// capture time, and cameras whose reads stall for a while.

#include "CameraBackend.h"
#include "CameraCapture.h"

#include "IndexedFrames.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace camera_test {

// A camera the test drives: each read hands out the next frame the test has queued, and
// waits while there is none; `failing` makes reads fail, as an unplugged camera's, and
// `blocked` holds them, as a camera that stalls. Change the fields under `lock` and
// notify `changed`.
class ScriptedCapture final : public nembra::CameraCapture {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<nembra::TimedFrame> frames;
        bool failing = false;
        bool blocked = false;
        bool released = false;
        int reads_waiting = 0;

        void deliver(nembra::TimedFrame frame)
        {
            {
                std::lock_guard guard(lock);
                frames.push_back(std::move(frame));
            }
            changed.notify_all();
        }
        void set(bool Shared::*flag, bool value)
        {
            {
                std::lock_guard guard(lock);
                this->*flag = value;
            }
            changed.notify_all();
        }
    };

    explicit ScriptedCapture(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}

    bool open() override { return opened = true; }
    bool isOpened() const override { return opened; }
    bool read(nembra::TimedFrame& frame) override
    {
        std::unique_lock guard(shared->lock);
        ++shared->reads_waiting;
        shared->changed.notify_all();
        shared->changed.wait(guard, [&] { return !shared->blocked && (shared->failing || !shared->frames.empty()); });
        --shared->reads_waiting;
        if (shared->failing)
            return false;
        frame = std::move(shared->frames.front());
        shared->frames.pop_front();
        return true;
    }
    double get(nembra::CameraProperty) const override { return 0.0; }
    bool set(nembra::CameraProperty, double) override { return false; }
    void release() override
    {
        opened = false;
        std::lock_guard guard(shared->lock);
        shared->released = true;
        shared->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> shared;
    bool opened = false;
};

// The scripted camera as a camera back end of its own, at `address`, named `name`.
class ScriptedBackend final : public nembra::CameraBackend {
public:
    static constexpr int ADDRESS = 2000;
    explicit ScriptedBackend(std::shared_ptr<ScriptedCapture::Shared> shared, int address = ADDRESS,
                             std::string name = "Scripted camera")
        : shared(std::move(shared))
        , address(address)
        , name(std::move(name))
    {
    }
    std::vector<nembra::CameraInfo> enumerate() const override { return {{address, name}}; }
    std::unique_ptr<nembra::CameraCapture> capture(int wanted) const override
    {
        return wanted == address ? std::make_unique<ScriptedCapture>(shared) : nullptr;
    }

private:
    std::shared_ptr<ScriptedCapture::Shared> shared;
    int address;
    std::string name;
};

// Every frame the cameras of a LoggingBackend delivered: its index (IndexedFrames) and
// its capture time, in delivery order. Written by the camera's reading thread.
class CaptureLog {
public:
    struct Entry {
        int index = -1;
        nembra::CaptureClock::time_point captured;
    };
    void add(const nembra::TimedFrame& frame)
    {
        const Entry entry{indexed_video::frameIndex(frame.image), frame.captured};
        std::lock_guard guard(lock);
        entries.push_back(entry);
    }
    std::vector<Entry> all() const
    {
        std::lock_guard guard(lock);
        return entries;
    }
    void clear()
    {
        std::lock_guard guard(lock);
        entries.clear();
    }

private:
    mutable std::mutex lock;
    std::vector<Entry> entries;
};

// Another back end's cameras, with every frame they deliver written to a log.
class LoggingBackend final : public nembra::CameraBackend {
public:
    LoggingBackend(std::shared_ptr<const nembra::CameraBackend> cameras, std::shared_ptr<CaptureLog> log)
        : cameras(std::move(cameras))
        , log(std::move(log))
    {
    }
    std::vector<nembra::CameraInfo> enumerate() const override { return cameras->enumerate(); }
    std::unique_ptr<nembra::CameraCapture> capture(int address) const override
    {
        std::unique_ptr<nembra::CameraCapture> inner = cameras->capture(address);
        return inner ? std::make_unique<Logged>(std::move(inner), log) : nullptr;
    }

private:
    class Logged final : public nembra::CameraCapture {
    public:
        Logged(std::unique_ptr<nembra::CameraCapture> inner, std::shared_ptr<CaptureLog> log)
            : inner(std::move(inner))
            , log(std::move(log))
        {
        }
        bool open() override { return inner->open(); }
        bool isOpened() const override { return inner->isOpened(); }
        bool read(nembra::TimedFrame& frame) override
        {
            if (!inner->read(frame))
                return false;
            log->add(frame);
            return true;
        }
        double get(nembra::CameraProperty property) const override { return inner->get(property); }
        bool set(nembra::CameraProperty property, double value) override { return inner->set(property, value); }
        void release() override { inner->release(); }

    private:
        std::unique_ptr<nembra::CameraCapture> inner;
        std::shared_ptr<CaptureLog> log;
    };

    std::shared_ptr<const nembra::CameraBackend> cameras;
    std::shared_ptr<CaptureLog> log;
};

// Another back end's cameras, whose reads stall: after `frames` frames a read waits
// `stall` before it delivers, once, as a camera that stops answering for a while.
class StallingBackend final : public nembra::CameraBackend {
public:
    StallingBackend(std::shared_ptr<const nembra::CameraBackend> cameras, int frames, std::chrono::milliseconds stall)
        : cameras(std::move(cameras))
        , frames(frames)
        , stall(stall)
    {
    }
    std::vector<nembra::CameraInfo> enumerate() const override { return cameras->enumerate(); }
    std::unique_ptr<nembra::CameraCapture> capture(int address) const override
    {
        std::unique_ptr<nembra::CameraCapture> inner = cameras->capture(address);
        return inner ? std::make_unique<Stalling>(std::move(inner), frames, stall) : nullptr;
    }

private:
    class Stalling final : public nembra::CameraCapture {
    public:
        Stalling(std::unique_ptr<nembra::CameraCapture> inner, int frames, std::chrono::milliseconds stall)
            : inner(std::move(inner))
            , left(frames)
            , stall(stall)
        {
        }
        bool open() override { return inner->open(); }
        bool isOpened() const override { return inner->isOpened(); }
        bool read(nembra::TimedFrame& frame) override
        {
            if (left-- == 0)
                std::this_thread::sleep_for(stall);
            return inner->read(frame);
        }
        double get(nembra::CameraProperty property) const override { return inner->get(property); }
        bool set(nembra::CameraProperty property, double value) override { return inner->set(property, value); }
        void release() override { inner->release(); }

    private:
        std::unique_ptr<nembra::CameraCapture> inner;
        int left;
        std::chrono::milliseconds stall;
    };

    std::shared_ptr<const nembra::CameraBackend> cameras;
    int frames;
    std::chrono::milliseconds stall;
};

} // namespace camera_test
