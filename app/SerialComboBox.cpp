/*
 * Lists the system's serial ports and passes the user's choice to the shared serial settings. The
 * first row carries no data and stands for no port; the others carry the port name as data, which
 * setSerialPort reads back. Without shared settings the list stops at the first row and a choice
 * is dropped.
 */
#include "app/SerialComboBox.h"

#include "app/DeviceSimulate.h"
#include "app/SerialParameters.h"

#include <QFontMetrics>
#include <QSerialPortInfo>
#include <QStyle>
#include <QStyleOptionComboBox>

SerialComboBox::SerialComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // activated fires for the user's choice only, so the index changes made while refilling never
    // write to the settings.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &SerialComboBox::setSerialPort);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const int arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).width();
    setMinimumWidth(fontMetrics().horizontalAdvance("ttyUSB99_") + arrow + 2);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fillPortsInfo();
}

void SerialComboBox::fillPortsInfo()
{
    clear();
    addItem(tr("None"));
    const std::shared_ptr<SerialParameters> settings = DeviceSimulate::sharedSettings();
    if (!settings)
        return;
    const QString configured = settings->portName();
    // A configured port that the system does not list leaves the first row selected; the setting
    // itself stays.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        addItem(info.portName(), info.portName());
        if (info.portName() == configured)
            setCurrentIndex(count() - 1);
    }
}

void SerialComboBox::showPopup()
{
    fillPortsInfo();
    QComboBox::showPopup();
}

void SerialComboBox::setSerialPort()
{
    const std::shared_ptr<SerialParameters> settings = DeviceSimulate::sharedSettings();
    if (!settings)
        return;
    const QString name = currentData().toString();
    const QString configured = settings->portName();
    // Setting the name writes the store and notifies the widgets, so an unchanged choice is
    // skipped.
    if (name.isEmpty()) {
        if (!configured.isEmpty())
            settings->setPortName(QString());
    } else if (name != configured) {
        settings->setPortName(name);
    }
}
