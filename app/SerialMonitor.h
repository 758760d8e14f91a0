#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QTimer;
class SerialComboBox;

// The status-bar widget that shows and chooses the serial port: the port box and a picture
// for the port's state, brought up to date every 100 ms.
class SerialMonitor : public QWidget
{
    Q_OBJECT

public:
    static constexpr int cUPDATE_MS = 100;

    explicit SerialMonitor(QWidget* parent = nullptr);

    SerialComboBox* comboBox() const { return box_; }
    // True while the picture for an open port is shown.
    bool showsOpen() const { return showsOpen_; }

public slots:
    void refresh();

private:
    SerialComboBox* box_;
    QLabel* icon_;
    QTimer* timer_;
    QPixmap open_;
    QPixmap closed_;
    bool showsOpen_ = false;
};
