#include <QApplication>
#include <gmock/gmock.h>

// Every test program runs under one QApplication, as the monitor does.
int main(int argc, char** argv)
{
    // Tests never need a display; they render offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nor a sound server: the window's alarms beep with the display's bell,
    // which offscreen is silent, rather than through the user's speakers.
    qputenv("CANBERRA_DRIVER", "pulse");
    qputenv("PULSE_SERVER", "unix:/nonexistent/flowscale-tests");
    // The window's fonts, DejaVu Sans in three faces, and no other (window/fonts.conf).
    qputenv("FONTCONFIG_FILE", FLOWSCALE_FONTS_CONF);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
