// The least a Qt Widgets program does to show a window of Tavvik's size: its
// launch-to-map time is the floor under Tavvik's own start-up. With --text it
// also lays out one label, which makes Qt load the system's fonts first.

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.setFixedSize(420, 262);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* label = new QLabel(QStringLiteral("120 BPM"), &window);
        label->move(20, 20);
    }
    window.show();
    return application.exec();
}
