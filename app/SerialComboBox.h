#pragma once

#include <QComboBox>

// The list of serial ports: "None" first, then the ports the system has; the user's choice
// goes to the serial settings. The list is read again whenever it is opened.
class SerialComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit SerialComboBox(QWidget* parent = nullptr);

    void fillPortsInfo();
    void showPopup() override;

public slots:
    void setSerialPort();
};
