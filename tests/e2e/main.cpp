#include <QCoreApplication>
#include <gtest/gtest.h>

// The metronome's timers and tasks run on Qt's event loop, as in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
