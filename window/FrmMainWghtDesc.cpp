#include "window/FrmMainWghtDesc.h"

const TFormDesc& FrmMainWghtDesc()
{
    static const TFormDesc desc{};
    return desc;
}
