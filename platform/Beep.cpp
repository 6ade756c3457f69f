#include "platform/Beep.h"

#include <QApplication>

void TBeep::MessageBeep() const
{
    QApplication::beep();
}
