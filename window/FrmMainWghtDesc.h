#pragma once

#include "monitor/WghtMain.h"

// The description of the main window: every control with its place, size,
// text, colours and font, and the controls that its logic works with. The
// window creates its two components and connects its handlers itself
// (TFrmMainWght).
const TFrmMainWght::TDesc& FrmMainWghtDesc();
