#pragma once

#include <QWidget>

class ButtonWidget;
class QVBoxLayout;

// A collapsible box: a title button over a column of content widgets (the
// DMX and PixelPusher device panels). Whether it is expanded is read from
// the visibility of its first content widget.
class SlideBox : public QWidget
{
    Q_OBJECT

public:
    SlideBox(QWidget *parent, QWidget *content, const QString &title, bool expanded);

    void addWidget(QWidget *widget, int index = -1);
    // Replaces the title and repaints it.
    void setTitle(const QString &title);
    bool isExpanded() const;
    void toggle();
    void updateCollapsedState();

    ButtonWidget *titleButton() const { return m_titleButton; }
    QVBoxLayout *contentLayout() const { return m_contentLayout; }

public slots:
    void hovered(bool hovered);

private:
    void setContentVisible(bool visible);

    ButtonWidget *m_titleButton = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
};
