// Measures one thing about a running program from outside and prints it as
// key=value lines for bench/suite/figures.sh:
//
//   probe startup TITLE-PREFIX PROGRAM [ARGS...]   launch to window mapped
//   probe sample PID SECONDS [--sound NAMES] [--server PID]...
//                                                  CPU, wake-ups, memory over a window: the
//                                                  process, its main thread, its sound threads
//                                                  (by name) and the sound server's processes
//   probe stream-latency                           the playback latency of a stream of the backend
//                                                  the program picks here
//   probe press CYCLES LATENCY-MS                  Start press to first click, Stop press to last sound
//   probe exactness SECONDS BPM                    every click of a long run, to the frame and the bit
//   probe dot SECONDS                              the beat dot lit on screen against its click at
//                                                  the monitor, every beat of a run
//   probe exactness-file RAW SECONDS BPM           the same, read again from a kept recording
//
// press and exactness type space into the focused window and record the
// test sink's monitor meanwhile.

#include "bench/suite/MonitorRecorder.h"
#include "bench/suite/MonitorTimeline.h"
#include "bench/suite/PipeWireStreamLatency.h"
#include "bench/suite/ProcessSampler.h"
#include "bench/suite/X11Session.h"
#include "core/MetronomeAudioEngine.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "platform/audio/PulseAudioDevice.h"
#include "testing/harness/BeatGrid.h"
#include "testing/harness/RecordingAnalysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

constexpr const char* monitorSource = "tavvik_test.monitor";
constexpr std::size_t clickFrames = 2646;

int fail(const std::string& message)
{
    std::fprintf(stderr, "probe: %s\n", message.c_str());
    return 1;
}

double milliseconds(double nanoseconds)
{
    return nanoseconds / 1e6;
}

void sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

int startup(int argc, char** argv)
{
    if (argc < 2) {
        return fail("startup TITLE-PREFIX PROGRAM [ARGS...]");
    }
    const std::string title = argv[0];
    X11Session x;
    if (!x.open()) {
        return fail(x.error());
    }
    x.watchNewWindows();
    const auto launched = X11Session::monotonicNow();
    const pid_t child = fork();
    if (child == 0) {
        // The program's own messages go to the log the runner names, not into our answer.
        const char* log = std::getenv("TAVVIK_BENCH_LOG");
        const int output = ::open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0) {
        return fail("cannot fork");
    }
    const auto mapped = x.waitForMappedWindow(child, title, 10s);
    kill(child, SIGTERM);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!mapped) {
        return fail(x.error());
    }
    std::printf("startup_ms=%.2f\n", milliseconds(static_cast<double>(*mapped - launched)));
    return 0;
}

// The probe's own reading of a comma-separated list of thread names.
bool namedIn(const std::string& list, const std::string& name)
{
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        if (list.compare(start, end - start, name) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

int sample(int argc, char** argv)
{
    if (argc < 2) {
        return fail("sample PID SECONDS [--sound NAME,NAME...] [--server PID]...");
    }
    const int pid = std::atoi(argv[0]);
    ProcessSampler sampler(pid);
    const double seconds = std::atof(argv[1]);
    std::string soundThreads;
    std::vector<ProcessSampler> servers;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sound") {
            soundThreads = argv[i + 1];
        } else if (option == "--server") {
            servers.emplace_back(std::atoi(argv[i + 1]));
        } else {
            return fail("sample: unknown option " + option);
        }
    }
    const auto first = sampler.snapshot();
    std::vector<std::optional<ProcessSampler::Snapshot>> serversFirst;
    for (const auto& server : servers) {
        serversFirst.push_back(server.snapshot());
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto last = sampler.snapshot();
    // The sound server over the same window, in all its processes.
    double serverPercent = 0;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const auto serverLast = servers[i].snapshot();
        if (!serversFirst[i] || !serverLast) {
            return fail("a sound server process went away");
        }
        serverPercent += ProcessSampler::between(*serversFirst[i], *serverLast).cpuPercent;
    }
    if (!first || !last) {
        return fail("the process went away");
    }
    const auto window = ProcessSampler::between(*first, *last);
    double mainPercent = 0;
    double mainWakeups = 0;
    double soundPercent = 0;
    double soundWakeups = 0;
    for (const auto& thread : window.threads) {
        if (thread.tid == pid) {
            mainPercent = thread.cpuPercent;
            mainWakeups = thread.wakeupsPerSecond;
        } else if (namedIn(soundThreads, thread.name)) {
            soundPercent += thread.cpuPercent;
            soundWakeups += thread.wakeupsPerSecond;
        }
    }
    std::printf("seconds=%.3f\ncpu_percent=%.4f\ncpu_percent_ticks=%.4f\nworst_wakeups_per_second=%.3f\n"
                "worst_thread=%s\nthreads=%zu\nrss_mb=%.2f\npss_mb=%.2f\nanonymous_mb=%.2f\n",
                window.seconds, window.cpuPercent, window.cpuPercentFromTicks, window.worstWakeupsPerSecond,
                window.worstThread.c_str(), window.threadCount,
                static_cast<double>(last->residentKilobytes) / 1024.0,
                static_cast<double>(last->proportionalKilobytes.value_or(0)) / 1024.0,
                static_cast<double>(last->anonymousKilobytes.value_or(0)) / 1024.0);
    std::printf("main_cpu_percent=%.4f\nmain_wakeups_per_second=%.3f\nsound_cpu_percent=%.4f\n"
                "sound_wakeups_per_second=%.3f\n",
                mainPercent, mainWakeups, soundPercent, soundWakeups);
    if (!servers.empty()) {
        std::printf("server_cpu_percent=%.4f\n", serverPercent);
    }
    for (const auto& thread : window.threads) {
        std::printf("thread %d %s: %.4f %% %.2f wake-ups/s\n", thread.tid, thread.name.c_str(),
                    thread.cpuPercent, thread.wakeupsPerSecond);
    }
    return 0;
}

// Renders silence, so the stream runs as the program's does.
class SilentSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override { std::fill(out, out + frames, 0.0f); }
};

// The median of ten answers, 50 ms apart, after the stream has settled.
template <typename Ask>
std::optional<double> medianMilliseconds(Ask ask)
{
    sleepFor(500ms);
    std::vector<double> answers;
    for (int i = 0; i < 10; ++i) {
        if (const auto latency = ask()) {
            answers.push_back(std::chrono::duration<double, std::milli>(*latency).count());
        }
        sleepFor(50ms);
    }
    if (answers.empty()) {
        return std::nullopt;
    }
    std::sort(answers.begin(), answers.end());
    return answers[answers.size() / 2];
}

// The stream of the backend the program picks in this environment.
int streamLatency()
{
    if (DefaultAudioDevice::choose() == DefaultAudioDevice::Backend::pipeWire) {
        PipeWireStreamLatency stream;
        if (!stream.start(2s)) {
            return fail(stream.error());
        }
        const auto latency = medianMilliseconds([&] { return stream.latency(); });
        if (!latency) {
            return fail("the stream reported no latency");
        }
        const auto parts = stream.parts();
        // A buffer spans one cycle: its last sample reaches the device a cycle
        // after its first.
        std::printf("backend=pipewire\nlatency_ms=%.2f\ncycle_ms=%.2f\ndelay_ticks=%lld\nqueued_frames=%llu\n"
                    "buffered_frames=%llu\ncycle_frames=%llu\n",
                    *latency, static_cast<double>(parts.cycleFrames) * 1000.0 / 44100.0,
                    static_cast<long long>(parts.delayTicks),
                    static_cast<unsigned long long>(parts.queuedFrames),
                    static_cast<unsigned long long>(parts.bufferedFrames),
                    static_cast<unsigned long long>(parts.cycleFrames));
        return 0;
    }
    PulseAudioDevice device;
    SilentSource source;
    // The device connects in the background.
    for (int i = 0; i < 200 && !device.isConnected(); ++i) {
        sleepFor(10ms);
    }
    if (!device.start(AudioFormat::standard(44100, 1), source)) {
        return fail("no sound server");
    }
    const auto latency = medianMilliseconds([&] { return device.latency(); });
    device.stop();
    if (!latency) {
        return fail("the stream reported no latency");
    }
    std::printf("backend=pulseaudio\nlatency_ms=%.2f\n", *latency);
    return 0;
}

// Whether the recording lost pieces, which would shift its timeline.
bool timelineBroken(const MonitorRecorder::Recording& recording)
{
    if (recording.overflows == 0 && recording.holes == 0) {
        return false;
    }
    std::fprintf(stderr, "probe: the recorder lost pieces (%llu overflows, %llu holes)\n",
                 static_cast<unsigned long long>(recording.overflows),
                 static_cast<unsigned long long>(recording.holes));
    return true;
}

// A monitor recording read: its samples, the timeline that puts them on the
// clock, and the clicks' onsets. Neither copied nor moved, since the timeline
// points into the recording.
struct HeardRecording {
    explicit HeardRecording(MonitorRecorder::Recording stopped)
        : recording(std::move(stopped)), timeline(recording.arrivals),
          onsets(RecordingAnalysis::onsets(recording.samples))
    {}
    HeardRecording(const HeardRecording&) = delete;
    HeardRecording& operator=(const HeardRecording&) = delete;

    MonitorRecorder::Recording recording;
    MonitorTimeline timeline;
    std::vector<std::int64_t> onsets;
};

// Lets what was in flight at the last press pass the server, then stops the
// recorder and reads what it heard; none if the recording lost pieces.
std::optional<HeardRecording> stopAndRead(MonitorRecorder& recorder)
{
    sleepFor(700ms);
    auto recording = recorder.stop();
    if (timelineBroken(recording)) {
        return std::nullopt;
    }
    return std::optional<HeardRecording>(std::in_place, std::move(recording));
}

int press(int argc, char** argv)
{
    if (argc != 2) {
        return fail("press CYCLES LATENCY-MS");
    }
    const int cycles = std::atoi(argv[0]);
    const double latencyNanoseconds = std::atof(argv[1]) * 1e6;
    X11Session x;
    if (!x.open()) {
        return fail(x.error());
    }
    MonitorRecorder recorder;
    if (!recorder.start(monitorSource, cycles * 3.0)) {
        return fail(recorder.error());
    }
    // A stop lands anywhere in a beat: a fixed delay would test one phase.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> runFor(600, 1400);
    std::vector<X11Session::Press> starts;
    std::vector<X11Session::Press> stops;
    for (int i = 0; i < cycles; ++i) {
        sleepFor(400ms);
        const auto started = x.pressKey("space");
        sleepFor(std::chrono::milliseconds(runFor(random)));
        const auto stopped = x.pressKey("space");
        if (!started || !stopped) {
            return fail(x.error());
        }
        starts.push_back(*started);
        stops.push_back(*stopped);
    }
    const auto heard = stopAndRead(recorder);
    if (!heard) {
        return 1;
    }
    const auto& timeline = heard->timeline;
    const auto& onsets = heard->onsets;
    const auto& samples = heard->recording.samples;
    for (int i = 0; i < cycles; ++i) {
        const double pressed = static_cast<double>(starts[i].handledNanoseconds);
        const double released = static_cast<double>(stops[i].handledNanoseconds);
        const auto from = static_cast<std::int64_t>(timeline.frameAt(pressed));
        const auto until = i + 1 < cycles
                               ? static_cast<std::int64_t>(timeline.frameAt(starts[i + 1].sentNanoseconds))
                               : static_cast<std::int64_t>(samples.size());
        const auto first =
            std::find_if(onsets.begin(), onsets.end(), [&](auto onset) { return onset >= from; });
        if (first == onsets.end() || *first >= until) {
            std::printf("cycle=%d start_ms=none\n", i);
            continue;
        }
        int afterPress = 0;
        int afterLatency = 0;
        double latestOnset = -1e300;
        for (auto onset = first; onset != onsets.end() && *onset < until; ++onset) {
            const double at = timeline.timeOf(static_cast<double>(*onset)) - released;
            latestOnset = std::max(latestOnset, at);
            afterPress += at > 0 ? 1 : 0;
            afterLatency += at > latencyNanoseconds ? 1 : 0;
        }
        // The tempo the cycle played at, from its own clicks.
        std::int64_t shortestGap = 0;
        std::int64_t longestGap = 0;
        for (auto onset = first; onset + 1 != onsets.end() && *(onset + 1) < until; ++onset) {
            const auto gap = *(onset + 1) - *onset;
            shortestGap = shortestGap == 0 ? gap : std::min(shortestGap, gap);
            longestGap = std::max(longestGap, gap);
        }
        std::int64_t lastSound = *first;
        for (std::int64_t frame =
                 std::min<std::int64_t>(until, static_cast<std::int64_t>(samples.size())) - 1;
             frame > *first; --frame) {
            if (samples[static_cast<std::size_t>(frame)] != 0.0f) {
                lastSound = frame;
                break;
            }
        }
        std::printf(
            "cycle=%d start_ms=%.2f start_delivered_ms=%.2f press_to_handled_ms=%.3f "
            "onsets_after_stop=%d onsets_after_stop_plus_latency=%d latest_onset_after_stop_ms=%.2f "
            "last_sound_after_stop_ms=%.2f gaps=%lld-%lld\n",
            i, milliseconds(timeline.timeOf(static_cast<double>(*first)) - pressed),
            milliseconds(static_cast<double>(timeline.deliveredAt(*first)) - pressed),
            milliseconds(static_cast<double>(starts[i].handledNanoseconds - starts[i].sentNanoseconds)),
            afterPress, afterLatency, milliseconds(latestOnset),
            milliseconds(timeline.timeOf(static_cast<double>(lastSound + 1)) - released),
            static_cast<long long>(shortestGap), static_cast<long long>(longestGap));
    }
    return 0;
}

// The box of the window whose pixels come and go over `span`: sometimes as
// in `dark` (taken while stopped), sometimes not. On a running metronome
// that is the beat dot; what changed for good (the Start button's label)
// does not come back and is left out.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::optional<Box> findBlinkingBox(X11Session& x, unsigned long window, int width, int height,
                                   const std::vector<std::uint32_t>& dark, std::chrono::milliseconds span)
{
    std::vector<bool> sameSeen(dark.size(), false);
    std::vector<bool> otherSeen(dark.size(), false);
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        const auto pixels = x.grab(window, 0, 0, width, height);
        if (!pixels || pixels->size() != dark.size()) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < dark.size(); ++i) {
            ((*pixels)[i] == dark[i] ? sameSeen : otherSeen)[i] = true;
        }
        sleepFor(3ms);
    }
    int left = width;
    int top = height;
    int right = -1;
    int bottom = -1;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const auto i = static_cast<std::size_t>(row * width + column);
            if (sameSeen[i] && otherSeen[i]) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// The middle of the sorted values, and their ends.
void printSpread(const char* name, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("%s=none\n", name);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%s=%.2f\n%s_min=%.2f\n%s_max=%.2f\n", name, values[values.size() / 2], name, values.front(),
                name, values.back());
}

// When the beat dot lights on screen against when its click is at the
// monitor: the program's window (titled "Tavvik", stopped, focused) is
// started with space, the dot found as the box that blinks, then watched
// at about 1 kHz, the monitor recorded meanwhile. A dot is lit at the first
// look that finds its box other than when stopped (the time half-way through
// that look's round trip); each is paired with the click nearest to it.
int dot(int argc, char** argv)
{
    if (argc != 1) {
        return fail("dot SECONDS");
    }
    const double seconds = std::atof(argv[0]);
    X11Session x;
    if (!x.open()) {
        return fail(x.error());
    }
    const unsigned long window = x.findWindow("Tavvik");
    const auto size = window != 0 ? x.windowSize(window) : std::nullopt;
    if (!size) {
        return fail(x.error());
    }
    const auto [width, height] = *size;
    const auto stoppedLook = x.grab(window, 0, 0, width, height);
    if (!stoppedLook) {
        return fail("cannot read the window's pixels");
    }
    MonitorRecorder recorder;
    if (!recorder.start(monitorSource, seconds + 5.0)) {
        return fail(recorder.error());
    }
    if (!x.pressKey("space")) {
        return fail(x.error());
    }
    const auto watchUntil = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    sleepFor(500ms);
    const auto box = findBlinkingBox(x, window, width, height, *stoppedLook, 1200ms);
    if (!box) {
        (void)x.pressKey("space");
        return fail("nothing in the window blinked");
    }
    std::vector<std::uint32_t> darkBox;
    for (int row = 0; row < box->height; ++row) {
        for (int column = 0; column < box->width; ++column) {
            darkBox.push_back(
                (*stoppedLook)[static_cast<std::size_t>((box->y + row) * width + box->x + column)]);
        }
    }
    std::vector<double> litAt;
    std::vector<double> lookMs;
    // Not counted until the dot has been seen dark: the watch may begin mid-beat.
    bool wasDark = false;
    while (std::chrono::steady_clock::now() < watchUntil) {
        const auto asked = X11Session::monotonicNow();
        const auto pixels = x.grab(window, box->x, box->y, box->width, box->height);
        const auto answered = X11Session::monotonicNow();
        if (!pixels) {
            return fail("the window went away");
        }
        const bool isDark = *pixels == darkBox;
        if (!isDark && wasDark) {
            litAt.push_back(static_cast<double>(asked + answered) / 2.0);
        }
        wasDark = isDark;
        lookMs.push_back(milliseconds(static_cast<double>(answered - asked)));
        std::this_thread::sleep_for(500us);
    }
    if (!x.pressKey("space")) {
        return fail(x.error());
    }
    const auto heard = stopAndRead(recorder);
    if (!heard) {
        return 1;
    }
    const auto& timeline = heard->timeline;
    const auto& onsets = heard->onsets;
    if (onsets.size() < 3 || litAt.empty()) {
        return fail("too few clicks or dots");
    }
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        gaps.push_back(onsets[i] - onsets[i - 1]);
    }
    std::sort(gaps.begin(), gaps.end());
    const double halfBeatNs = static_cast<double>(gaps[gaps.size() / 2]) / 44100.0 * 1e9 / 2.0;
    std::vector<double> offsets;
    std::vector<double> deliveredOffsets;
    std::size_t unpaired = 0;
    for (const double lit : litAt) {
        const auto nearest = std::min_element(onsets.begin(), onsets.end(), [&](auto a, auto b) {
            return std::abs(timeline.timeOf(static_cast<double>(a)) - lit) <
                   std::abs(timeline.timeOf(static_cast<double>(b)) - lit);
        });
        const double offset = lit - timeline.timeOf(static_cast<double>(*nearest));
        if (std::abs(offset) >= halfBeatNs) {
            ++unpaired;
            continue;
        }
        offsets.push_back(milliseconds(offset));
        deliveredOffsets.push_back(milliseconds(lit - static_cast<double>(timeline.deliveredAt(*nearest))));
    }
    std::printf("dot_box=%d,%d %dx%d\ndots=%zu\nclicks=%zu\nunpaired=%zu\n", box->x, box->y, box->width,
                box->height, offsets.size(), onsets.size(), unpaired);
    printSpread("dot_minus_click_ms", offsets);
    printSpread("dot_minus_click_delivered_ms", deliveredOffsets);
    printSpread("look_ms", lookMs);
    std::string list;
    for (const double offset : offsets) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.1f", list.empty() ? "" : ",", offset);
        list += text;
    }
    std::printf("dot_minus_click_list=%s\n", list.c_str());
    return 0;
}

// Every click of a recording of a run at `bpm`, held to its frame and bits.
void printExactness(const std::vector<float>& samples, double seconds, int bpm, std::uint64_t recorderLosses)
{
    const auto interval = static_cast<std::int64_t>(60.0 / bpm * 44100.0);
    const auto [downbeat, beat] = ProgramClicks::make();
    const auto onsets = RecordingAnalysis::onsets(samples);
    // Where the gaps went wrong, for the log.
    std::size_t wrongGaps = 0;
    std::int64_t missing = 0;
    std::string wrongGapList;
    // Beat numbers from the gaps, so that one lost or extra click does not
    // shift every later accent. An onset less than half a beat after the
    // click before it is the rest of that click, broken by silence: it
    // belongs to the same beat, and the gap runs from the click's start.
    std::vector<std::int64_t> beatNumbers(onsets.size(), 0);
    std::vector<bool> fragment(onsets.size(), false);
    std::size_t fragments = 0;
    std::size_t previous = 0;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const std::int64_t gap = onsets[i] - onsets[previous];
        const auto beats =
            static_cast<std::int64_t>(std::llround(static_cast<double>(gap) / static_cast<double>(interval)));
        if (beats == 0) {
            fragment[i] = true;
            ++fragments;
            beatNumbers[i] = beatNumbers[previous];
            continue;
        }
        beatNumbers[i] = beatNumbers[previous] + beats;
        if (gap != interval) {
            ++wrongGaps;
            missing += beats - 1;
            if (wrongGaps <= 20) {
                wrongGapList += (wrongGapList.empty() ? "" : ",") + std::to_string(beatNumbers[previous]) +
                                ":" + std::to_string(gap);
            }
        }
        previous = i;
    }
    // A click that is neither of the two is damaged; one that is the other
    // click than its beat number asks for is in the wrong place of the bar.
    std::size_t damagedClicks = 0;
    std::size_t wrongAccents = 0;
    std::string damagedList;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        // A broken click is counted once, as damaged, at its start.
        if (fragment[i]) {
            continue;
        }
        const auto asDownbeat = RecordingAnalysis::firstMismatch(samples, onsets[i], downbeat);
        const auto asBeat = RecordingAnalysis::firstMismatch(samples, onsets[i], beat);
        if (!asDownbeat || !asBeat) {
            wrongAccents += (beatNumbers[i] % 4 == 0) != !asDownbeat ? 1 : 0;
            continue;
        }
        // The stop may cut the last click short; what there is must still be right.
        const auto heard = std::max(*asDownbeat, *asBeat);
        if (i + 1 == onsets.size() && heard > 1) {
            continue;
        }
        ++damagedClicks;
        if (damagedClicks <= 10) {
            damagedList += (damagedList.empty() ? "" : ",") + std::to_string(beatNumbers[i]) + "@" +
                           std::to_string(heard);
        }
    }
    const auto stray = RecordingAnalysis::firstStraySample(samples, onsets, clickFrames);
    std::printf(
        "clicks=%zu\nexpected=%.0f\nwrong_gaps=%zu\nwrong_gap_list=%s\nmissing=%lld\nwrong_clicks=%zu\n"
        "damaged_list=%s\nbroken_click_pieces=%zu\nwrong_accents=%zu\nstray_frame=%lld\nrecorder_losses=%"
        "llu\n",
        onsets.size() - fragments, seconds * bpm / 60.0, wrongGaps, wrongGapList.c_str(),
        static_cast<long long>(missing), damagedClicks, damagedList.c_str(), fragments, wrongAccents,
        static_cast<long long>(stray.value_or(-1)), static_cast<unsigned long long>(recorderLosses));
}

int exactness(int argc, char** argv)
{
    if (argc != 2) {
        return fail("exactness SECONDS BPM");
    }
    const double seconds = std::atof(argv[0]);
    const int bpm = std::atoi(argv[1]);
    X11Session x;
    if (!x.open()) {
        return fail(x.error());
    }
    MonitorRecorder recorder;
    if (!recorder.start(monitorSource, seconds + 2.0)) {
        return fail(recorder.error());
    }
    const auto started = x.pressKey("space");
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto stopped = x.pressKey("space");
    sleepFor(700ms);
    const auto recording = recorder.stop();
    if (!started || !stopped) {
        return fail(x.error());
    }
    if (const char* path = std::getenv("TAVVIK_BENCH_RECORDING")) {
        if (std::FILE* file = std::fopen(path, "wb")) {
            std::fwrite(recording.samples.data(), sizeof(float), recording.samples.size(), file);
            std::fclose(file);
        }
    }
    printExactness(recording.samples, seconds, bpm, recording.overflows + recording.holes);
    return 0;
}

int exactnessFile(int argc, char** argv)
{
    if (argc != 3) {
        return fail("exactness-file RAW SECONDS BPM");
    }
    const auto samples = RecordingAnalysis::readFloat32le(argv[0]);
    if (samples.empty()) {
        return fail(std::string("no samples in ") + argv[0]);
    }
    printExactness(samples, std::atof(argv[1]), std::atoi(argv[2]), 0);
    return 0;
}

} // namespace
} // namespace tavvik

int main(int argc, char** argv)
{
    using namespace tavvik;
    if (argc < 2) {
        return fail("usage: probe startup|sample|stream-latency|press|exactness|exactness-file|dot ...");
    }
    const std::string command = argv[1];
    const int rest = argc - 2;
    char** args = argv + 2;
    if (command == "startup") {
        return startup(rest, args);
    }
    if (command == "sample") {
        return sample(rest, args);
    }
    if (command == "stream-latency") {
        return streamLatency();
    }
    if (command == "press") {
        return press(rest, args);
    }
    if (command == "exactness") {
        return exactness(rest, args);
    }
    if (command == "dot") {
        return dot(rest, args);
    }
    if (command == "exactness-file") {
        return exactnessFile(rest, args);
    }
    return fail("unknown command " + command);
}
