/*
 * Turns a small slider into a switch whose behaviour follows the type set at run time. Slider
 * changes, whether from the mouse, move or release, and type changes all end in publish, which
 * emits only when the position differs from the last one. The widget is disabled until setType
 * gives it a known type.
 */
#include "app/SxControl.h"

#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

SxControl::SxControl(const QString& text, QWidget* parent)
    : QWidget(parent)
    , label_(new QLabel(text, this))
    , slider_(new QSlider(Qt::Horizontal, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(label_);
    slider_->setMaximum(1);
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::TicksAbove);
    slider_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(slider_);
    setFocusPolicy(Qt::NoFocus);
    setEnabled(false);
    lastPublished_ = getPos();
    connect(slider_, &QSlider::valueChanged, this, [this] { publish(); });
}

void SxControl::setType(int type)
{
    if (type == type_)
        return;
    // Stored first, because setMinimum can clamp the value and so publish through getPos, which
    // depends on the type.
    type_ = type;
    switch (type) {
    case cTYPE_SWITCH2:
        slider_->setMinimum(0);
        slider_->removeEventFilter(this);
        setEnabled(true);
        break;
    case cTYPE_SWITCH3:
        slider_->setMinimum(-1);
        slider_->removeEventFilter(this);
        setEnabled(true);
        break;
    case cTYPE_BUTTON:
        slider_->setMinimum(0);
        slider_->setValue(0);
        slider_->installEventFilter(this);
        setEnabled(true);
        break;
    default:
        setEnabled(false);
        break;
    }
    // A new type can change the position without moving the slider: value 0 is 0 on a
    // three-position switch but -4000 on a two-position one.
    publish();
}

int SxControl::getPos() const
{
    const int value = slider_->value();
    // Three positions map -1, 0, 1 to -4000, 0, 4000; the other types map 0 to -4000 and 1 to
    // 4000.
    return type_ == cTYPE_SWITCH3 || value != 0 ? value * 4000 : -4000;
}

void SxControl::move(bool up)
{
    if (!isEnabled())
        return;
    const int value = slider_->value() + (up ? 1 : -1);
    if (value >= slider_->minimum() && value <= slider_->maximum())
        slider_->setValue(value);
}

void SxControl::release()
{
    if (type_ == cTYPE_BUTTON)
        slider_->setValue(0);
}

bool SxControl::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested as well, since an unknown type leaves the filter installed.
    if (watched == slider_ && event->type() == QEvent::MouseButtonRelease && type_ == cTYPE_BUTTON)
        slider_->setValue(0);
    return QWidget::eventFilter(watched, event);
}

void SxControl::publish()
{
    const int position = getPos();
    if (position == lastPublished_)
        return;
    lastPublished_ = position;
    emit positionChanged(position);
}
