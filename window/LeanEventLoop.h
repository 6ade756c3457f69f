#pragma once

// Chooses, before the application object reads them, Qt's own event loop
// instead of glib's, and window updates copied to the X server over its
// socket instead of through shared memory, which costs a round trip to the
// server (two wake-ups) before each repaint. A setting the user has made
// stays.
void UseLeanEventLoop();
