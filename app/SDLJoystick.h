#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

struct _SDL_Joystick;
union SDL_Event;

// One joystick as a scan found it.
struct Joystick
{
    static constexpr int cMAX_AXES = 32;

    int index = -1;
    QString name;
    // The SDL GUID as 32 hexadecimal characters.
    QString guid;
    int axes = 0;
    int buttons = 0;
    int hats = 0;
    _SDL_Joystick* handle = nullptr;
    // Last values read, one per axis (at most cMAX_AXES are kept).
    int16_t axisValues[cMAX_AXES] = {};

    int keptAxes() const { return axes < cMAX_AXES ? axes : cMAX_AXES; }
};

// Finds joysticks through SDL2, keeps one open and reads its axes once per firmware step.
// Only the firmware thread uses it.
class SDLJoystick : public QObject
{
    Q_OBJECT

public:
    explicit SDLJoystick(QObject* parent = nullptr);
    ~SDLJoystick() override;

    // Looks for joysticks; re-opens the chosen one when it is among them. Handles the scan
    // opened are closed again, apart from the current joystick's.
    QList<Joystick> scan();
    // Chooses the joystick with this GUID from the last scan's list.
    void setJoystick(const QString& guid);
    // Polls the current joystick; the number of axis values now held (0 when none is open).
    int processEvent();
    // The current joystick's axis values (no joystick: 0 axes).
    const Joystick& current() const { return current_; }
    bool isOpen() const { return current_.handle != nullptr; }
    const QList<Joystick>& joysticks() const { return list_; }

    // The selection of a firmware step: poll the open joystick, or look for one, preferring a
    // name that begins with the brand word.
    void select();

    // On (the default), a step without an open joystick asks SDL nothing until a device was
    // added or removed; off, it compares SDL's count of devices in every step. Both find the
    // same joysticks in the same steps.
    static void setQuietSkip(bool on) { quietSkip_ = on; }

private:
    bool initialise();
    void resetCurrent();
    // Whether a device came or went since the last scan (quiet skip only).
    bool devicesChanged();
    static int watchDevices(void* self, SDL_Event* event);

    // While no joystick is open, a full scan (which polls the system for new devices) runs at
    // once when SDL's count of devices moved, and otherwise every this many steps.
    static constexpr int cSCAN_STEPS = 25;
    static bool quietSkip_;

    // Set by SDL's device events, from whichever thread adds or removes a device.
    std::atomic<bool> devicesMoved_{false};

    Joystick current_;
    QString chosenGuid_;
    QList<Joystick> list_;
    bool initialised_ = false;
    int stepsToScan_ = 0;
    int scannedCount_ = -1;
};
