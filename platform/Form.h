#pragma once

#include "platform/FormDesc.h"

#include <QMainWindow>

class QScrollArea;
class QVBoxLayout;

// What closing the form does: nothing, or close it; closing the main window
// ends the program.
enum class TCloseAction { caNone, caFree };

// A top-level window built from a TFormDesc. A derived form calls
// LoadResource from its constructor, takes the controls it keeps, creates
// its components and connects its handlers, then calls DoCreate, which
// raises OnCreate.
//
// The status bar runs along the bottom edge across the whole width; the other
// controls keep their places on a client area that scrolls in the direction
// in which the visible controls no longer fit.
class TForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr);

    // The control or component of the form with this name and type. A form
    // that has none is a bug of the program: throws std::runtime_error naming
    // the form, the type and the name.
    template <class T> T& Control(const QString& name) const
    {
        if (T* control = findChild<T*>(name))
            return *control;
        ResourceError(QStringLiteral("no %1 named %2").arg(T::staticMetaObject.className(), name));
    }

signals:
    void OnCreate(QObject* Sender);
    void OnClose(QObject* Sender, TCloseAction& Action);

protected:
    // Creates every control of the description with its place and look. A
    // description that names an unknown parent is a bug of the program: it
    // throws std::runtime_error.
    void LoadResource(const TFormDesc& desc);
    void DoCreate();
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControl(const TControlDesc& control, QWidget* parent);
    QWidget* ParentOf(const TControlDesc& control) const;
    [[noreturn]] void ResourceError(const QString& what) const;
    void UpdateScrollRange();
    void FitFrame();

    QVBoxLayout* ClientLayout;
    QScrollArea* Scroller;
    QWidget* ClientArea; // the parent of the controls placed on the form
    QSize OuterSize;     // designed size including the window manager's frame
    QSize ClientSize;    // designed size within it
    bool Shown = false;
};
