#pragma once

#include "platform/CaptionLayout.h"

#include <QWidget>

// A label of fixed size that paints its background and centres its caption.
class TLabel : public QWidget
{
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TCaptionLayout CaptionText;
};
