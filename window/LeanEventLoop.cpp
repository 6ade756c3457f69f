/*
 * Sets two Qt environment variables, keeping any values already set.
 */
#include "window/LeanEventLoop.h"

#include <cstdlib>

void UseLeanEventLoop()
{
    // Must run before the application object is created, since Qt reads these then.
    setenv("QT_NO_GLIB", "1", 0);
    setenv("QT_XCB_NO_MITSHM", "1", 0);
}
