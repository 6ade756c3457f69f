#include "platform/Beep.h"

#include <QApplication>

void TBeep::MessageBeep() const
{
    if (Gate.Admit(std::chrono::steady_clock::now()) && !Sound.Play())
        QApplication::beep();
}
