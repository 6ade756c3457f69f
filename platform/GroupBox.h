#pragma once

#include <QWidget>

// A group box: a framed area with its caption in the top border.
class TGroupBox : public QWidget
{
    Q_OBJECT

public:
    explicit TGroupBox(QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString CaptionText;
};
