// Saves a picture of the main window as it opens, at its designed size,
// before the first tick: flowscale-screenshot FILE.png
#include "window/WindowPicture.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: flowscale-screenshot FILE.png\n", stderr);
        return EXIT_FAILURE;
    }
    if (!WindowPicture().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "flowscale-screenshot: cannot write %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
