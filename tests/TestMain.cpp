#include <QApplication>
#include <gmock/gmock.h>

// Every test program runs under one QApplication, as the monitor does.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
