/*
 * Defines the one handle that leads to the host's ports.
 */
#include "base/HostSerialPort.h"

HostSerialPortsHandle hostSerialPorts;
