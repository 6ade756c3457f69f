#pragma once

#include "platform/FormDesc.h"

#include <QWidget>
#include <vector>

class TSizeGrip;
class TStatusPanel;

// A status bar of text panels along the bottom edge of its form; the last
// panel takes the rest of the width, with the size grip at its right end.
// Each panel is an accessible object of its own, described "<bar>.Panel<n>".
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
    void Describe();

    std::vector<TStatusPanel*> Panels; // children of the bar
    std::vector<int> Widths;
    TSizeGrip* Grip;
};
