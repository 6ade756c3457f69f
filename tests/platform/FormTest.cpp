/*
 * Checks that a form loaded from a TFormDesc builds each described control with its place, look
 * and parent, raises OnCreate once loaded, forwards a control's click, and keeps a status bar on
 * its bottom edge. It also checks that a bad parent or control name throws std::runtime_error
 * naming the culprit, and that the form closes or stays open as its close handler decides.
 * TTestForm logs each handler call in Calls so tests can check their order, and SmallForm gives
 * every test one description.
 */
#include "platform/Form.h"

#include "platform/GroupBox.h"
#include "platform/Label.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QScrollArea>
#include <QTimer>
#include <gmock/gmock.h>
#include <optional>
#include <stdexcept>
#include <string>

// The descriptions name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// A form with handlers of the usual shapes, loaded from the description it
// is given and connected as a derived form connects them.
class TTestForm : public TForm
{
    Q_OBJECT

public:
    // Order matters: the click connection looks up a panel that LoadResource creates, and OnCreate
    // must be connected before DoCreate for FormCreate to be logged first.
    explicit TTestForm(const TFormDesc& desc)
    {
        LoadResource(desc);
        connect(this, &TForm::OnCreate, this, &TTestForm::FormCreate);
        connect(this, &TForm::OnClose, this, &TTestForm::FormClose);
        connect(&Control<TPanel>(QStringLiteral("Inner")), &TPanel::OnClick, this,
                &TTestForm::PanelClick);
        DoCreate();
    }

    // Each handler appends one entry in call order, with the sender's object name where the
    // handler uses one.
    std::vector<QString> Calls;
    TCloseAction CloseAction = TCloseAction::caFree; // what FormClose sets
    std::optional<TCloseAction> ActionOnClose;       // what FormClose was given

public slots:
    void FormCreate(QObject* Sender) { Calls.push_back("FormCreate " + Sender->objectName()); }
    // Records the action the form passed in before replacing it with CloseAction, so one call both
    // reveals the form's default and decides the outcome.
    void FormClose(QObject*, TCloseAction& Action)
    {
        Calls.push_back("FormClose");
        ActionOnClose = Action;
        Action = CloseAction;
    }
    void PanelClick(QObject* Sender) { Calls.push_back("PanelClick " + Sender->objectName()); }
};

// Bounds are 308 by 227 but ClientSize is 300 by 200: the form is expected at the left and top of
// Bounds, 100 and 50, with the client size. Box has no Color, so it takes the button face colour;
// Bar's top, 181, is 200 minus its height of 19.
TFormDesc SmallForm()
{
    return {
        .Name = "TestForm",
        .Caption = "  Test  form",
        .Bounds = {100, 50, 308, 227},
        .ClientSize = {300, 200},
        .Color = QColor(0, 128, 128),
        .Controls =
            {
                {.Name = "Box",
                 .Kind = TControlKind::GroupBox,
                 .Bounds = {10, 20, 200, 100},
                 .Caption = "Box",
                 .Font = {.PixelHeight = 15, .Color = Qt::blue}},
                {.Name = "Inner",
                 .Parent = "Box",
                 .Bounds = {5, 15, 100, 25},
                 .Caption = "inner",
                 .Color = Qt::white,
                 .Font = {.PixelHeight = 12, .Color = Qt::red, .Bold = true, .Italic = true},
                 .BevelOuter = TBevelCut::bvNone,
                 .BevelInner = TBevelCut::bvLowered,
                 .BevelWidth = 3},
                {.Name = "Alarm",
                 .Kind = TControlKind::Label,
                 .Parent = "Box",
                 .Bounds = {5, 45, 100, 25},
                 .Caption = "alarm",
                 .Visible = false},
                {.Name = "Bar",
                 .Kind = TControlKind::StatusBar,
                 .Bounds = {0, 181, 300, 19},
                 .Panels = {{.Width = 100, .Text = "a"}, {.Width = 50, .Text = "b"}}},
            },
    };
}

TEST(FormLoad, CreatesEveryControlWithItsPlaceLookAndParent)
{
    const TTestForm form(SmallForm());
    EXPECT_EQ(form.objectName(), QStringLiteral("TestForm"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("  Test  form"));
    EXPECT_EQ(form.size(), QSize(300, 200));
    EXPECT_EQ(form.pos(), QPoint(100, 50));

    auto* inner = &form.Control<TPanel>(QStringLiteral("Inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parentWidget(), &form.Control<TGroupBox>(QStringLiteral("Box")));
    EXPECT_EQ(inner->geometry(), QRect(5, 15, 100, 25));
    EXPECT_EQ(inner->Caption(), QStringLiteral("inner"));
    EXPECT_EQ(inner->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(inner->palette().color(QPalette::WindowText), QColor(Qt::red));
    // The description gives no family, so this is the family the load is expected to supply by
    // itself.
    EXPECT_EQ(inner->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(inner->font().pixelSize(), 12);
    EXPECT_TRUE(inner->font().bold());
    EXPECT_TRUE(inner->font().italic());
    EXPECT_EQ(inner->BevelOuter(), TBevelCut::bvNone);
    EXPECT_EQ(inner->BevelInner(), TBevelCut::bvLowered);
    EXPECT_EQ(inner->BevelWidth(), 3);
    EXPECT_EQ(inner->accessibleDescription(), QStringLiteral("Inner"));

    auto* box = &form.Control<TGroupBox>(QStringLiteral("Box"));
    EXPECT_EQ(box->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button)); // no colour: face colour
    EXPECT_TRUE(form.Control<TLabel>(QStringLiteral("Alarm")).isHidden());
    EXPECT_EQ(form.Control<TStatusBar>(QStringLiteral("Bar")).PanelText(1), QStringLiteral("b"));
}

TEST(FormLoad, RaisesOnCreateOnceLoadedAndItsControlsRaiseTheirEvents)
{
    TTestForm form(SmallForm());
    auto* inner = &form.Control<TPanel>(QStringLiteral("Inner"));
    // Emitting the signal directly skips the mouse; the connection made in the constructor turns
    // it into the PanelClick entry.
    emit inner->OnClick(inner);
    EXPECT_EQ(form.Calls, (std::vector<QString>{"FormCreate TestForm", "PanelClick Inner"}));
}

TEST(FormLoad, KeepsTheStatusBarAlongTheBottomEdge)
{
    TTestForm form(SmallForm());
    auto* bar = &form.Control<TStatusBar>(QStringLiteral("Bar"));
    // The form is shown and events are processed first, so its layout is in force before the first
    // resize is measured.
    form.show();
    QApplication::processEvents();
    for (QSize size : {QSize(300, 200), QSize(640, 480), QSize(150, 90)}) {
        form.resize(size);
        QApplication::processEvents();
        SCOPED_TRACE(size.width());
        // Mapping the bar's origin into form coordinates measures it against the form, whatever
        // widgets lie between. At 640 by 480 the bar is expected at (0, 461), 640 wide and 19
        // high.
        const QRect place(bar->mapTo(&form, QPoint(0, 0)), bar->size());
        EXPECT_EQ(place, QRect(0, size.height() - 19, size.width(), 19));
    }
}

// A description that names a parent it does not hold is a bug of the program.
TEST(FormLoad, UnknownParentIsReportedLoudly)
{
    TFormDesc desc = SmallForm();
    // Controls[1] is Inner, whose real parent Box exists; pointing it at another name makes the
    // load fail.
    desc.Controls[1].Parent = "Nowhere";
    // Braces make this the construction of a temporary inside the macro, not something the parser
    // could read as a declaration of desc.
    EXPECT_THROW(TTestForm{desc}, std::runtime_error);
}

// A control asked for by a name that the form does not have, or by another
// type than its own, is a bug of the program: reported with the name.
TEST(FormLoad, ControlMissingOrOfAnotherTypeIsReportedByName)
{
    const TTestForm form(SmallForm());
    // Turns a call into its exception message, or into "nothing" when it returns, so the whole
    // text is compared: the form's name, the asked type and the asked name.
    const auto reported = [](auto ask) -> std::string {
        try {
            ask();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "nothing";
    };
    EXPECT_EQ(reported([&] { form.Control<TPanel>(QStringLiteral("Iner")); }),
              "resource of TestForm: no TPanel named Iner");
    // Inner exists but is a TPanel, so asking for a TLabel fails the same way a misspelt name
    // does.
    EXPECT_EQ(reported([&] { form.Control<TLabel>(QStringLiteral("Inner")); }),
              "resource of TestForm: no TLabel named Inner");
}

// Shows the form and closes it from the event loop; the loop's exit code, or
// -1 when the close did not end it.
int RunUntilClosed(TTestForm& form)
{
    form.show();
    // A zero-delay single shot runs only once the loop in RunApplication is going, so the close
    // happens inside that loop; with the form as context, the call is dropped if the form goes
    // first.
    QTimer::singleShot(0, &form, [&form] { form.close(); });
    return RunApplication(std::chrono::milliseconds(2000));
}

TEST(FormClose, ActionFreeClosesTheMainWindowAndEndsTheLoop)
{
    TTestForm form(SmallForm());
    form.CloseAction = TCloseAction::caFree;
    // An exit code of 0 rather than -1 shows that the close ended the loop within the two seconds.
    EXPECT_EQ(RunUntilClosed(form), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Calls.back(), QStringLiteral("FormClose"));
}

TEST(FormClose, ActionNoneKeepsTheWindowOpen)
{
    TTestForm form(SmallForm());
    form.CloseAction = TCloseAction::caNone;
    form.show();
    // close() returns false when the close was refused, and the handler is still expected to have
    // run.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Calls.back(), QStringLiteral("FormClose"));
}

TEST(FormClose, HandlerSeesFreeAsTheDefaultAction)
{
    TTestForm form(SmallForm());
    form.show();
    form.close();
    EXPECT_EQ(form.ActionOnClose, TCloseAction::caFree);
}

} // namespace

#include "FormTest.moc"
