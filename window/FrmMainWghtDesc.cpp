/*
 * Describes the main window as data. Describe returns a TFormDesc with the window's caption,
 * bounds, colours and a flat list of controls, where a control's Parent names another control in
 * the list. ControlsOf looks up by name the controls that the window's logic changes.
 * FrmMainWghtDesc builds the pair once, on its first call, after registering the resource that
 * holds the window's icon.
 */
#include "window/FrmMainWghtDesc.h"

#include "platform/Label.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"

// The description names only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Plain RGB colours. Teal is the window and its title panel, white the background of the value
// panels, and navy and blue their text.
const QColor Teal(0, 128, 128);
const QColor Blue(0, 0, 255);
const QColor Navy(0, 0, 128);
const QColor Red(255, 0, 0);
const QColor Silver(192, 192, 192);
const QColor White(255, 255, 255);
const QColor WindowText(0, 0, 0);
const QColor FaceColour; // invalid: the platform's face colour

// Makes the runs of blanks that space the captions out; for example, Spaces(10) and Spaces(7) sit
// around the "|" between the two headings of WeightHeadPanel. The counts are part of the layout,
// so changing them moves the text.
QString Spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

// Fields not named here keep TFontDesc's defaults. Italic defaults to false, so HeadPanel is the
// only control that passes it.
TFontDesc Font(int pixelHeight, const QColor& color, bool bold, bool italic = false)
{
    return {.PixelHeight = pixelHeight, .Color = color, .Bold = bold, .Italic = italic};
}

// Named so that calls read as Font(16, Navy, Bold) rather than as bare booleans. Hidden goes into
// .Visible, which is why it is false.
constexpr bool Bold = true;
constexpr bool Regular = false;
constexpr bool Italic = true;
constexpr bool Hidden = false;

// An entry without .Kind takes TControlKind's default. ControlsOf fetches WeightWPanel, which
// names no Kind, as a TPanel, so that default must make a panel or the window stops as it is made.
TFormDesc Describe()
{
    using enum TControlKind;
    using enum TBevelCut;
    // Bounds are left, top, width, height, as the status bar shows: it starts at 167 and is 19
    // high, so it ends at the client height of 186, and it is 470 wide like the client. Inside
    // WeightGroupBox, the two value panels at x 5 and 225, each 220 wide, fill the same 440 pixels
    // as the heading above them. The hidden AvarTrmnlLabel lies over both panels at y 53.
    return {
        .Name = "FrmMainWght",
        .Caption = Spaces(17) + "П О Т О Ч Н Ы Е" + Spaces(9) + "В Е С Ы",
        .Bounds = {228, 77, 478, 213},
        .ClientSize = {470, 186},
        .Color = Teal,
        .Font = Font(11, WindowText, Regular),
        .Icon = ":/window/flowscale.png",
        .Controls =
            {
                {.Name = "WeightGroupBox",
                 .Kind = GroupBox,
                 .Bounds = {10, 50, 450, 100},
                 .Caption = "Весы",
                 .Color = Teal,
                 .Font = Font(16, Blue, Bold)},
                {.Name = "AvarTrmnlLabel",
                 .Kind = Label,
                 .Parent = "WeightGroupBox",
                 .Bounds = {5, 53, 440, 30},
                 .Caption = "АВАРИЯ",
                 .Color = White,
                 .Font = Font(16, Red, Bold),
                 .Visible = Hidden},
                {.Name = "WeightWPanel",
                 .Parent = "WeightGroupBox",
                 .Bounds = {5, 52, 220, 30},
                 .Caption = "0.000",
                 .Color = White,
                 .Font = Font(16, Navy, Bold)},
                {.Name = "WeightHeadPanel",
                 .Parent = "WeightGroupBox",
                 .Bounds = {5, 20, 440, 30},
                 .Caption = "И т о г о" + Spaces(10) + "|" + Spaces(7) + "Р а с х о д",
                 .Color = Silver,
                 .Font = Font(16, Navy, Bold),
                 .BevelOuter = bvRaised,
                 .BevelInner = bvRaised,
                 .BevelWidth = 2},
                {.Name = "InfPanel",
                 .Parent = "WeightGroupBox",
                 .Bounds = {5, 117, 440, 30},
                 .Caption = "00000000",
                 .Color = White,
                 .Font = Font(16, Navy, Bold),
                 .Visible = Hidden},
                {.Name = "InfHeadPanel",
                 .Parent = "WeightGroupBox",
                 .Bounds = {5, 85, 440, 30},
                 .Caption = "Вспомогательная" + Spaces(2) + "Информация",
                 .Color = FaceColour,
                 .Font = Font(16, Navy, Bold),
                 .Visible = Hidden,
                 .BevelInner = bvRaised,
                 .BevelWidth = 2},
                {.Name = "WeightOPanel",
                 .Parent = "WeightGroupBox",
                 .Bounds = {225, 52, 220, 30},
                 .Caption = "0.000",
                 .Color = White,
                 .Font = Font(16, Navy, Bold)},
                {.Name = "WghtDriverGroupBox",
                 .Kind = GroupBox,
                 .Bounds = {465, 52, 210, 45},
                 .Caption = "Управление",
                 .Font = Font(15, Blue, Regular),
                 .Visible = Hidden},
                {.Name = "WghtParamDesignedCleanPanel",
                 .Parent = "WghtDriverGroupBox",
                 .Bounds = {5, 15, 200, 25},
                 .Caption = "Обнулить Итого",
                 .Font = Font(12, WindowText, Bold),
                 .BevelInner = bvRaised,
                 .BevelWidth = 2},
                {.Name = "WghtParamGroupBox",
                 .Kind = GroupBox,
                 .Bounds = {467, 95, 210, 120},
                 .Caption = "Параметры",
                 .Font = Font(15, Blue, Regular),
                 .Visible = Hidden},
                {.Name = "WghtParamDesignedMinPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {5, 15, 130, 25},
                 .Caption = "Не чувствит.",
                 .Font = Font(12, WindowText, Bold),
                 .BevelInner = bvRaised,
                 .BevelWidth = 2},
                {.Name = "WghtParamDesignedWPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {5, 40, 130, 25},
                 .Caption = "Порог Итого",
                 .Font = Font(12, WindowText, Bold),
                 .BevelInner = bvRaised,
                 .BevelWidth = 2},
                {.Name = "WghtParamWPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {135, 40, 70, 25},
                 .Caption = "10.00",
                 .Color = White,
                 .Font = Font(12, WindowText, Bold)},
                {.Name = "WghtParamMinPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {135, 15, 70, 25},
                 .Caption = "0",
                 .Color = White,
                 .Font = Font(12, WindowText, Bold)},
                {.Name = "WghtParamDesignedOPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {5, 65, 130, 25},
                 .Caption = "Порог Расхода",
                 .Font = Font(12, WindowText, Bold),
                 .BevelInner = bvRaised,
                 .BevelWidth = 2},
                {.Name = "WghtParamDesignedLimOPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {5, 90, 130, 25},
                 .Caption = "Предел Расхода",
                 .Font = Font(12, WindowText, Bold),
                 .BevelInner = bvRaised,
                 .BevelWidth = 2},
                {.Name = "WghtParamOPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {135, 65, 70, 25},
                 .Caption = "10.00",
                 .Color = White,
                 .Font = Font(12, WindowText, Bold)},
                {.Name = "WghtParamLimOPanel",
                 .Parent = "WghtParamGroupBox",
                 .Bounds = {135, 90, 70, 25},
                 .Caption = "10.00",
                 .Color = White,
                 .Font = Font(12, WindowText, Bold)},
                {.Name = "HeadPanel",
                 .Bounds = {70, 10, 341, 30},
                 .Caption = "Поточные" + Spaces(2) + "В е с ы",
                 .Color = Teal,
                 .Font = Font(32, White, Bold, Italic),
                 .BevelOuter = bvNone},
                // Along the bottom edge across the whole width.
                {.Name = "StatusBar",
                 .Kind = StatusBar,
                 .Bounds = {0, 167, 470, 19},
                 .Panels = {{.Width = 350, .Text = ""},
                            {.Width = 130, .Text = Spaces(3) + "00:00:00"}}},
            },
    };
}

// The controls of the description above that the logic works with. A name
// that the form does not have, or a control of another kind, stops the
// program as the window is made, naming it.
TFrmMainWght::TControls ControlsOf(const TForm& form)
{
    // Each name must match a Name in Describe exactly, so renaming a control there means renaming
    // it here too. The controls not listed are built from the description but are not reachable
    // through TControls.
    return {
        .AvarTrmnlLabel = form.Control<TLabel>("AvarTrmnlLabel"),
        .WeightWPanel = form.Control<TPanel>("WeightWPanel"),
        .WeightHeadPanel = form.Control<TPanel>("WeightHeadPanel"),
        .WeightOPanel = form.Control<TPanel>("WeightOPanel"),
        .InfPanel = form.Control<TPanel>("InfPanel"),
        .StatusBar = form.Control<TStatusBar>("StatusBar"),
    };
}

} // namespace

// The static description is made on the first call and the same object is returned afterwards.
// Q_INIT_RESOURCE runs on each call before that, so ":/window/flowscale.png" can be found when the
// form is built.
const TFrmMainWght::TDesc& FrmMainWghtDesc()
{
    Q_INIT_RESOURCE(window);
    // ControlsOf is passed as a function, not called, because it needs the TForm that is made from
    // the description later.
    static const TFrmMainWght::TDesc desc{Describe(), ControlsOf};
    return desc;
}
