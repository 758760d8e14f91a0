#pragma once

#include <cstring>

class ModelServo
{
public:
    short getLastValue() const { return 0; }
};

// Shell of the model memory until the model object lands; keeps the settings building.
class Model
{
public:
    explicit Model(short channels = 24) : channels(channels) {}
    Model& operator=(const Model& other)
    {
        if (this != &other)
            std::memcpy(fileName, other.fileName, sizeof fileName);
        return *this;
    }

    void startEditing() {}
    void finishEditing(bool changed)
    {
        if (changed)
            modified = 1;
    }
    void startPairing() {}
    void checkRCSwitchStatus() {}
    void resetTelemetry() {}
    void parseTelemetry(unsigned char*, unsigned char) {}
    ModelServo* getServo(int) { return nullptr; }

    short channels;
    char fileName[15] = {};
    unsigned char modified = 0;
};
