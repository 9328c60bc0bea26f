#pragma once

namespace tavvik {

// The application-wide commands the menus and start-up use, on Qt's
// application object. Main thread only, once the QApplication exists.
class DesktopApplication {
public:
    DesktopApplication() = delete;

    // Brings the program's window to the front and asks for the keyboard.
    static void activate();
    // Minimises every window of the program: the desktop has no hidden
    // state for a whole program, and minimised windows stay in its task list.
    static void hide();
    // Linux has no way for a program to hide the others: does nothing.
    static void hideOtherApplications();
    // Brings back the windows that hide() (or the user) minimised.
    static void unhideAllApplications();
    // Ends the main loop with status 0.
    static void terminate();
    // Whether the platform that Qt started can make a window. Qt's Wayland
    // plugin starts even when the compositor closed the connection before it
    // announced anything, and its first window then uses the compositor it
    // never got; other platforms fail in the QApplication's constructor.
    static bool canMakeWindows();
};

} // namespace tavvik
