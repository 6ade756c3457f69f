#pragma once

#include "monitor/WghtMain.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

// The main window as the program creates it, with COM1 to COM4 on devices
// that do not exist, so that a tick that comes during a test opens nothing.
class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* port :
             {"FLOWSCALE_COM1", "FLOWSCALE_COM2", "FLOWSCALE_COM3", "FLOWSCALE_COM4"})
            setenv(port, "/nonexistent/flowscale-port", 1);
        Form = std::make_unique<TFrmMainWght>(FrmMainWghtDesc());
    }

    template <class T = QWidget> T* Control(const QString& name) const
    {
        T* control = Form->Find<T>(name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }

    // Shows the window, then gives it the client size and lets it lay itself out.
    void ShowAt(QSize size)
    {
        Form->show();
        QApplication::processEvents();
        Form->resize(size);
        QApplication::processEvents();
    }

    std::unique_ptr<TFrmMainWght> Form;
};
