#pragma once

// The device link that the step drives between reading the controls and updating the switches.
// The host's device simulator implements it; the firmware never sees the host class.
class DeviceLink
{
public:
    virtual ~DeviceLink() = default;
    virtual void run(short dt) = 0;
};
