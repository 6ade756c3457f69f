#pragma once

#include "platform/FormDesc.h"

#include <QMainWindow>

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// A top-level window built from a TFormDesc. A derived form calls
// LoadResource from its constructor, looks up the controls it keeps, then
// calls DoCreate, which raises OnCreate.
class TForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr);

    // The control or component of the description with this name, or null.
    template <class T> T* Find(const QString& name) const
    {
        return findChild<T*>(name);
    }

signals:
    void OnCreate(QObject* Sender);
    void OnClose(QObject* Sender, TCloseAction& Action);

protected:
    // Creates every control and component, sets their properties and binds
    // every event of the description to the slot of this form with the
    // handler's name.
    void LoadResource(const TFormDesc& desc);
    void DoCreate();
    void closeEvent(QCloseEvent* event) override;
};
