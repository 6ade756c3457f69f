#pragma once

#include "platform/FormDesc.h"

#include <QWidget>

// A status bar of text panels along the bottom edge of its form; the last
// panel takes the rest of the width, with the size grip at its right end.
class TStatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    void SetPanels(const std::vector<TStatusPanelDesc>& panels);
    int PanelCount() const;
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);
    QRect PanelRect(int index) const;
};
