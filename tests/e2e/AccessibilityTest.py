#!/usr/bin/python3
"""The real program as a screen reader meets it.

An accessibility bus (at-spi-bus-launcher) on the private sound server's
session bus, the program on the test display with Qt's AT-SPI bridge on, and
this script as the assistive technology: it reads the window's tree through
pyatspi, listens to the change events a screen reader would announce, and
presses the panel's buttons and the menu items through their AT-SPI actions.
The sink's monitor is recorded, so a Start pressed this way must be heard.
Then the keyboard alone (xdotool): Tab through the panel reading the focus
events, Return on a preset and on Start, the notifications a screen reader
speaks, the slider's value set, and where the focus is told after F10,
Alt+O, Escape and the About panel.

Run by Debian's /usr/bin/python3 (python3-pyatspi is for the system Python).
Environment, from ctest: TAVVIK_SOUNDSERVER_ENV, TAVVIK_DISPLAY_ENV,
TAVVIK_EXECUTABLE, TAVVIK_E2E_OUTPUT (logs) and TAVVIK_EXPECTED_VERSION (the
About panel's "Version X (N)").
"""

import array
import os
import signal
import subprocess
import sys
import time

MONITOR = "tavvik_test.monitor"
RATE = 44100
# A click peaks near 1; the null sink is silent otherwise.
SOUND_LEVEL = 0.05


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def read_env_file(path):
    values = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                values[key] = value
    return values


def required(name):
    value = os.environ.get(name, "")
    if not value:
        print(f"{name} must be set (ctest sets it)", file=sys.stderr)
        sys.exit(2)
    return value


class Services:
    """What this run starts: the accessibility bus, the recorder and the
    program. Everything is stopped by its own pid, bounded, however the run
    ends."""

    def __init__(self, output):
        self.output = output
        self.processes = []
        self.cleanups = []

    def spawn(self, name, argv, env, stdout=None):
        log = open(os.path.join(self.output, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                   stdout=stdout or log, stderr=log,
                                   start_new_session=True)
        self.processes.append((name, process))
        return process

    def stop(self, process, sig=signal.SIGTERM, limit=5.0):
        if process.poll() is not None:
            return process.returncode
        process.send_signal(sig)
        try:
            return process.wait(limit)
        except subprocess.TimeoutExpired:
            process.kill()
            return process.wait(limit)

    def stop_all(self):
        for _, process in reversed(self.processes):
            self.stop(process)
            # Whatever the launcher started (the bus daemon, the registry)
            # runs in its own session, under its pid as the group.
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for cleanup in self.cleanups:
            cleanup()


def wait_for(what, predicate, limit=10.0, pump=None):
    deadline = time.monotonic() + limit
    while True:
        if pump:
            pump()
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


def accessibility_bus_address(env):
    reply = subprocess.run(
        ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
         "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
        env=env, capture_output=True, text=True, timeout=5)
    address = reply.stdout.strip()
    return address if reply.returncode == 0 and address.startswith("unix:") else None


class Recording:
    """The sink's monitor, as 32-bit floats in a file."""

    def __init__(self, path):
        self.path = path

    def frames(self):
        try:
            return os.path.getsize(self.path) // 4
        except FileNotFoundError:
            return 0

    def sounding_frames(self, start):
        samples = array.array("f")
        with open(self.path, "rb") as data:
            data.seek(start * 4)
            raw = data.read()
        samples.frombytes(raw[: len(raw) - len(raw) % 4])
        return [start + i for i, sample in enumerate(samples) if abs(sample) > SOUND_LEVEL]

    def onsets(self, start):
        """The first frame of every sound after `start`; sounds closer than
        0.1 s belong to one click."""
        onsets = []
        for frame in self.sounding_frames(start):
            if not onsets or frame - last > RATE // 10:
                onsets.append(frame)
            last = frame
        return onsets


def main():
    soundserver_env = required("TAVVIK_SOUNDSERVER_ENV")
    display_env = required("TAVVIK_DISPLAY_ENV")
    executable = required("TAVVIK_EXECUTABLE")
    output = required("TAVVIK_E2E_OUTPUT")
    expected_version = required("TAVVIK_EXPECTED_VERSION")
    os.makedirs(output, exist_ok=True)

    env = dict(os.environ)
    display = read_env_file(display_env)
    server = read_env_file(soundserver_env)
    env["DISPLAY"] = display["DISPLAY"]
    for key in ("XDG_RUNTIME_DIR", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"):
        env[key] = server[key]
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)

    services = Services(output)
    # ctest's timeout ends the run with SIGTERM: clean up then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        run(services, env, executable, output, expected_version)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        services.stop_all()
    print("passed")
    return 0


def run(services, env, executable, output, expected_version):
    # The launcher also names the bus in the display's AT_SPI_BUS root
    # property, which is where Qt 6.4 on X11 looks for it; stop_all removes
    # it again, so later programs on this display do not look for a bus
    # that has gone.
    services.spawn("at-spi-bus-launcher",
                   ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env)
    services.cleanups.append(lambda: subprocess.run(["xprop", "-root", "-remove", "AT_SPI_BUS"], env=env,
                                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=5))
    address = wait_for("the accessibility bus", lambda: accessibility_bus_address(env))
    env["AT_SPI_BUS_ADDRESS"] = address
    os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")})

    import pyatspi
    from gi.repository import GLib

    context = GLib.MainContext.default()

    def pump():
        while context.pending():
            context.iteration(False)

    events = []

    def heard(event):
        events.append((event.type, event.source, event.detail1, event.any_data))

    pyatspi.Registry.registerEventListener(
        heard, "object:text-changed", "object:property-change:accessible-name",
        "object:property-change:accessible-value", "object:state-changed:checked",
        "object:state-changed:focused", "object:state-changed:showing")

    recording = Recording(os.path.join(output, "accessibility-monitor.raw"))
    with open(recording.path, "wb") as raw:
        services.spawn("parec", ["parec", "-d", MONITOR, "--format=float32le", f"--rate={RATE}",
                                 "--channels=1", "--raw", "--latency-msec=5"], env, stdout=raw)
    # What the monitor still held from an earlier client comes first; the
    # Start below is heard well after it.
    wait_for("the recorder", lambda: recording.frames() > RATE // 2)

    # Qt 6.4 finds the bus through the display, and finds none when this
    # variable names it.
    program_env = dict(env)
    program_env.pop("AT_SPI_BUS_ADDRESS")
    program_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    program_env["QT_QPA_PLATFORM"] = "xcb"
    stdout_path = os.path.join(output, "accessibility-program.stdout")
    with open(stdout_path, "wb") as stdout:
        program = services.spawn("accessibility-program", [executable], program_env, stdout=stdout)

    def find_application():
        pump()
        for application in pyatspi.Registry.getDesktop(0):
            try:
                if application is not None and application.get_process_id() == program.pid:
                    return application
            except Exception:
                continue
        return None

    application = wait_for("the program on the accessibility bus", find_application)

    def descendants(root):
        for i in range(root.childCount):
            child = root.getChildAtIndex(i)
            if child is None:
                continue
            yield child
            yield from descendants(child)

    def find(root, role, name=None):
        for node in descendants(root):
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        return None

    def states(node):
        return {pyatspi.stateToString(s) for s in node.getState().getStates()}

    def actions(node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def press(node, action_name="Press"):
        names = actions(node)
        check(action_name in names, f"{node.getRoleName()} {node.name!r} has no {action_name} action ({names})")
        node.queryAction().doAction(names.index(action_name))

    def text_of(node):
        text = node.queryText()
        return text.getText(0, -1)

    def heard_since(mark, kind, source):
        return [e for e in events[mark:] if e[0].startswith(kind) and e[1] == source]

    frame = wait_for("the window 'Tavvik'", lambda: find(application, "frame", "Tavvik"), pump=pump)
    panel = wait_for("the panel", lambda: find(frame, "panel"), pump=pump)

    # What a screen reader finds, control by control.
    controls = {}
    presets = ("60", "80", "100", "120", "140", "160")
    for name in ("Decrease tempo", "Increase tempo", "Start") + presets:
        # A preset is a toggle button, which a reader says "pressed" or "not
        # pressed" for; a checked push button it says nothing of.
        role = "toggle button" if name in presets else "push button"
        button = find(panel, role, name)
        check(button is not None, f"no {role} {name!r} in the panel")
        # Press first; Qt adds SetFocus for a control that takes the focus.
        check(actions(button)[:1] == ["Press"], f"{name!r} has the actions {actions(button)}, not Press first")
        check("showing" in states(button) and "sensitive" in states(button), f"{name!r} is not showing and usable")
        controls[name] = button
    # (Qt 6.4's bridge passes "checked" on, but not "checkable".)
    for name in presets:
        check(("checked" in states(controls[name])) == (name == "120"),
              f"preset {name}: checked is {'checked' in states(controls[name])} at 120 BPM")
    read_out = find(panel, "label", "Tempo")
    check(read_out is not None, "no label 'Tempo' in the panel")
    check(text_of(read_out) == "120 BPM", f"the read-out says {text_of(read_out)!r}")
    check(not [n for n in descendants(panel) if n.getRoleName() in ("push button", "toggle button") and not n.name],
          "a button without a name")
    # The keyboard focus rests on a slider of the tempo, which the arrows step.
    slider = find(panel, "slider", "Tempo")
    check(slider is not None, "no slider 'Tempo' in the panel")
    check("focused" in states(slider), "the focus is not on the slider 'Tempo'")
    check("Space" in slider.description, f"the slider's description says {slider.description!r}")

    def extents(node):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)

    # A reader's review finds the slider where the tempo it steps is shown.
    check(extents(slider) == extents(read_out),
          f"the slider lies at {extents(slider)}, the read-out at {extents(read_out)}")

    def focused_objects():
        return [(n.getRoleName(), n.name) for n in descendants(application) if "focused" in states(n)]

    def check_one_focused(expected, when):
        check(focused_objects() == [expected], f"{when}, the focused objects are {focused_objects()}, not {[expected]}")

    check_one_focused(("slider", "Tempo"), "at start")

    def slider_value():
        return slider.queryValue().currentValue

    check(slider_value() == 120, f"the slider stands at {slider_value()}")

    # Each button through its action does what its click does, and says so.
    mark = len(events)
    press(controls["Increase tempo"])
    wait_for("the read-out at 121 BPM", lambda: text_of(read_out) == "121 BPM", pump=pump)
    wait_for("a text-changed event of the read-out",
             lambda: any(e[3] == "121 BPM" for e in heard_since(mark, "object:text-changed:insert", read_out)),
             pump=pump)
    wait_for("preset 120 unchecked", lambda: "checked" not in states(controls["120"]), pump=pump)
    wait_for("a value-changed event of the slider at 121",
             lambda: heard_since(mark, "object:property-change:accessible-value", slider) and slider_value() == 121,
             pump=pump)
    press(controls["Decrease tempo"])
    press(controls["Decrease tempo"])
    wait_for("the read-out at 119 BPM", lambda: text_of(read_out) == "119 BPM", pump=pump)
    press(slider, "Increase")
    wait_for("the read-out at 120 BPM", lambda: text_of(read_out) == "120 BPM", pump=pump)
    check(slider_value() == 120, f"the slider stands at {slider_value()} at 120 BPM")

    mark = len(events)
    press(controls["160"])
    wait_for("the read-out at 160 BPM", lambda: text_of(read_out) == "160 BPM", pump=pump)
    wait_for("a checked event of preset 160",
             lambda: any(e[2] == 1 for e in heard_since(mark, "object:state-changed:checked", controls["160"])),
             pump=pump)
    check("checked" in states(controls["160"]), "preset 160 is not checked at 160 BPM")

    start = controls["Start"]
    mark = len(events)
    before = recording.frames()
    press(start)
    wait_for("the button named 'Stop'", lambda: start.name == "Stop", pump=pump)
    check(heard_since(mark, "object:property-change:accessible-name", start), "no name-changed event for Stop")
    # At 160 BPM a beat comes every 0.375 s: the first clicks of a run. (How
    # exactly they fall is for the recording tests.)
    wait_for("three clicks at the monitor", lambda: len(recording.onsets(before)) >= 3, limit=5.0, pump=pump)
    press(start)
    wait_for("the button named 'Start'", lambda: start.name == "Start", pump=pump)
    # What the server and the recorder still held plays out, however late
    # a busy machine writes it: a metronome that clicks on never falls
    # silent for more than two beats, and once it has, nothing more comes.
    two_beats = 2 * RATE * 60 // 160

    def silent_tail():
        sounding = recording.sounding_frames(before)
        return recording.frames() - (sounding[-1] if sounding else before)

    wait_for("more than two beats of silence after Stop", lambda: silent_tail() > two_beats, pump=pump)
    after_stop = recording.frames()
    wait_for("the recorder to go on", lambda: recording.frames() - after_stop > RATE // 2, pump=pump)
    check(not recording.sounding_frames(after_stop), "the metronome still clicks after Stop")

    def about_panel():
        pump()
        for i in range(application.childCount):
            window = application.getChildAtIndex(i)
            if window is not None and window.name == "About Tavvik" and window.getRoleName() in ("dialog", "alert"):
                return window
        return None

    # The keyboard alone, as a screen reader's user has it: the focus moves
    # through the panel, and every move is a focus event of the control.
    def key(name):
        done = subprocess.run(["xdotool", "key", name], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10)
        check(done.returncode == 0, f"xdotool key {name}: {done.stderr!r}")

    def focused_since(mark):
        """The last object that gained the focus after `mark`."""
        gained = [e[1] for e in events[mark:] if e[0] == "object:state-changed:focused" and e[2] == 1]
        return gained[-1] if gained else None

    def focus_moves_to(keys, node, what):
        mark = len(events)
        for name in keys.split():
            key(name)
        try:
            wait_for(f"the focus on {what} after {keys}", lambda: focused_since(mark) == node, pump=pump)
        except Failure as failure:
            seen = [(e[1].getRoleName(), e[1].name, e[2]) for e in events[mark:]
                    if e[0] == "object:state-changed:focused"]
            raise Failure(f"{failure}; focus events: {seen}")
        check("focused" in states(node), f"{what} has a focus event but not the focused state")

    panel_order = ["Decrease tempo", "Increase tempo", "60", "80", "100", "120", "140", "160", "Start"]
    for name in panel_order + panel_order[:1]:
        focus_moves_to("Tab", controls[name], f"{name!r}")
    check_one_focused(("push button", "Decrease tempo"), "after Tab")
    focus_moves_to("Escape", slider, "the slider")
    focus_moves_to("shift+Tab", controls["Start"], "'Start', backwards")
    focus_moves_to("Escape", slider, "the slider")

    # What the focused control does not tell is told by a notification,
    # which a screen reader speaks as it shows.
    def notices_since(mark):
        return [e[1].name for e in events[mark:]
                if e[0] == "object:state-changed:showing" and e[2] == 1 and e[1].getRoleName() == "notification"]

    # Return presses the focused preset, and the focus stays on it.
    focus_moves_to("Tab Tab Tab Tab", controls["80"], "'80'")
    mark = len(events)
    key("Return")
    wait_for("the read-out at 80 BPM by Return", lambda: text_of(read_out) == "80 BPM", pump=pump)
    wait_for("preset 80 checked", lambda: "checked" in states(controls["80"]), pump=pump)
    check("focused" in states(controls["80"]), "the focus left preset 80 after its press")
    wait_for("a checked event of the focused preset 80",
             lambda: any(e[2] == 1 for e in heard_since(mark, "object:state-changed:checked", controls["80"])),
             pump=pump)
    wait_for("a notice '80 BPM'", lambda: notices_since(mark) == ["80 BPM"], pump=pump)
    # Up and Down mean the tempo wherever the focus is.
    mark = len(events)
    key("Up")
    wait_for("the read-out at 81 BPM by Up on a preset", lambda: text_of(read_out) == "81 BPM", pump=pump)
    wait_for("a notice '81 BPM'", lambda: notices_since(mark) == ["81 BPM"], pump=pump)

    # Start by Return; the start and the stop are told as a notification,
    # wherever the focus is.
    focus_moves_to("Tab Tab Tab Tab Tab", start, "'Start'")
    mark = len(events)
    key("Return")
    wait_for("the button named 'Stop' by Return", lambda: start.name == "Stop", pump=pump)
    wait_for("a notice 'Started'", lambda: notices_since(mark) == ["Started"], pump=pump)
    focus_moves_to("Escape", slider, "the slider")
    mark = len(events)
    key("space")
    wait_for("the button named 'Start' by space", lambda: start.name == "Start", pump=pump)
    wait_for("a notice 'Stopped'", lambda: notices_since(mark) == ["Stopped"], pump=pump)

    # A value set on the slider is the tempo, within its bounds.
    for wanted, tempo in ((200, 200), (500, 300), (10, 30)):
        slider.queryValue().currentValue = wanted
        wait_for(f"the read-out at {tempo} BPM after setting {wanted}",
                 lambda: text_of(read_out) == f"{tempo} BPM", pump=pump)
        check(slider_value() == tempo, f"the slider stands at {slider_value()} after setting {wanted}")

    # After a menu the focus event goes back to where the focus is: the
    # slider, or a control the keyboard chose.
    menu_bar = find(frame, "menu bar")
    about_item = find(menu_bar, "menu item", "About Tavvik")
    focus_moves_to("F10", about_item, "'About Tavvik' by F10")
    focus_moves_to("Escape", slider, "the slider after the menu")
    focus_moves_to("Tab Tab", controls["Increase tempo"], "'Increase tempo'")
    focus_moves_to("F10", about_item, "'About Tavvik' by F10")
    focus_moves_to("Escape", controls["Increase tempo"], "'Increase tempo' after the menu")
    # A check menu item: a reader says "checked" or "not checked" for it.
    accent_item = find(menu_bar, "check menu item", "Accent First Beat")
    check(accent_item is not None, "no check menu item 'Accent First Beat'")
    # A reader takes an object that is not among its parent's children for
    # one that has gone.
    check(accent_item.getIndexInParent() == 0 and accent_item.parent.getRoleName() == "popup menu"
          and accent_item.parent.parent.name == "Options",
          f"'Accent First Beat' is child {accent_item.getIndexInParent()} of {accent_item.parent.getRoleName()}")
    focus_moves_to("alt+o", accent_item, "'Accent First Beat' by Alt+O")
    check("checked" in states(accent_item), "'Accent First Beat' is not checked at start")
    mark = len(events)
    focus_moves_to("Return", controls["Increase tempo"], "'Increase tempo' after the accent was switched")
    wait_for("a notice 'Accent First Beat off'", lambda: notices_since(mark) == ["Accent First Beat off"], pump=pump)
    focus_moves_to("alt+o", accent_item, "'Accent First Beat' by Alt+O")
    check("checked" not in states(accent_item), "'Accent First Beat' is still checked")
    mark = len(events)
    focus_moves_to("Return", controls["Increase tempo"], "'Increase tempo' after the accent was switched")
    wait_for("a notice 'Accent First Beat on'", lambda: notices_since(mark) == ["Accent First Beat on"], pump=pump)
    focus_moves_to("alt+o", accent_item, "'Accent First Beat' by Alt+O")
    focus_moves_to("Escape", controls["Increase tempo"], "'Increase tempo' after the Options menu")
    key("Return")
    wait_for("the read-out at 31 BPM by Return on '+'", lambda: text_of(read_out) == "31 BPM", pump=pump)
    # The About panel, opened and closed by keyboard.
    focus_moves_to("F10", about_item, "'About Tavvik' by F10")
    key("Return")
    about = wait_for("the About panel", about_panel)
    mark = len(events)
    key("Return")
    wait_for("the About panel to close by Return", lambda: about_panel() is None)
    wait_for("the focus back on 'Increase tempo' after About",
             lambda: focused_since(mark) == controls["Increase tempo"], pump=pump)
    check_one_focused(("push button", "Increase tempo"), "after About")
    focus_moves_to("Escape", slider, "the slider")

    # Walking the menu bar: every move is told as the newly highlighted
    # item, and the panel's focus only once the whole bar has closed. A
    # later event of the program fences each case, so that a focus event
    # told after the one awaited is seen too.
    def focus_gained_since(mark):
        return [(e[1].getRoleName(), e[1].name) for e in events[mark:]
                if e[0] == "object:state-changed:focused" and e[2] == 1]

    # keys, the item they highlight; on the way only the bar's titles and
    # the menus' items may be told
    menu_walk = (("F10", about_item), ("Right", accent_item), ("Left", about_item), ("alt+o", accent_item))
    in_menus = {"menu item", "check menu item"}
    start = len(events)
    for keys, item in menu_walk:
        mark = len(events)
        focus_moves_to(keys, item, f"{item.name!r} by {keys}")
        told = focus_gained_since(mark)
        check(told[-1] == (item.getRoleName(), item.name) and {role for role, _ in told} <= in_menus,
              f"after {keys} in the menus the focus events were {told}")
    mark = start
    focus_moves_to("Escape", slider, "the slider after the menus")
    key("Up")
    wait_for("the slider at 32 after the menus",
             lambda: heard_since(mark, "object:property-change:accessible-value", slider) and slider_value() == 32,
             pump=pump)
    told = focus_gained_since(mark)
    last_in_menus = max(i for i, (role, _) in enumerate(told) if role in in_menus)
    check(told[last_in_menus + 1:] and set(told[last_in_menus + 1:]) == {("slider", "Tempo")},
          f"after Escape from the menus the focus events were {told}")
    check_one_focused(("slider", "Tempo"), "after the menus")

    # A slider's usual keys on the slider, told as its value; 30 and 300
    # are the tempo's bounds.
    tempo = 32
    for keys, wanted in (("Prior", 42), ("Next", 32), ("Next", 30), ("End", 300), ("Prior", 300),
                         ("Home", 30), ("Next Prior Prior", 50)):
        mark = len(events)
        for name in keys.split():
            key(name)
        wait_for(f"the read-out at {wanted} BPM after {keys}", lambda: text_of(read_out) == f"{wanted} BPM", pump=pump)
        if wanted != tempo:
            wait_for(f"a value event of the slider at {wanted} after {keys}",
                     lambda: heard_since(mark, "object:property-change:accessible-value", slider)
                     and slider_value() == wanted, pump=pump)
        tempo = wanted
    check("focused" in states(slider), "the slider lost the focus to its keys")

    # Hide and back: the focus is where it was, and told there.
    focus_moves_to("Tab Tab Tab", controls["60"], "'60'")
    def window_state(window):
        shown = subprocess.run(["xprop", "-id", window, "WM_STATE"], env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=10)
        return shown.stdout

    # The program's window that the window manager manages (Qt has others
    # of that name, unmapped).
    found = subprocess.run(["xdotool", "search", "--pid", str(program.pid), "--name", "^Tavvik$"], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    managed = [w for w in found.stdout.split() if "Normal" in window_state(w)]
    check(len(managed) == 1, f"the program's windows named 'Tavvik' in the normal state: {managed}")
    window = managed[0]

    key("ctrl+h")
    wait_for("the window minimised by Ctrl+H", lambda: "Iconic" in window_state(window), pump=pump)
    mark = len(events)
    shown = subprocess.run(["xdotool", "windowactivate", window], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=10)
    check(shown.returncode == 0, f"xdotool windowactivate: {shown.stderr!r}")
    wait_for("the window back", lambda: "Normal" in window_state(window), pump=pump)
    try:
        wait_for("a focus event after the window came back", lambda: focused_since(mark) is not None, pump=pump)
    except Failure as failure:
        raise Failure(f"{failure}: {focused_objects()} {[(e[0], e[1].getRoleName(), e[1].name, e[2]) for e in events[mark:]]}")
    # Up on a preset is told as a notice: the fence.
    key("Up")
    wait_for("a notice '51 BPM'", lambda: notices_since(mark) == ["51 BPM"], pump=pump)
    check(focused_since(mark) == controls["60"],
          f"after the window came back the focus events were {focus_gained_since(mark)}")
    check_one_focused(("toggle button", "60"), "after the window came back")
    focus_moves_to("Escape", slider, "the slider")

    # The menus and the About panel.
    check(menu_bar is not None, "no menu bar")
    application_menu = find(menu_bar, "menu item", "Tavvik")
    options_menu = find(menu_bar, "menu item", "Options")
    check(application_menu is not None and options_menu is not None, "the menu bar lacks Tavvik or Options")
    accent = find(options_menu, "check menu item", "Accent First Beat")
    check(accent is not None and "Press" in actions(accent), "no 'Accent First Beat' item to press")
    quit_item = find(application_menu, "menu item", "Quit Tavvik")
    check(quit_item is not None and "Press" in actions(quit_item), "no 'Quit Tavvik' item to press")
    press(find(application_menu, "menu item", "About Tavvik"))

    about = wait_for("the About panel", about_panel)
    texts = [n.name for n in descendants(about) if n.getRoleName() == "label"]
    check(any(expected_version in t for t in texts), f"the About panel says {texts}, not {expected_version!r}")
    press(find(about, "push button", "OK"))
    wait_for("the About panel to close", lambda: about_panel() is None)

    press(quit_item)
    try:
        status = program.wait(5)
    except subprocess.TimeoutExpired:
        raise Failure("Quit Tavvik did not end the program")
    check(status == 0, f"the program ended with status {status}")
    printed = open(stdout_path, "rb").read() + open(os.path.join(output, "accessibility-program.log"), "rb").read()
    check(not printed, f"the program printed: {printed[:500]!r}")


if __name__ == "__main__":
    sys.exit(main())
