#pragma once

#include <QImage>
#include <QWidget>

class Display;
class QPaintEvent;

// The window's view of the transmitter's screen: shows the frame the firmware last published on
// its Display, which it owns (the firmware draws an image; only this widget paints it).
class DisplayView : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayView(QWidget* parent = nullptr);

    // The screen the firmware draws on (owned by this view).
    Display* display() const { return display_; }
    // Paint events handled so far (GUI thread).
    unsigned paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Display* display_;
    // The published frame as last painted, kept so that a paint allocates nothing.
    QImage frame_;
    unsigned paintCount_ = 0;
};
