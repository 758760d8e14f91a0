#include "devices/OXNTelemetry.h"

OXNTelemetry oxntelemetrydb;

int OXNTelemetry::updateBuffer(const unsigned char*, unsigned char, unsigned short)
{
    return 0;
}
