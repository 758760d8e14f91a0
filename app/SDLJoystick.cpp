#include "app/SDLJoystick.h"

#include "base/DebugLog.h"

#include <QDebug>

#include <SDL.h>

bool SDLJoystick::quietSkip_ = true;

SDLJoystick::SDLJoystick(QObject* parent)
    : QObject(parent)
{
}

SDLJoystick::~SDLJoystick()
{
    if (!initialised_)
        return;
    SDL_DelEventWatch(watchDevices, this);
    resetCurrent();
    // Only this subsystem's own reference is given back, so other users of SDL keep theirs;
    // the last one out lets SDL free its own state too.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

bool SDLJoystick::initialise()
{
    if (initialised_)
        return true;
    // Without it SDL takes SIGINT and SIGTERM, and the program no longer ends on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        qCritical() << "SDL_INIT_JOYSTICK is fail";
        return false;
    }
    // Nobody drains SDL's event queue; the axes are read directly. Only the device events are
    // kept, for the watch that tells a step whether to look again; each scan flushes them.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_EventState(SDL_JOYDEVICEADDED, SDL_ENABLE);
    SDL_EventState(SDL_JOYDEVICEREMOVED, SDL_ENABLE);
    SDL_AddEventWatch(watchDevices, this);
    devicesMoved_ = true;
    initialised_ = true;
    return true;
}

int SDLJoystick::watchDevices(void* self, SDL_Event* event)
{
    if (event->type == SDL_JOYDEVICEADDED || event->type == SDL_JOYDEVICEREMOVED)
        static_cast<SDLJoystick*>(self)->devicesMoved_.store(true, std::memory_order_release);
    return 1;
}

bool SDLJoystick::devicesChanged()
{
    // Every change of SDL's count comes with a device event, so without one the count is
    // the same and nothing needs to be asked.
    if (quietSkip_ && !devicesMoved_.exchange(false, std::memory_order_acq_rel))
        return false;
    return SDL_NumJoysticks() != scannedCount_;
}

void SDLJoystick::resetCurrent()
{
    if (current_.handle)
        SDL_JoystickClose(current_.handle);
    current_ = Joystick();
}

QList<Joystick> SDLJoystick::scan()
{
    list_.clear();
    if (!initialise())
        return list_;
    resetCurrent();
    // Newly plugged devices are found here.
    SDL_JoystickUpdate();
    SDL_FlushEvents(SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED);

    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        Joystick joystick;
        joystick.index = i;
        joystick.name = QString::fromUtf8(SDL_JoystickNameForIndex(i));
        char guid[33] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        joystick.guid = QString::fromLatin1(guid);
        joystick.handle = SDL_JoystickOpen(i);
        if (!joystick.handle) {
            qCritical() << "SDL_JoystickOpen is fail, index:" << i;
            break;
        }
        joystick.axes = SDL_JoystickNumAxes(joystick.handle);
        joystick.buttons = SDL_JoystickNumButtons(joystick.handle);
        joystick.hats = SDL_JoystickNumHats(joystick.handle);
        list_.append(joystick);
        qCDebug(lcHost, "idx: %d, GUID: %s name: %s (axes: %d, buttons: %d, hats: %d)", i, guid,
               joystick.name.toUtf8().constData(), joystick.axes, joystick.buttons, joystick.hats);
        // Of several joysticks with the chosen GUID (identical models), the last one found is
        // current; the handles of those before it are closed with the list's below.
        if (!chosenGuid_.isEmpty() && joystick.guid == chosenGuid_) {
            current_ = joystick;
            processEvent();
        }
    }
    // The list keeps no handles: only the current joystick stays open. Indexing keeps an
    // empty list from detaching (and allocating) in every step.
    for (int i = 0; i < list_.size(); ++i) {
        Joystick& joystick = list_[i];
        if (joystick.handle != current_.handle)
            SDL_JoystickClose(joystick.handle);
        joystick.handle = nullptr;
    }
    return list_;
}

void SDLJoystick::setJoystick(const QString& guid)
{
    if (!initialised_)
        scan();
    resetCurrent();
    chosenGuid_ = guid;
    for (const Joystick& joystick : qAsConst(list_)) {
        if (joystick.guid != guid)
            continue;
        Joystick chosen = joystick;
        chosen.handle = SDL_JoystickOpen(chosen.index);
        if (!chosen.handle) {
            qCritical() << "SDL_JoystickOpen is fail, index:" << chosen.index;
            return;
        }
        current_ = chosen;
        processEvent();
        return;
    }
}

int SDLJoystick::processEvent()
{
    if (!initialised_)
        return 0;
    SDL_JoystickUpdate();
    if (!current_.handle)
        return 0;
    if (!SDL_JoystickGetAttached(current_.handle)) {
        resetCurrent();
        return 0;
    }
    const int axes = current_.keptAxes();
    for (int i = 0; i < axes; ++i)
        current_.axisValues[i] = SDL_JoystickGetAxis(current_.handle, i);
    return axes;
}

void SDLJoystick::select()
{
    if (isOpen()) {
        processEvent();
        return;
    }
    if (initialised_ && stepsToScan_ > 0) {
        if (!devicesChanged()) {
            --stepsToScan_;
            return;
        }
    } else if (initialised_ && quietSkip_ && list_.isEmpty() && scannedCount_ == 0) {
        // No device at all: the regular scan would find only what SDL's look for new devices
        // adds, and each of those raises the event.
        SDL_JoystickUpdate();
        if (!devicesChanged()) {
            SDL_FlushEvents(SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED);
            stepsToScan_ = cSCAN_STEPS - 1;
            return;
        }
    }
    stepsToScan_ = cSCAN_STEPS - 1;
    scan();
    scannedCount_ = initialised_ ? SDL_NumJoysticks() : -1;
    for (const Joystick& joystick : qAsConst(list_)) {
        if (joystick.name.leftRef(4).compare(QLatin1String("VELA"), Qt::CaseInsensitive) == 0) {
            setJoystick(joystick.guid);
            qCDebug(lcHost).noquote() << "Set joystick" << joystick.name;
            break;
        }
    }
    if (!isOpen() && !list_.isEmpty()) {
        setJoystick(list_.first().guid);
        qCDebug(lcHost).noquote() << "Set joystick" << list_.first().name;
    }
}
