// Turns what bench/suite/figures.sh measured into the benchmark's table:
// every figure as median (min–max) of its runs, its aim and verdict, and the
// peer's figure (gtick's, measured in the same run) at the same tempo with
// the ratio. Prints it and writes it as Markdown.
//
//   tavvik_bench_table VALUES-DIR LOGS-DIR RUNS RUNNING-S IDLE-S EXACT-S OUT.md
//
// VALUES-DIR holds one file per figure, one number per line (one per run).

#include "bench/suite/BenchStatistics.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <utility>
#include <vector>

namespace tavvik {
namespace {

using namespace BenchStatistics;

// One line of the table, already formatted as text. Rows are built by position in braces, so the
// order of the members matters. An empty peer makes the printed table leave out the peer and ratio
// part, while Markdown gets empty cells.
struct Row {
    std::string figure;
    std::string tavvik;
    std::string aim;
    std::string verdict;
    std::string peer;
    std::string ratio;
};

// Gives access to the recorded figures by file name. Nothing is cached: each call reads its file
// again. A figure that was not measured has no file and comes back as an empty list, from which
// the "n/a" cells and unknown verdicts follow.
class Values {
public:
    explicit Values(std::string dir) : dir_(std::move(dir)) {}

    std::vector<double> all(const std::string& name) const
    {
        std::vector<double> values;
        std::ifstream in(dir_ + "/" + name);
        double value = 0;
        // Reading ends at the end of the file or at the first text that is not a number; a file
        // that could not be opened ends it at once.
        while (in >> value) {
            values.push_back(value);
        }
        return values;
    }
    std::optional<Spread> spread(const std::string& name) const { return spreadOf(all(name)); }
    std::optional<double> median(const std::string& name) const
    {
        const auto s = spread(name);
        return s ? std::optional<double>(s->median) : std::nullopt;
    }
    // A missing file sums to 0, just as a file of zeros does; count() tells the two apart.
    double sum(const std::string& name) const
    {
        double total = 0;
        for (const double value : all(name)) {
            total += value;
        }
        return total;
    }
    std::size_t count(const std::string& name) const { return all(name).size(); }

private:
    std::string dir_;
};

// Reads "key=value" lines. The split is at the first equals sign, so a value may hold more of
// them. Lines without one are skipped, the first of two equal keys wins, and a missing file gives
// an empty map.
std::map<std::string, std::string> keyValues(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return values;
}

// Formats with a fixed number of decimals, so 1.6 with three decimals becomes "1.600"; a missing
// value becomes "n/a".
std::string number(std::optional<double> value, int decimals)
{
    if (!value) {
        return "n/a";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

// The aims, as multiples of the peer's figure at the same tempo in the same run.
constexpr double mainAimFactor = 1.5;
constexpr double wholeAimFactor = 0.8;
// Applies to the row that adds the sound server's CPU to the process's own.
constexpr double withServerAimFactor = 0.5;
constexpr double startupAimFactor = 0.8;
// Unlike the factors above, this is a fixed limit in MB and does not depend on the peer.
constexpr double memoryAim = 30.0;
// The peer's values are recorded under this prefix. It runs on X11 only
// (GTK 2), so the Wayland rows stand beside its X11 figures.
const std::string peer = "gtick";

// The cells of a figure beside the peer's: its aim as a multiple of the
// peer's median (none without a factor), the verdict, the peer's spread and
// the ratio. Without the peer's values the aim and verdict are unknown.
Row besidePeer(const Values& values, std::string figure, const std::string& key, const std::string& peerKey,
               std::optional<double> factor, int decimals)
{
    // Starts as a row that is only reported; the aim and verdict are replaced below when there is
    // a factor. Callers with a fixed aim pass no factor and overwrite both cells themselves.
    Row r{std::move(figure), shown(values.spread(key), decimals), "(reported)", "", "", ""};
    const auto peerMedian = values.median(peerKey);
    if (factor) {
        // With a peer median of 2.0, a factor of 0.8 and three decimals, the aim reads "≤ 0.8 ×
        // peer's = 1.600" and the median is judged against 1.6. Without a peer median it ends in
        // "n/a".
        const std::optional<double> aim =
            peerMedian ? std::optional<double>(*peerMedian * *factor) : std::nullopt;
        r.aim = "≤ " + number(*factor, 1) + " × peer's = " + number(aim, decimals);
        r.verdict = verdictText(atMost(values.median(key), aim));
    }
    r.peer = shown(values.spread(peerKey), decimals);
    r.ratio = shownRatio(ratio(values.median(key), peerMedian));
    return r;
}

// The rows of one tempo on one display: whole process, main thread, sound
// threads and the sound server, beside the peer's at that tempo (120 and
// 250 BPM, its top). `session` is the values' prefix ("tavvik" on X11,
// "wayland" on sway).
void cpuRows(std::vector<Row>& rows, const Values& values, const std::string& session,
             const std::string& where, int bpm, double seconds)
{
    // Together with a key these make the file names: "tavvik.120.cpu" here and "gtick.120.cpu" for
    // the peer. The peer's name has no session in it, so both displays are set beside the same
    // peer files.
    const std::string t = session + "." + std::to_string(bpm) + ".";
    const std::string p = peer + "." + std::to_string(bpm) + ".";
    const bool hasPeer = bpm <= 250;
    const auto row = [&](const std::string& figure, const std::string& key, std::optional<double> factor) {
        if (hasPeer) {
            // The factor takes effect only here. At 300 BPM there is no peer median to multiply,
            // so the same row is reported without an aim.
            rows.push_back(besidePeer(values, figure, t + key, p + key, factor, 3));
        } else {
            rows.push_back({figure, shown(values.spread(t + key), 3), "(reported)", "", "", ""});
        }
    };
    // Builds the text that goes inside a label, such as "Tavvik 12.5, peer 20.0", or only the
    // first half above the peer's top tempo.
    const auto wakeups = [&](const std::string& key) {
        return "Tavvik " + number(values.median(t + key), 1) +
               (hasPeer ? ", peer " + number(values.median(p + key), 1) : std::string());
    };
    row("CPU running at " + std::to_string(bpm) + " BPM, " + where + ", " + number(seconds, 0) +
            " s, whole process, % of a core",
        "cpu", wholeAimFactor);
    // The two leading blanks set this row and the next ones under the whole-process row in the
    // printed table.
    row("  of it the main thread (wake-ups/s: " + wakeups("main_wakeups") + ")", "main", mainAimFactor);
    row("  of it the sound threads (wake-ups/s: " + wakeups("sound_wakeups") + ")", "sound", std::nullopt);
    row("  the sound server meanwhile (pipewire, pipewire-pulse, wireplumber)", "server", std::nullopt);
    row("  whole process + sound server", "with_server", withServerAimFactor);
}

// The peer's memory is shown for comparison only. The verdict comes from the fixed limit, so
// besidePeer() gets no factor and its aim and verdict are overwritten. PSS and anonymous memory
// appear in the label and are not judged.
void memoryRow(std::vector<Row>& rows, const Values& values, const std::string& session,
               const std::string& where)
{
    Row r = besidePeer(values,
                       "resident memory after running at 120 BPM, " + where + ", MB (PSS " +
                           number(values.median(session + ".pss"), 2) + ", own anonymous " +
                           number(values.median(session + ".anonymous"), 2) + "; peer " +
                           number(values.median(peer + ".pss"), 2) + ", " +
                           number(values.median(peer + ".anonymous"), 2) + ")",
                       session + ".rss", peer + ".rss", std::nullopt, 1);
    r.aim = "≤ " + number(memoryAim, 0);
    r.verdict = verdictText(atMost(values.median(session + ".rss"), memoryAim));
    rows.push_back(r);
}

// Builds the rows in the order in which they are printed. Medians, spreads and sums come from the
// values directory; the onset row alone comes from the logs directory. The three durations go into
// labels and enter no calculation.
std::vector<Row> table(const Values& values, const std::string& logs, double running, double idle,
                       double exactSeconds)
{
    std::vector<Row> rows;
    // The 120 BPM CPU file stands for the whole Wayland session: without a value in it, the
    // Wayland rows are left out, memory included.
    const bool wayland = values.count("wayland.120.cpu") > 0;
    for (const int bpm : {120, 250, 300}) {
        cpuRows(rows, values, "tavvik", "X11", bpm, running);
        if (wayland) {
            cpuRows(rows, values, "wayland", "Wayland (the peer's on X11)", bpm, running);
        }
    }

    // Four decimals, because the limit of 0.05 is so small that fewer would hide how close the
    // figure is.
    Row idleCpu = besidePeer(values, "CPU stopped after a run, " + number(idle, 0) + " s, % of a core",
                             "tavvik.idle.cpu", peer + ".idle.cpu", std::nullopt, 4);
    idleCpu.aim = "≤ 0.05";
    idleCpu.verdict = verdictText(atMost(values.median("tavvik.idle.cpu"), 0.05));
    rows.push_back(idleCpu);
    const auto idleWakeups = values.spread("tavvik.idle.wakeups");
    Row wakeups = besidePeer(values, "wake-ups of the busiest thread while stopped, per s",
                             "tavvik.idle.wakeups", peer + ".idle.wakeups", std::nullopt, 2);
    wakeups.aim = "≤ 1 (every run)";
    // Judged by the worst run and not the median: runs of 0.4, 0.6 and 1.3 put 1.3 against the
    // limit of 1, although their median is 0.6.
    wakeups.verdict =
        verdictText(atMost(idleWakeups ? std::optional<double>(idleWakeups->high) : std::nullopt, 1.0));
    rows.push_back(wakeups);
    memoryRow(rows, values, "tavvik", "X11");
    if (wayland) {
        memoryRow(rows, values, "wayland", "Wayland (the peer's on X11)");
    }
    // The bare Qt windows are in the label as a reference for what the toolkit costs by itself;
    // the verdict compares only Tavvik with the peer.
    rows.push_back(
        besidePeer(values,
                   "start-up, launch to window mapped, ms, launched in turn with the peer (a bare Qt "
                   "window: " +
                       shown(values.spread("bare.startup"), 1) +
                       "; with one label: " + shown(values.spread("bare_text.startup"), 1) + ")",
                   "tavvik.startup", peer + ".startup", startupAimFactor, 1));

    // The first beat's distance and the stream's latency; on PipeWire then
    // on average half a cycle until the stream joins the graph and one
    // through it, and on PulseAudio 10 ms for the press and the server.
    const auto latency = values.median("latency");
    // Whether a cycle was recorded also decides between the two cases above: with one, the
    // PipeWire allowance applies, without one the fixed 10 ms.
    const auto cycle = values.median("cycle");
    // With a latency of 20 ms and a cycle of 10 ms the aim is 60 + 20 + 15 = 95 ms; without a
    // cycle it is 60 + 20 + 10 = 90 ms. A missing latency counts as 0, which makes the aim
    // stricter.
    const std::optional<double> startAim = 60.0 + latency.value_or(0) + (cycle ? 1.5 * *cycle : 10.0);
    rows.push_back({"Start press to first click at the monitor, ms (as delivered: " +
                        shown(values.spread("start_delivered"), 1) + "; stream latency " +
                        shown(values.spread("latency"), 1) +
                        (cycle ? "; server cycle " + shown(values.spread("cycle"), 1) : std::string()) + ")",
                    shown(values.spread("start"), 1), "≤ " + number(startAim, 1),
                    verdictText(atMost(values.median("start"), startAim)), "", ""});
    // As the user hears it, the click is where its cycle reached the
    // monitor: the figure that includes the server's whole way.
    constexpr double startDeliveredAim = 95.0;
    rows.push_back({"Start press to first click as delivered to the monitor, ms",
                    shown(values.spread("start_delivered"), 1), "≤ " + number(startDeliveredAim, 0),
                    verdictText(atMost(values.median("start_delivered"), startDeliveredAim)), "", ""});
    // A sum, because one late click is already too many: a single 1 among many zeros gives 1
    // against an aim of 0, where the median would still be 0.
    const double late = values.sum("stop_late");
    rows.push_back(
        {std::string("Stop press: clicks begun after the press (heard later than press + stream latency") +
             (cycle ? " + server cycle" : "") + "), of " + std::to_string(values.count("stop_late")) +
             " stops; at the monitor after the press: " + number(values.sum("stop_at_monitor"), 0),
         number(late, 0), "0", verdictText(atMost(late, 0.0)), "", ""});
    // The file holds a value only for stops that cut into a sound, so its count can be smaller
    // than the number of stops in the row above.
    rows.push_back({"Stop press to the end of the last sound, ms, for the " +
                        std::to_string(values.count("stop_last_sound")) +
                        " stops that came while a click was heard (the others found silence)",
                    shown(values.spread("stop_last_sound"), 1), "(reported)", "", "", ""});

    // The dot is to show the beat as it is heard: its median within 5 ms of
    // the click, and no beat more than 8 ms early or 12 ms late.
    constexpr double dotMedianWithin = 5.0;
    constexpr double dotEarliest = -8.0;
    constexpr double dotLatest = 12.0;
    // Each pair is the name of a values file and the text that describes its sink in the label.
    const std::pair<const char*, const char*> dotCases[] = {
        {"dot.256", "null sink, 256-frame cycle"},
        {"dot.1024", "null sink, 1024-frame cycle"},
        {"dot.2048", "null sink, 2048-frame cycle"},
        {"dot.latent200", "a sink that reports and adds 200 ms, 1024-frame cycle"},
    };
    for (const auto& [key, where] : dotCases) {
        const auto dot = values.spread(key);
        // The values are dot minus click, so a negative one is a dot that lit early. A median of 2
        // with extremes of -6 and 11 meets the aim; the same median with a latest beat of 13
        // misses it.
        const bool met = dot && std::abs(dot->median) <= dotMedianWithin && dot->low >= dotEarliest &&
                         dot->high <= dotLatest;
        // No values at all is unknown, which is kept apart from a miss.
        const Verdict verdict = !dot ? Verdict::unknown : met ? Verdict::met : Verdict::missed;
        rows.push_back({std::string("beat dot lit on screen − its click at the monitor, ms, every beat (") +
                            std::to_string(dot ? dot->count : 0) + "): " + where,
                        shown(dot, 1),
                        "median ±" + number(dotMedianWithin, 0) + "; every beat " + number(dotEarliest, 0) +
                            " … +" + number(dotLatest, 0),
                        verdictText(verdict), "", ""});
    }

    const auto ex = keyValues(logs + "/exactness");
    // A key that is absent and a key with nothing after the equals sign both count as not
    // recorded, so stoll is not called on an empty string.
    const auto get = [&](const std::string& key) -> std::optional<long long> {
        const auto found = ex.find(key);
        if (found == ex.end() || found->second.empty()) {
            return std::nullopt;
        }
        return std::stoll(found->second);
    };
    const auto text = [](std::optional<long long> v) { return v ? std::to_string(*v) : std::string("n/a"); };
    const auto clicks = get("clicks");
    const auto expected = get("expected");
    const auto stray = get("stray_frame");
    // An empty optional does not equal 0, so a count that was not recorded fails the test. This
    // row therefore has no unknown verdict: without the log it reads "MISSED". A negative stray
    // frame means that no stray sound was found. One click more or less is allowed, so 9000
    // expected accepts 8999 to 9001.
    const bool exact = clicks && expected && get("wrong_gaps") == 0 && get("missing") == 0 &&
                       get("wrong_clicks") == 0 && get("wrong_accents") == 0 && stray && *stray < 0 &&
                       *clicks >= *expected - 1 && *clicks <= *expected + 1;
    // Goes into the label to help explain a miss and has no part in the verdict.
    const auto lateCycles = get("server_late_cycles");
    rows.push_back(
        {"onset exactness, " + number(exactSeconds, 0) + " s at 300 BPM: clicks (expected " + text(expected) +
             " ±1), gaps ≠ 8820, missing, damaged clicks, accents out of place, stray sound (cycles "
             "the server ran late meanwhile: " +
             (lateCycles ? std::to_string(*lateCycles) : std::string("not recorded")) + ")",
         text(clicks) + ", " + text(get("wrong_gaps")) + ", " + text(get("missing")) + ", " +
             text(get("wrong_clicks")) + ", " + text(get("wrong_accents")) + ", " +
             (!stray       ? std::string("n/a")
              : *stray < 0 ? std::string("none")
                           : "at " + text(stray)),
         text(expected) + ", 0, 0, 0, 0, none", exact ? "met" : "MISSED", "", ""});
    // The aim is written as strictly below the limit here, and this is the only call that passes
    // atMost() a third argument.
    rows.push_back({"a beat's repaints at device pixel ratio 1, µs (offscreen)",
                    shown(values.spread("repaint"), 0), "< 1000",
                    verdictText(atMost(values.median("repaint"), 1000.0, true)), "", ""});
    return rows;
}

// Describes the machine for the heading. The load average is read when the table is built, after
// the measurements, which is why the text says "at the end".
std::string machine()
{
    std::string model = "unknown CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // The file repeats this line for each logical CPU, so the first is enough. Where the
        // kernel writes no such line, the model stays "unknown CPU".
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the blank after it.
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname name{};
    uname(&name);
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, Linux " +
           name.release + "; load average " + one + " " + five + " " + fifteen + " at the end";
}

} // namespace
} // namespace tavvik

// Exits with 2 on a wrong number of arguments and with 1 if the Markdown stream has failed,
// otherwise with 0. A missed aim does not change the exit status, so a script has to read the
// verdicts in the table.
int main(int argc, char** argv)
{
    using namespace tavvik;
    // The program's own name plus seven arguments.
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: tavvik_bench_table VALUES-DIR LOGS-DIR RUNS RUNNING-S IDLE-S EXACT-S OUT.md\n");
        return 2;
    }
    const Values values(argv[1]);
    const std::string runs = argv[3];
    // atof gives 0 for text that is not a number. As the durations only appear in labels, a wrong
    // one mislabels rows but changes no figure.
    const auto rows = table(values, argv[2], std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
    const std::string heading = "Machine: " + machine() + "; " + runs + " runs; median (min–max).";

    std::ofstream md(argv[7]);
    md << heading
       << "\n\n| Figure | Tavvik | Aim | | peer (gtick, same run) | Tavvik / peer "
          "|\n|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        // Cells are written as they are, so a label must not contain a vertical bar: it would
        // split the cell.
        md << "| " << r.figure << " | " << r.tavvik << " | " << r.aim << " | " << r.verdict << " | " << r.peer
           << " | " << r.ratio << " |\n";
    }
    std::printf("\n%s\n\n", heading.c_str());
    for (const Row& r : rows) {
        std::printf("%s\n    Tavvik %s   aim %s   %s", r.figure.c_str(), r.tavvik.c_str(), r.aim.c_str(),
                    r.verdict.c_str());
        // Rows without a counterpart at the peer end after the verdict. Where there is one but no
        // ratio could be formed, "n/a" is printed.
        if (!r.peer.empty()) {
            std::printf("   peer %s   ratio %s", r.peer.c_str(), r.ratio.empty() ? "n/a" : r.ratio.c_str());
        }
        std::printf("\n");
    }
    std::printf("\nMarkdown table: %s\n", argv[7]);
    // A failed open stays in the stream's state, so testing it here covers that case too; the
    // table has been printed by then either way.
    return md ? 0 : 1;
}
