#pragma once

#include "monitor/WghtMain.h"
#include "platform/Timer.h"
#include "support/EnvironmentVariable.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A text that the operator sees: the control's name, or the status bar's
// panel as "StatusBar.Panel<index>" (their accessible descriptions).
struct TShownText
{
    QString Control;
    QString Text;
};

// The main window as the program creates it, with COM1 to COM4 on devices
// that do not exist, and its one-second timer stopped: however slowly a
// loaded machine runs a test, no tick changes the window before the test
// has read it.
class WindowFixture : public ::testing::Test
{
protected:
    // What the window shows before its first tick: these controls with their
    // texts, and no other control.
    static const std::vector<TShownText>& ShownAtStart()
    {
        static const std::vector<TShownText> shown{
            {"HeadPanel", QStringLiteral("Поточные  В е с ы")},
            {"WeightGroupBox", QStringLiteral("Весы")},
            {"WeightHeadPanel", QStringLiteral("И т о г о") + QString(10, ' ') + '|' +
                                    QString(7, ' ') + QStringLiteral("Р а с х о д")},
            {"WeightWPanel", QStringLiteral("0.000")},
            {"WeightOPanel", QStringLiteral("0.000")},
            {"StatusBar.Panel0", QString()},
            {"StatusBar.Panel1", QStringLiteral("   00:00:00")},
        };
        return shown;
    }
    static bool ShownAtStart(const QString& control)
    {
        const auto& shown = ShownAtStart();
        return std::any_of(shown.begin(), shown.end(), [&](const TShownText& s) {
            return s.Control == control || s.Control.startsWith(control + '.');
        });
    }
    // The controls of the window's description, by name.
    static std::vector<QString> ControlNames()
    {
        std::vector<QString> names;
        for (const TControlDesc& control : FrmMainWghtDesc().Form.Controls)
            names.push_back(control.Name);
        return names;
    }

    void SetUp() override
    {
        Form = std::make_unique<TFrmMainWght>(FrmMainWghtDesc());
        Form->Control<TTimer>(QStringLiteral("Timer")).SetEnabled(false);
    }

    template <class T = QWidget> T* Control(const QString& name) const
    {
        return &Form->Control<T>(name);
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
