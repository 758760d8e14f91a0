#pragma once

#include "app/QtHostSerialPorts.h"
#include "base/HostSerialPort.h"

#include <string>
#include <vector>

// The toolkit's ports under a fake list of names: a pseudo-terminal a test holds is no port the
// host would list.
class ListedPorts final : public HostSerialPorts
{
public:
    HostSerialPort* create() override { return qt.create(); }
    void listNames(void (*add)(const char* name, void* context), void* context) override
    {
        for (const std::string& name : names)
            add(name.c_str(), context);
    }

    QtHostSerialPorts qt;
    std::vector<std::string> names;
};
