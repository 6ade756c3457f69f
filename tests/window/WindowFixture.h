#pragma once

#include "monitor/WghtMain.h"
#include "support/EnvironmentVariable.h"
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
    void SetUp() override { Form = std::make_unique<TFrmMainWght>(FrmMainWghtDesc()); }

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

    static constexpr const char* NoPort = "/nonexistent/flowscale-port";
    TEnvironmentVariable Com1{"FLOWSCALE_COM1", NoPort};
    TEnvironmentVariable Com2{"FLOWSCALE_COM2", NoPort};
    TEnvironmentVariable Com3{"FLOWSCALE_COM3", NoPort};
    TEnvironmentVariable Com4{"FLOWSCALE_COM4", NoPort};
    std::unique_ptr<TFrmMainWght> Form;
};
