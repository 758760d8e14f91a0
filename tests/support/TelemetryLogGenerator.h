#pragma once

#include <cstdio>
#include <string>

// A telemetry log as the log writer lays it out: a model-name comment, description rows, then
// every 200 ms two rows of four values for each device. Device d (1 … devices) has the id
// 0x10000 * d + 7 and parameters 1 … 8; parameter p of device d at step s holds
// (s * p + d) % 1000 with one decimal. Rows follow until the text reaches the given size.
inline std::string generateTelemetryLog(size_t bytes, int devices = 6, unsigned int stepMs = 200)
{
    std::string log = "# Generated\n";
    char row[160];
    auto header = [&](unsigned int time, unsigned int id) {
        std::snprintf(row, sizeof row, "%09u;%05u%05u;", time, id & 0xFFFF, id >> 16);
        log += row;
    };
    for (int d = 1; d <= devices; ++d) {
        const unsigned int id = 0x10000u * static_cast<unsigned int>(d) + 7;
        header(0, id);
        std::snprintf(row, sizeof row, "0;Device %d; \n", d);
        log += row;
        for (int p = 1; p <= 8; ++p) {
            header(0, id);
            std::snprintf(row, sizeof row, "%d;Value %d;m\n", p, p);
            log += row;
        }
    }
    log.reserve(bytes + 256);
    for (unsigned int step = 1; log.size() < bytes; ++step) {
        for (int d = 1; d <= devices; ++d) {
            const unsigned int id = 0x10000u * static_cast<unsigned int>(d) + 7;
            for (int half = 0; half < 2; ++half) {
                header(step * stepMs, id);
                for (int k = 1; k <= 4; ++k) {
                    const int p = half * 4 + k;
                    std::snprintf(row, sizeof row, "%d;1;1;%u%s", p, (step * p + d) % 1000, k < 4 ? ";" : "\n");
                    log += row;
                }
            }
        }
    }
    return log;
}

inline unsigned int generatedDeviceId(int device)
{
    return 0x10000u * static_cast<unsigned int>(device) + 7;
}
