#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class SerialComboBox;

// The status-bar widget that shows and chooses the serial port: the port box and a picture
// for the port's state, brought up to date whenever the serial notifier tells of a change.
class SerialMonitor : public QWidget
{
    Q_OBJECT

public:
    explicit SerialMonitor(QWidget* parent = nullptr);

    SerialComboBox* comboBox() const { return box_; }
    // True while the picture for an open port is shown.
    bool showsOpen() const { return showsOpen_; }

public slots:
    void refresh();

private:
    SerialComboBox* box_;
    QLabel* icon_;
    QPixmap open_;
    QPixmap closed_;
    bool showsOpen_ = false;
};
