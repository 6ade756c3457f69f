#pragma once

#include "platform/FormDesc.h"

// The description of the main window: every control with its place, size,
// text, colours and font. The window creates its two components and connects
// its handlers itself (TFrmMainWght).
const TFormDesc& FrmMainWghtDesc();
