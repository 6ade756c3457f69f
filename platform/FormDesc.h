#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

// The declarative description of a form, loaded when the form is created:
// its controls with their places, texts, colours and fonts. The form creates
// its components and connects its handlers itself.

enum class TBevelCut { bvNone, bvLowered, bvRaised };

struct TFontDesc
{
    QString Name = QStringLiteral("MS Sans Serif");
    int PixelHeight = 11;
    QColor Color = Qt::black; // window-text colour
    bool Bold = false;
    bool Italic = false;
};

enum class TControlKind { GroupBox, Label, Panel, StatusBar };

struct TStatusPanelDesc
{
    int Width = 50;
    QString Text;
};

struct TControlDesc
{
    QString Name;
    TControlKind Kind = TControlKind::Panel;
    QString Parent; // empty: the form itself
    QRect Bounds;   // left, top, width, height in the parent's client area
    QString Caption;
    QColor Color;   // invalid: the platform's face colour
    TFontDesc Font; // ignored by the status bar, which uses the system's font
    bool Visible = true;
    // Panels only: the platform's default look is outer raised, no inner, width 1.
    TBevelCut BevelOuter = TBevelCut::bvRaised;
    TBevelCut BevelInner = TBevelCut::bvNone;
    int BevelWidth = 1;
    std::vector<TStatusPanelDesc> Panels; // status bar only
};

struct TFormDesc
{
    QString Name;
    QString Caption;
    QRect Bounds; // outer place and size
    QSize ClientSize;
    QColor Color;
    TFontDesc Font;
    QString Icon; // resource path of the icon
    std::vector<TControlDesc> Controls;
};
