// Telemetry logs: the header pass, then series passes of the first sensors over two windows.
#include "devices/TelemetryParser.h"
#include "tests/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzFile(data, size, "log");
    if (!path)
        return 0;
    TelemetryParser parser;
    Vector<Telemetry> sensors(100);
    parser.getSensors(path, &sensors);
    Vector<AlarmCoord> events(20);
    Coord points[128];
    // The second window starts inside the first and is ten times as wide (600000 against 60000),
    // so each sensor is read at two spans.
    const unsigned int windows[2][2] = {{0, 60000}, {5000, 605000}};
    for (unsigned int i = 0; i < sensors.count() && i < 3; ++i) {
        for (const auto& window : windows) {
            Buffer128 buffer = {};
            int count = 128;
            // count goes in as the capacity of points and comes back as the number filled, so it
            // is set again before every call; a result outside 0 to 128 stops the run.
            parser.getCoordinates(path, points, &count, window[0], window[1], &sensors[i], &buffer, events);
            if (count < 0 || count > 128)
                __builtin_trap();
        }
    }
    return 0;
}
