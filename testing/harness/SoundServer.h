#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tavvik {

// The private sound server that scripts/services/soundserver.sh runs for these tests:
// its environment file and its start and kill commands. The ctest fixture
// starts it and names it in TAVVIK_SOUNDSERVER_ENV and TAVVIK_SOUNDSERVER_SCRIPT.
// For the thread that made it.
class SoundServer {
public:
    // The fixture's server, with the variables a client needs to reach it
    // set in this process from its env file. None, with the reason in
    // `error`, when the variables or the file lack one.
    static std::optional<SoundServer> fromEnvironment(std::string& error);

    // Sets the client variables again from the server's env file.
    bool exportClientEnvironment(std::string& error) const;

    // Restarts the server as it was started (the script stops a running one
    // first), then exports its environment again.
    bool restart(std::string& error) const;
    // Stops the session manager and starts a new one, as a user restarting
    // WirePlumber does.
    bool restartSessionManager(std::string& error) const;
    // Kills the server part, as a crash would; the session bus stays.
    bool kill(std::string& error) const;
    // Starts the session manager in a server started without one, which
    // then links the streams that wait.
    bool startSessionManager(std::string& error) const;

    const std::filesystem::path& directory() const { return directory_; }

private:
    SoundServer(std::filesystem::path script, std::filesystem::path envFile);
    bool runScript(const char* command, std::string& error) const;

    std::filesystem::path script_;
    std::filesystem::path envFile_;
    std::filesystem::path directory_;
};

} // namespace tavvik
