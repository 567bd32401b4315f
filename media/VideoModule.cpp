// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoModule.h"

#include "InputError.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace nembra {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleFile = "libnembra_video.so";

struct Loaded {
    const VideoModule* module = nullptr;
    std::string error;
};

Loaded load()
{
    std::error_code ignored;
    const fs::path folder = fs::read_symlink("/proc/self/exe", ignored).parent_path();
    std::vector<fs::path> places{folder / kModuleFile};
#ifdef NEMBRA_INSTALLED_MODULE_DIR
    places.push_back(folder / NEMBRA_INSTALLED_MODULE_DIR / kModuleFile);
#endif
    Loaded loaded;
    for (const fs::path& place : places) {
        if (!fs::exists(place, ignored))
            continue;
        // Kept loaded for the rest of the run: its decoders may be in use anywhere.
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loaded.error = dlerror();
            continue;
        }
        using Entry = const VideoModule* (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(handle, kVideoModuleEntry))) {
            loaded.module = entry();
            return loaded;
        }
        loaded.error = place.string() + " is not the video module";
    }
    if (loaded.error.empty())
        loaded.error = std::string(kModuleFile) + " is not beside the program";
    return loaded;
}

} // namespace

const VideoModule& videoModule()
{
    static const Loaded loaded = load();
    if (!loaded.module)
        throw InputError("the video decoder cannot be loaded (" + loaded.error + ")");
    return *loaded.module;
}

std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::string& path, int threads, std::string& error)
{
    return std::unique_ptr<VideoDecoder>(videoModule().open(path, threads, error));
}

} // namespace nembra
