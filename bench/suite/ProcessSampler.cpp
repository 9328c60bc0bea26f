/*
 * Takes readings of one process's kernel counters from /proc and turns a pair of them into rates.
 * snapshot() stamps the monotonic clock, reads the process-wide files and then walks the threads
 * under task; between() subtracts the earlier reading from the later one and divides by the time
 * between. The counters only accumulate, so one snapshot alone says nothing about load. The two
 * must be of the same process and passed in order of time, because the differences are unsigned.
 */
#include "bench/suite/ProcessSampler.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace tavvik {
namespace {

// The stream is copied to its end because /proc files report no useful size beforehand. None means
// the file could not be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "Key:" on its own line of a status-like file, or none.
std::optional<std::uint64_t> field(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The colon is part of the comparison, so "Pss" does not match a line that starts with
        // "Pss_Anon:".
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            // stoull skips the leading blanks and stops at the unit: "VmRSS:   5120 kB" gives
            // 5120.
            return std::stoull(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

std::uint64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

// utime + stime from a stat line; the name in parentheses may hold spaces.
std::optional<std::uint64_t> ticksOf(const std::string& stat)
{
    // The last parenthesis counts, since the name may hold one too: in "7 (a) b) S 1" the name is
    // "a) b".
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(stat.substr(close + 2));
    std::string value;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // A line that ends early leaves the counts it did not reach at zero.
    for (int index = 3; index <= 15 && rest >> value; ++index) {
        if (index == 14) {
            utime = std::stoull(value);
        } else if (index == 15) {
            stime = std::stoull(value);
        }
    }
    return utime + stime;
}

} // namespace

std::optional<ProcessSampler::Snapshot> ProcessSampler::snapshot() const
{
    const std::filesystem::path proc = "/proc/" + std::to_string(pid_);
    Snapshot result;
    result.monotonicNanoseconds = monotonicNow();
    const auto stat = readFile(proc / "stat");
    const auto status = readFile(proc / "status");
    if (!stat || !status) {
        return std::nullopt;
    }
    const auto ticks = ticksOf(*stat);
    if (!ticks) {
        return std::nullopt;
    }
    result.processTicks = *ticks;
    result.residentKilobytes = field(*status, "VmRSS").value_or(0);
    // Without this file both values stay none, which a reader can tell from a measured zero.
    if (const auto rollup = readFile(proc / "smaps_rollup")) {
        result.proportionalKilobytes = field(*rollup, "Pss");
        result.anonymousKilobytes = field(*rollup, "Anonymous");
    }
    std::error_code error;
    // Given the error code, a task directory that cannot be opened yields no entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(proc / "task", error)) {
        Thread thread;
        thread.tid = std::stoi(entry.path().filename().string());
        const auto threadStatus = readFile(entry.path() / "status");
        const auto schedstat = readFile(entry.path() / "schedstat");
        if (!threadStatus || !schedstat) {
            continue; // ended while we looked
        }
        if (const auto name = readFile(entry.path() / "comm")) {
            thread.name = name->substr(0, name->find('\n'));
        }
        thread.switches = field(*threadStatus, "voluntary_ctxt_switches").value_or(0) +
                          field(*threadStatus, "nonvoluntary_ctxt_switches").value_or(0);
        // Only the first number of schedstat is read, the time on a CPU.
        std::istringstream(*schedstat) >> thread.runNanoseconds;
        result.threads.push_back(thread);
    }
    return result;
}

ProcessSampler::Window ProcessSampler::between(const Snapshot& first, const Snapshot& last)
{
    Window window;
    window.seconds = static_cast<double>(last.monotonicNanoseconds - first.monotonicNanoseconds) / 1e9;
    // Two equal stamps would mean dividing by zero below; the window goes back with no threads and
    // its rates at zero.
    if (window.seconds <= 0) {
        return window;
    }
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    // With 100 ticks a second, 150 ticks in a 10 s window are 1.5 s of CPU time, so 15 percent.
    window.cpuPercentFromTicks =
        100.0 * static_cast<double>(last.processTicks - first.processTicks) / ticksPerSecond / window.seconds;

    std::map<int, const Thread*> before;
    for (const auto& thread : first.threads) {
        before[thread.tid] = &thread;
    }
    std::uint64_t runNanoseconds = 0;
    for (const auto& thread : last.threads) {
        const auto old = before.find(thread.tid);
        const std::uint64_t run0 = old == before.end() ? 0 : old->second->runNanoseconds;
        const std::uint64_t switches0 = old == before.end() ? 0 : old->second->switches;
        runNanoseconds += thread.runNanoseconds - run0;
        const double wakeups = static_cast<double>(thread.switches - switches0) / window.seconds;
        window.threads.push_back(
            {thread.tid, thread.name,
             100.0 * static_cast<double>(thread.runNanoseconds - run0) / 1e9 / window.seconds, wakeups});
        // The test for an empty name lets the first thread in even at zero wake-ups, so a process
        // at rest still names one. On a tie the earlier thread stays.
        if (window.worstThread.empty() || wakeups > window.worstWakeupsPerSecond) {
            window.worstWakeupsPerSecond = wakeups;
            window.worstThread = thread.name;
        }
    }
    window.threadCount = last.threads.size();
    window.cpuPercent = 100.0 * static_cast<double>(runNanoseconds) / 1e9 / window.seconds;
    return window;
}

} // namespace tavvik
