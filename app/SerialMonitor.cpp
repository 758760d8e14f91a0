#include "app/SerialMonitor.h"

// Stand-in: an empty widget until the serial port settings are built.
SerialMonitor::SerialMonitor(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("SerialMonitor");
    setFocusPolicy(Qt::NoFocus);
}
