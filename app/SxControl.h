#pragma once

#include <QWidget>

#include <atomic>

class QLabel;
class QSlider;

// One desktop switch Sa ... Sj: a label over a small slider that acts as the two-position,
// three-position or button switch that the firmware's settings give its slot.
class SxControl : public QWidget
{
    Q_OBJECT

public:
    SxControl(const QString& text, QWidget* parent = nullptr);

    // The firmware's control types this widget follows (ControlType values).
    static constexpr int cTYPE_NONE = 0;
    static constexpr int cTYPE_SWITCH2 = 3;
    static constexpr int cTYPE_SWITCH3 = 4;
    static constexpr int cTYPE_BUTTON = 5;

    void setType(int type);
    int type() const { return type_; }
    // −4000, 0 or 4000 as the firmware reads the switch. GUI thread.
    int getPos() const;
    void move(bool up);
    void release();

    QSlider* slider() const { return slider_; }

signals:
    // The position as getPos() gives it, after every change of value or type.
    void positionChanged(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void publish();

    QLabel* label_;
    QSlider* slider_;
    int type_ = cTYPE_NONE;
    int lastPublished_ = 0;
};
