#include "ui/FormManager.h"

#include <algorithm>

// Stand-ins until the receiver, screenshot and device-command checks land: no question opens.

namespace {

short rejectTimeout = 0;

} // namespace

void FormManager::checkReceiverBind(Model*, short dt)
{
    if (rejectTimeout > 0)
        rejectTimeout = static_cast<short>(std::max(rejectTimeout - dt, 0));
}

void FormManager::checkScreenshot() {}

void FormManager::checkDeviceCommand(Model*) {}

void FormManager::setReceiverDifferentTimeout(short ms)
{
    rejectTimeout = std::max(rejectTimeout, ms);
}
