#pragma once

#include <QWidget>

// The status-bar widget that shows and chooses the serial port.
class SerialMonitor : public QWidget
{
    Q_OBJECT

public:
    explicit SerialMonitor(QWidget* parent = nullptr);
};
