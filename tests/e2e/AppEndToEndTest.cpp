// The real program on a headless desktop: started as a user starts it,
// driven with the mouse and keys from outside, heard through the private
// sound server's null sink, and ended with Ctrl+Q or the close button.

#include "core/MetronomeAudioEngine.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmBuffer.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/DesktopDriver.h"
#include "tests/e2e/RecorderProcess.h"
#include "tests/e2e/RecordingAnalysis.h"
#include "tests/e2e/SoundServer.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

constexpr int panelWidth = 420;
constexpr int panelHeight = 262;
constexpr std::size_t clickFrames = 2646;
// How long the window may take to appear, and the program to end.
constexpr auto windowLimit = 10s;
constexpr auto exitLimit = 5s;

// Where the controls sit on the panel, in its own coordinates.
struct PanelPoint {
    int x;
    int y;
};
constexpr PanelPoint startStopButton{210, 216};
constexpr PanelPoint presetButtons[] = {{50, 156},  {114, 156}, {178, 156},
                                        {242, 156}, {306, 156}, {370, 156}};
constexpr PanelPoint tempo60 = presetButtons[0];
constexpr PanelPoint tempo100 = presetButtons[2];
// The menu bar's titles, left to right, in window coordinates along the bar.
constexpr int applicationMenuX = 28;
constexpr int optionsMenuX = 85;
// The read-out, digits and frame.
constexpr int lcdLeft = 92;
constexpr int lcdTop = 20;
constexpr int lcdWidth = 236;
constexpr int lcdHeight = 100;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<float> samplesOf(const PcmBuffer& buffer)
{
    const float* data = buffer.floatChannelData(0);
    return {data, data + buffer.frameLength()};
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

// One run of the program, its output kept in files of its own.
struct App {
    ChildProcess process;
    std::filesystem::path stdoutPath;
    std::filesystem::path stderrPath;
    DesktopDriver::Window window = 0;
    DesktopDriver::Rect geometry;

    // The menu bar sits above the panel, inside the window.
    int panelTop() const { return geometry.height - panelHeight; }
    std::string printed() const { return readFile(stdoutPath) + readFile(stderrPath); }
};

class AppEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        desktop_ = DesktopDriver::fromEnvironment(error);
        ASSERT_TRUE(desktop_) << error;
        server_ = SoundServer::fromEnvironment(error);
        ASSERT_TRUE(server_) << error;
        ASSERT_TRUE(server_->exportClientEnvironment(error)) << error;
        const char* executable = std::getenv("TAVVIK_EXECUTABLE");
        ASSERT_TRUE(executable && *executable) << "TAVVIK_EXECUTABLE must name the program";
        executable_ = executable;
        const char* outputDir = std::getenv("TAVVIK_E2E_OUTPUT");
        ASSERT_TRUE(outputDir && *outputDir)
            << "TAVVIK_E2E_OUTPUT must name a folder for logs and screenshots";
        outputDir_ = outputDir;
        std::filesystem::create_directories(outputDir_);
        const auto format = AudioFormat::standard(44100, 1);
        downbeat_ = samplesOf(*MetronomeAudioEngine::makeClickBuffer(1500, format));
        beat_ = samplesOf(*MetronomeAudioEngine::makeClickBuffer(1000, format));
    }

    std::filesystem::path output(const std::string& name) const { return outputDir_ / name; }

    // Starts the program and waits for its window, which then has the focus.
    void launch(App& app, const std::string& name, const std::string& executable = {})
    {
        app.stdoutPath = output(name + ".stdout");
        app.stderrPath = output(name + ".stderr");
        ASSERT_TRUE(app.process.start({executable.empty() ? executable_ : executable},
                                      {app.stdoutPath, app.stderrPath}))
            << app.process.error();
        const auto window = desktop_->findWindow(app.process.pid(), "Tavvik", windowLimit);
        ASSERT_TRUE(window) << desktop_->error() << "; the program printed: " << app.printed();
        app.window = *window;
        // The program brings its window to the front with the focus itself.
        const auto deadline = std::chrono::steady_clock::now() + windowLimit;
        while (desktop_->activeWindow() != app.window && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(desktop_->activeWindow(), app.window) << "the window did not come up with the focus";
        const auto geometry = desktop_->geometry(app.window);
        ASSERT_TRUE(geometry) << desktop_->error();
        app.geometry = *geometry;
        ASSERT_GT(app.panelTop(), 0) << "no menu bar above the panel";
        ASSERT_TRUE(waitForPaintedPanel(app, name)) << "the panel was not drawn in time";
    }

    // A window is mapped before it is drawn: waits until the panel's beige
    // body shows in its corners.
    bool waitForPaintedPanel(const App& app, const std::string& name)
    {
        const auto deadline = std::chrono::steady_clock::now() + windowLimit;
        do {
            if (looksLikeThePanel(panelShot(app, name + "-first"))) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    static bool looksLikeThePanel(const QImage& panel)
    {
        if (panel.size() != QSize(panelWidth, panelHeight)) {
            return false;
        }
        for (const QPoint corner : {QPoint(2, 2), QPoint(417, 2), QPoint(2, 259), QPoint(417, 259)}) {
            const QColor colour = panel.pixelColor(corner);
            if (colour.red() <= colour.blue() + 10 || colour.red() < 150) {
                return false;
            }
        }
        return true;
    }

    void click(const App& app, PanelPoint point)
    {
        ASSERT_TRUE(desktop_->click(app.window, point.x, app.panelTop() + point.y)) << desktop_->error();
    }

    void key(const std::string& keys, int repeat = 1)
    {
        ASSERT_TRUE(desktop_->key(keys, repeat)) << desktop_->error();
    }

    // Waits for the program to end by itself and expects status 0 and
    // nothing printed.
    void expectCleanExit(App& app)
    {
        const auto status = app.process.waitFor(exitLimit);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status);
        EXPECT_EQ(app.printed(), "");
    }

    // The panel as it is on screen now.
    QImage panelShot(const App& app, const std::string& name)
    {
        const auto path = output(name + ".png");
        EXPECT_TRUE(desktop_->screenshot(path)) << desktop_->error();
        const QImage screen(QString::fromStdString(path.string()));
        EXPECT_FALSE(screen.isNull()) << path;
        return screen.copy(app.geometry.x, app.geometry.y + app.panelTop(), panelWidth, panelHeight);
    }

    // Records from `start` until `stop`, `duration` apart; the onsets of
    // the clicks heard.
    void record(const std::string& name, const std::function<void()>& start,
                std::chrono::milliseconds duration, const std::function<void()>& stop,
                std::vector<float>& samples, std::vector<std::int64_t>& onsets)
    {
        RecorderProcess recorder(output("recording-" + name + ".raw"));
        ASSERT_TRUE(recorder.start(3s)) << recorder.error();
        start();
        std::this_thread::sleep_for(duration);
        stop();
        // What was rendered before the stop still has to pass the server.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(recorder.stop(2s)) << "parec did not end cleanly";
        samples = RecordingAnalysis::readFloat32le(recorder.output());
        onsets = RecordingAnalysis::onsets(samples);
    }

    // Every click `interval` frames after the one before, beats 0, 4, 8, ...
    // accented, silence between. The stop may cut the last click short.
    void expectClicks(const std::vector<float>& samples, const std::vector<std::int64_t>& onsets,
                      std::int64_t interval, std::size_t atLeast, bool accented = true)
    {
        ASSERT_GE(onsets.size(), atLeast) << "too few clicks recorded";
        const auto gaps = RecordingAnalysis::gaps(onsets);
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_EQ(gaps[i], interval) << "between beats " << i << " and " << i + 1;
        }
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            const auto& reference = accented && i % 4 == 0 ? downbeat_ : beat_;
            const auto mismatch = RecordingAnalysis::firstMismatch(samples, onsets[i], reference);
            if (i + 1 < onsets.size()) {
                EXPECT_FALSE(mismatch) << "beat " << i << " differs from sample " << *mismatch;
            } else if (mismatch) {
                // Cut off by the stop: what was heard of it is still the right click.
                EXPECT_GT(*mismatch, 1u) << "the last beat is the wrong click";
            }
        }
        const auto stray = RecordingAnalysis::firstStraySample(samples, onsets, clickFrames);
        EXPECT_FALSE(stray) << "sound outside the clicks at frame " << *stray;
    }

    std::optional<DesktopDriver> desktop_;
    std::optional<SoundServer> server_;
    std::string executable_;
    std::filesystem::path outputDir_;
    std::vector<float> downbeat_;
    std::vector<float> beat_;
};

TEST_F(AppEndToEndTest, TheWindowIsTitledFixedAt420By262AndCentred)
{
    App app;
    launch(app, "window");
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(desktop_->title(app.window).value_or(""), "Tavvik");
    EXPECT_EQ(app.geometry.width, panelWidth);
    // The menu bar and nothing else above the panel.
    EXPECT_GT(app.panelTop(), 10);
    EXPECT_LT(app.panelTop(), 60);

    const auto hints = desktop_->sizeHints(app.window);
    ASSERT_TRUE(hints) << desktop_->error();
    EXPECT_EQ(hints->minimumWidth, app.geometry.width);
    EXPECT_EQ(hints->minimumHeight, app.geometry.height);
    EXPECT_EQ(hints->maximumWidth, hints->minimumWidth);
    EXPECT_EQ(hints->maximumHeight, hints->minimumHeight);

    // The frame, title bar included, sits in the middle of the screen.
    const auto frame = desktop_->frameExtents(app.window);
    const auto screen = desktop_->screen();
    ASSERT_TRUE(frame && screen) << desktop_->error();
    EXPECT_GT(frame->top, 0) << "the window manager gave no title bar";
    const int frameLeft = app.geometry.x - frame->left;
    const int frameTop = app.geometry.y - frame->top;
    const int frameWidth = frame->left + app.geometry.width + frame->right;
    const int frameHeight = frame->top + app.geometry.height + frame->bottom;
    EXPECT_LE(std::abs(2 * frameLeft + frameWidth - screen->width), 1);
    EXPECT_LE(std::abs(2 * frameTop + frameHeight - screen->height), 1);

    // The panel fills the window below the menu bar (launch waited for its
    // beige body in the corners of that area); the bar above is grey.
    const QImage panel = panelShot(app, "window");
    EXPECT_TRUE(looksLikeThePanel(panel));
    const auto shotPath = output("window.png");
    const QImage screenShot(QString::fromStdString(shotPath.string()));
    const QColor bar = screenShot.pixelColor(app.geometry.x + 300, app.geometry.y + app.panelTop() / 2);
    EXPECT_LE(std::abs(bar.red() - bar.blue()), 6) << "the menu bar is not above the panel";

    // A drag on the edge cannot change the size.
    ASSERT_TRUE(desktop_->resize(app.window, 700, 500)) << desktop_->error();
    std::this_thread::sleep_for(300ms);
    const auto after = desktop_->geometry(app.window);
    ASSERT_TRUE(after) << desktop_->error();
    EXPECT_EQ(after->width, app.geometry.width);
    EXPECT_EQ(after->height, app.geometry.height);

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, StartAndTheSpaceBarPlayClicks22050FramesApartWithEveryFourthAccented)
{
    App app;
    launch(app, "start");
    if (HasFatalFailure()) {
        return;
    }
    std::vector<float> samples;
    std::vector<std::int64_t> onsets;
    // Beats at 0.06 s, then every 0.5 s: five of them in 2.3 s.
    record(
        "start-button", [&] { click(app, startStopButton); }, 2300ms, [&] { key("space"); }, samples, onsets);
    expectClicks(samples, onsets, 22050, 4);

    // A new run starts a new bar: its first beat is accented again.
    record(
        "space-bar", [&] { key("space"); }, 2300ms, [&] { click(app, startStopButton); }, samples, onsets);
    expectClicks(samples, onsets, 22050, 4);

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, APresetAndTheArrowKeysSetTheRecordedInterval)
{
    App app;
    launch(app, "tempo");
    if (HasFatalFailure()) {
        return;
    }
    std::vector<float> samples;
    std::vector<std::int64_t> onsets;
    // 60 and three steps up: 63 BPM, 42000 frames a beat.
    click(app, tempo60);
    key("Up", 3);
    record(
        "63bpm", [&] { key("space"); }, 3100ms, [&] { key("space"); }, samples, onsets);
    expectClicks(samples, onsets, 42000, 3);

    // 100 and two steps down: 98 BPM, 27000 frames a beat.
    click(app, tempo100);
    key("Down", 2);
    panelShot(app, "98bpm");
    record(
        "98bpm", [&] { key("space"); }, 2100ms, [&] { key("space"); }, samples, onsets);
    expectClicks(samples, onsets, 27000, 3);

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, TheMenusSwitchTheAccentShowAboutAndHide)
{
    App app;
    launch(app, "menus");
    if (HasFatalFailure()) {
        return;
    }
    const int barY = app.panelTop() / 2;
    const auto chooseFirstItem = [&](int menuX) {
        ASSERT_TRUE(desktop_->click(app.window, menuX, barY)) << desktop_->error();
        std::this_thread::sleep_for(300ms);
        key("Down");
        key("Return");
    };

    // Options > Accent First Beat: every click is the plain one now.
    chooseFirstItem(optionsMenuX);
    std::vector<float> samples;
    std::vector<std::int64_t> onsets;
    record(
        "no-accent", [&] { key("space"); }, 2300ms, [&] { key("space"); }, samples, onsets);
    expectClicks(samples, onsets, 22050, 4, false);

    // Tavvik > About Tavvik: a panel of its own, gone again with Return.
    chooseFirstItem(applicationMenuX);
    std::optional<DesktopDriver::Window> about;
    const auto deadline = std::chrono::steady_clock::now() + windowLimit;
    while (!about && std::chrono::steady_clock::now() < deadline) {
        const auto windows = desktop_->visibleWindows(app.process.pid(), "About Tavvik");
        if (!windows.empty()) {
            about = windows.front();
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(about) << "no About panel";
    const auto aboutGeometry = desktop_->geometry(*about);
    ASSERT_TRUE(aboutGeometry) << desktop_->error();
    panelShot(app, "about");
    EXPECT_GT(aboutGeometry->width, 100);
    // Its OK button is the default: Return dismisses it once it has the keys.
    ASSERT_TRUE(desktop_->activate(*about)) << desktop_->error();
    key("Return");
    const auto gone = std::chrono::steady_clock::now() + exitLimit;
    while (!desktop_->visibleWindows(app.process.pid(), "About Tavvik").empty() &&
           std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(desktop_->visibleWindows(app.process.pid(), "About Tavvik").empty())
        << "the About panel stayed";

    // Ctrl+H minimises the window; the window manager can bring it back.
    ASSERT_TRUE(desktop_->activate(app.window)) << desktop_->error();
    key("ctrl+h");
    bool iconic = false;
    const auto hidden = std::chrono::steady_clock::now() + exitLimit;
    while (!iconic && std::chrono::steady_clock::now() < hidden) {
        iconic = desktop_->property(app.window, "WM_STATE").value_or("").find("Iconic") != std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(iconic) << "Ctrl+H did not minimise the window";
    ASSERT_TRUE(desktop_->activate(app.window)) << desktop_->error();

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, TheCloseButtonEndsTheProgramWhileItPlays)
{
    App app;
    launch(app, "close");
    if (HasFatalFailure()) {
        return;
    }
    click(app, startStopButton);
    std::this_thread::sleep_for(700ms);
    const auto frame = desktop_->frameExtents(app.window);
    ASSERT_TRUE(frame) << desktop_->error();
    // openbox puts the close button last in the title bar, at the right.
    const int closeX = app.geometry.x + app.geometry.width - 10;
    const int closeY = app.geometry.y - frame->top / 2;
    ASSERT_TRUE(desktop_->clickAt(closeX, closeY)) << desktop_->error();
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, WithNoSoundServerTheWindowStillWorksSilently)
{
    // Nothing listens where the program looks, and the runtime folder is
    // the display's own, so Qt has what it needs.
    const std::string missing = "unix:" + (outputDir_ / "no-server").string();
    ::setenv("PULSE_SERVER", missing.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", desktop_->runtimeDirectory().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    App app;
    const auto before = std::chrono::steady_clock::now();
    launch(app, "no-server");
    if (HasFatalFailure()) {
        return;
    }
    const QImage stopped = panelShot(app, "no-server-stopped");
    click(app, startStopButton);
    std::this_thread::sleep_for(500ms);
    const QImage running = panelShot(app, "no-server-running");
    EXPECT_LT(std::chrono::steady_clock::now() - before, windowLimit);
    // The plate turns from green (Start) to red (Stop).
    const QPoint plate(startStopButton.x - 150, startStopButton.y);
    const QColor startColour = stopped.pixelColor(plate);
    const QColor stopColour = running.pixelColor(plate);
    EXPECT_GT(startColour.green(), startColour.red() + 40);
    EXPECT_GT(stopColour.red(), stopColour.green() + 40);

    // Still answers the keyboard, and ends as usual.
    key("ctrl+q");
    expectCleanExit(app);
}

// Sets or clears one environment variable for a scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Answer {
    int status = -1;
    std::string out;
    std::string err;
};

TEST_F(AppEndToEndTest, TheCommandLineIsAnsweredWithoutADisplay)
{
    const ScopedVariable unsetDisplay("DISPLAY", nullptr);
    const ScopedVariable unsetWayland("WAYLAND_DISPLAY", nullptr);
    const ScopedVariable unsetPlatform("QT_QPA_PLATFORM", nullptr);
    const auto ask = [&](const std::string& name, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{executable_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Answer answer;
        ChildProcess child;
        const auto out = output("cli-" + name + ".stdout");
        const auto err = output("cli-" + name + ".stderr");
        EXPECT_TRUE(child.start(argv, {out, err})) << child.error();
        const auto status = child.waitFor(exitLimit);
        EXPECT_TRUE(status) << name << " did not end";
        if (status && WIFEXITED(*status)) {
            answer.status = WEXITSTATUS(*status);
        }
        answer.out = readFile(out);
        answer.err = readFile(err);
        return answer;
    };

    const Answer help = ask("help", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tavvik [options]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Answer version = ask("version", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavvik " TAVVIK_EXPECTED_SHORT_VERSION " (" TAVVIK_EXPECTED_BUILD_NUMBER ")\n");
    EXPECT_EQ(version.err, "");

    const Answer unknown = ask("unknown", {"--tempo", "90"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "tavvik: Unknown option 'tempo'.\nTry 'tavvik --help' for more information.\n");

    // Without a display the program says so, rather than Qt aborting.
    const Answer noDisplay = ask("no-display", {});
    EXPECT_EQ(noDisplay.status, 1);
    EXPECT_EQ(noDisplay.out, "");
    EXPECT_EQ(noDisplay.err, "tavvik: cannot open a window: no display to show it on (DISPLAY is not set)\n");
}

// The read-out's pixels, with the tempo the program starts at.
QImage lcdOf(const QImage& panel)
{
    return panel.copy(lcdLeft, lcdTop, lcdWidth, lcdHeight);
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return a.width() * a.height();
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(AppEndToEndTest, TheInstalledProgramFindsItsFontFromItsPrefix)
{
    const char* prefixVariable = std::getenv("TAVVIK_INSTALL_PREFIX");
    ASSERT_TRUE(prefixVariable && *prefixVariable) << "TAVVIK_INSTALL_PREFIX must name the test installation";
    const std::filesystem::path prefix(prefixVariable);
    const auto installed = prefix / "bin" / "tavvik";
    ASSERT_TRUE(std::filesystem::exists(prefix / "share" / "tavvik" / "DSEG7Classic-Bold.ttf"));

    // The same program with no resources beside it: the substitute face.
    const auto bare = output("bare-prefix");
    std::filesystem::remove_all(bare);
    std::filesystem::create_directories(bare / "bin");
    std::filesystem::copy_file(installed, bare / "bin" / "tavvik");

    const auto readOut = [&](const std::string& name, const std::string& executable) {
        App app;
        launch(app, name, executable);
        if (HasFatalFailure()) {
            return QImage();
        }
        // Past the start-up fades.
        std::this_thread::sleep_for(300ms);
        const QImage lcd = lcdOf(panelShot(app, name));
        key("ctrl+q");
        expectCleanExit(app);
        return lcd;
    };
    const QImage fromPrefix = readOut("installed", installed.string());
    const QImage fromBuild = readOut("build-tree", executable_);
    const QImage withoutFont = readOut("no-font", (bare / "bin" / "tavvik").string());
    ASSERT_FALSE(fromPrefix.isNull() || fromBuild.isNull() || withoutFont.isNull());
    // The build tree's read-out is the seven-segment face the panel tests check.
    EXPECT_EQ(differingPixels(fromPrefix, fromBuild), 0);
    EXPECT_GT(differingPixels(fromPrefix, withoutFont), 500);
}

} // namespace
} // namespace tavvik
