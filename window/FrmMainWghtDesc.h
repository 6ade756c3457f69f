#pragma once

#include "platform/FormDesc.h"

// The description of the main window: every control and component with its
// place, size, text, colours and font, and the bindings of events to handlers.
const TFormDesc& FrmMainWghtDesc();
