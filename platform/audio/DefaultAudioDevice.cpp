/*
 * Picks a sound backend, PipeWire or PulseAudio, and loads it at run time from a shared module
 * found relative to the executable. make() takes the backend from choose(), modulePath() turns it
 * into a file path, and load() returns either the device the module created or null with a reason.
 * On null, make() prints that reason and hands out a silent device, so its callers get a device
 * object either way. Nothing is cached: each choice reads the environment, and where needed probes
 * the server, again.
 */
#include "platform/audio/DefaultAudioDevice.h"

#include "platform/audio/AudioBackendModule.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavvik {

namespace {

// What the program gets when its backend's module is missing or broken: a
// device that never connects, so that Start runs silent, as with no server.
class UnavailableAudioDevice final : public AudioDevice {
public:
    bool start(const AudioFormat&, RenderSource&) override { return false; }
    void stop() override {}
    bool isRunning() const override { return false; }
    bool isOpen() const override { return false; }
    void setPaused(bool) override {}
    bool isConnected() const override { return false; }
};

const char* backendName(DefaultAudioDevice::Backend backend)
{
    return backend == DefaultAudioDevice::Backend::pipeWire ? "PipeWire" : "PulseAudio";
}

std::string executableFolder()
{
    char path[PATH_MAX];
    // readlink() writes no terminating null, so the string below is built from the returned
    // length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    std::string executable(path, std::size_t(length));
    return executable.substr(0, executable.rfind('/'));
}

} // namespace

// Matches the exact lower-case names only, and leaves `backend` untouched when it returns false.
bool DefaultAudioDevice::parse(std::string_view value, Backend& backend)
{
    if (value == "pipewire") {
        backend = Backend::pipeWire;
        return true;
    }
    if (value == "pulseaudio") {
        backend = Backend::pulseAudio;
        return true;
    }
    return false;
}

DefaultAudioDevice::Backend DefaultAudioDevice::choose()
{
    Backend forced{};
    // An unset or unrecognised value falls through to the probe. PulseAudio is then the fallback
    // and is not probed itself.
    if (const char* value = std::getenv(backendVariable); value != nullptr && parse(value, forced)) {
        return forced;
    }
    return pipeWireServerListens() ? Backend::pipeWire : Backend::pulseAudio;
}

std::unique_ptr<AudioDevice> DefaultAudioDevice::make()
{
    return make(choose());
}

std::unique_ptr<AudioDevice> DefaultAudioDevice::make(Backend backend)
{
    std::string error;
    if (auto device = load(modulePath(backend), error)) {
        return device;
    }
    std::fprintf(stderr, "tavvik: no sound: the %s backend cannot be loaded: %s\n", backendName(backend),
                 error.c_str());
    return unavailable();
}

std::unique_ptr<AudioDevice> DefaultAudioDevice::unavailable()
{
    return std::make_unique<UnavailableAudioDevice>();
}

std::string DefaultAudioDevice::modulePath(Backend backend)
{
    const std::string folder = executableFolder();
    if (folder.empty()) {
        return {};
    }
    const std::filesystem::path path =
        std::filesystem::path(folder) / TAVVIK_AUDIO_MODULE_DIR /
        (backend == Backend::pipeWire ? "audio-pipewire.so" : "audio-pulseaudio.so");
    // Resolves ".." in the text alone, without touching the disk: "/opt/app/bin/../lib/x.so"
    // becomes "/opt/app/lib/x.so".
    return path.lexically_normal().string();
}

std::unique_ptr<AudioDevice> DefaultAudioDevice::load(const std::string& path, std::string& error)
{
    // Only an absolute path: a bare name would be searched for.
    if (path.empty() || path.front() != '/') {
        error = "the program's own folder is not known";
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, rather than at
    // its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror() clears the message as it returns it, so it is called once and the result kept.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : path + ": cannot be opened";
        return nullptr;
    }
    const auto create = reinterpret_cast<TavvikAudioModuleCreate>(dlsym(module, TAVVIK_AUDIO_MODULE_ENTRY));
    if (create == nullptr) {
        dlclose(module);
        error = path + ": not a sound backend module (no " TAVVIK_AUDIO_MODULE_ENTRY ")";
        return nullptr;
    }
    std::unique_ptr<AudioDevice> device(create(TAVVIK_AUDIO_MODULE_BUILD));
    if (!device) {
        dlclose(module);
        error = path + ": a module of another build than " TAVVIK_AUDIO_MODULE_BUILD;
        return nullptr;
    }
    // The module stays open on success: the device's code, its destructor included, lives there
    // and must remain mapped while the device exists.
    return device;
}

bool DefaultAudioDevice::pipeWireServerListens()
{
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string path;
    // An absolute value is the socket path itself; any other non-empty one names a socket in the
    // runtime folder, so "pipewire-1" with "/run/user/1000" gives "/run/user/1000/pipewire-1".
    if (remote != nullptr && remote[0] == '/') {
        path = remote;
    } else {
        const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (dir == nullptr || dir[0] == '\0') {
            dir = std::getenv("XDG_RUNTIME_DIR");
        }
        if (dir == nullptr || dir[0] == '\0') {
            return false;
        }
        path = std::string(dir) + "/" + (remote != nullptr && remote[0] != '\0' ? remote : "pipewire-0");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, since the copy below includes the terminating null.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A full backlog gives EAGAIN on a non-blocking Unix socket, which still proves a listener; a
    // leftover socket file gives ECONNREFUSED. errno is read before close(), which may change it.
    const bool listens = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    close(fd);
    return listens;
}

} // namespace tavvik
