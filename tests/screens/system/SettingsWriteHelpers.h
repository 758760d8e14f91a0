#pragma once

#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"

#include <functional>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// Takes off a lock a test left on the transmitter.
inline void unlockTransmitter(FirmwareHarness& harness)
{
    harness.runOnFirmware([] {
        if (config.isLocked())
            config.setLocked(config.lockCode, false);
    });
}

// Runs action while the firmware thread cannot write into the data folder: the folder is made
// read-only and, as root, the firmware thread's file-system user becomes an unprivileged one.
inline void withReadOnlyFolder(FirmwareHarness& harness, const std::function<void()>& action)
{
    const bool root = geteuid() == 0;
    const std::string folder = harness.dataDir().path();
    if (chmod(folder.c_str(), 0555) != 0)
        return;
    if (root)
        harness.runOnFirmware([] { setfsuid(65534); });
    action();
    if (root)
        harness.runOnFirmware([] { setfsuid(0); });
    chmod(folder.c_str(), 0755);
}
