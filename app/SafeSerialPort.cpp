/*
 * Both overrides note the open state before calling QSerialPort; closing a port that was not open
 * emits nothing.
 */
#include "app/SafeSerialPort.h"

bool SafeSerialPort::open(OpenMode mode)
{
    const bool wasOpen = isOpen();
    const bool opened = QSerialPort::open(mode);
    if (opened != wasOpen)
        emit openStatusChanged(opened);
    return opened;
}

void SafeSerialPort::close()
{
    const bool wasOpen = isOpen();
    QSerialPort::close();
    if (wasOpen)
        emit openStatusChanged(false);
}
