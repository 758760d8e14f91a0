#pragma once

// The servo-telemetry decoder. Stand-in until it lands: packets are taken and nothing is decoded.
class OXNTelemetry
{
public:
    // Result code of one step's packet (length 0 when none came): 0 done.
    int updateBuffer(const unsigned char* data, unsigned char length, unsigned short dt);
};

extern OXNTelemetry oxntelemetrydb;
