/*
 * Connects the test process to a sound server that a shell script runs. fromEnvironment() learns
 * the script and the variables file from the environment and copies the client variables into this
 * process, where audio clients and child processes started later find them. The other operations
 * are script commands run in the folder of the variables file; restart() also reads that file
 * again.
 */
#include "testing/harness/SoundServer.h"

#include "testing/harness/ChildProcess.h"
#include "testing/harness/TestEnvironment.h"

#include <cstdlib>
#include <utility>

namespace tavvik {
namespace {

constexpr const char* clientVariables[] = {"XDG_RUNTIME_DIR", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"};
// Starting runs four daemons and waits at most 10 s for the pulse socket.
constexpr std::chrono::seconds scriptLimit{30};

} // namespace

// directory_ is taken from envFile_, since the parameter has been moved from by then; envFile_
// must therefore be declared before it.
SoundServer::SoundServer(std::filesystem::path script, std::filesystem::path envFile)
    : script_(std::move(script)), envFile_(std::move(envFile)), directory_(envFile_.parent_path())
{}

std::optional<SoundServer> SoundServer::fromEnvironment(std::string& error)
{
    const char* script = std::getenv("TAVVIK_SOUNDSERVER_SCRIPT");
    const char* envFile = std::getenv("TAVVIK_SOUNDSERVER_ENV");
    if (!script || !*script || !envFile || !*envFile) {
        error = "TAVVIK_SOUNDSERVER_SCRIPT and TAVVIK_SOUNDSERVER_ENV must name the test sound server; "
                "run these tests through ctest";
        return std::nullopt;
    }
    SoundServer server(script, envFile);
    // A server is handed out only once its variables are set in this process.
    if (!server.exportClientEnvironment(error)) {
        return std::nullopt;
    }
    return server;
}

bool SoundServer::exportClientEnvironment(std::string& error) const
{
    const auto values = TestEnvironment::readEnvironmentFile(envFile_);
    for (const char* name : clientVariables) {
        const auto found = values.find(name);
        // An empty value counts as missing. Variables earlier in the list are already set by then
        // and stay so.
        if (found == values.end() || found->second.empty()) {
            error = std::string("no ") + name + " in " + envFile_.string() + "; is the sound server running?";
            return false;
        }
        ::setenv(name, found->second.c_str(), 1);
    }
    // A sink chosen for the whole session would send the clicks elsewhere.
    ::unsetenv("PULSE_SINK");
    return true;
}

bool SoundServer::runScript(const char* command, std::string& error) const
{
    const std::string log = (directory_ / "script.log").string();
    return ChildProcess::run({"bash", script_.string(), command, directory_.string()}, {log, log},
                             scriptLimit, &error);
}

bool SoundServer::restart(std::string& error) const
{
    // The script starts one of the same kind again by itself.
    return runScript("start", error) && exportClientEnvironment(error);
}

bool SoundServer::restartSessionManager(std::string& error) const
{
    return runScript("restart-manager", error);
}

bool SoundServer::kill(std::string& error) const
{
    // Leaves the exported variables as they are; restart() is what renews them.
    return runScript("kill", error);
}

bool SoundServer::startSessionManager(std::string& error) const
{
    return runScript("manage", error);
}

} // namespace tavvik
