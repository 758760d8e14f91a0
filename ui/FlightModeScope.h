#pragma once

#include <cstdint>

class Buttonbox;
class FlightMode;
class Form;
class Model;
struct Image;

// The Global/Single pattern of the screens that edit per-flight-mode values: the screen shows
// the model's active flight mode (the form's flightModeIndex) and follows it; a value whose
// global flag is set is written into every flight mode, else only into the shown one; a
// Buttonbox per value shows Global or Single and switches the flag.
class FlightModeScope
{
public:
    FlightModeScope(Form* form, Model* model);

    // Takes the model's active flight-mode position; true when it differs from the shown one.
    bool follow();
    // The shown flight mode; null when the position is outside the list.
    FlightMode* shownMode();
    int shownIndex() const;

    // The picture of a scope button.
    static const Image* picture(bool global);
    static void show(Buttonbox* button, bool global);
    // True once for each press the button reports; the press is cleared.
    static bool takePress(Buttonbox* button);

    // A reported press of the button that switches bit `bit` of *flags: Single to Global asks
    // "Apply changes?" over "Global" first, then under the editing bracket sets the bit, shows
    // Global and lets copy(from, to) take the shown mode's values into every other mode; Global
    // to Single clears the bit at once. True when the flag changed.
    template <typename Copy> bool toggle(Buttonbox* button, uint8_t* flags, uint8_t bit, Copy copy);

    // On a change of the active mode: takes it and calls reload() with the loading flag set.
    template <typename Reload> bool followAndReload(Reload reload);

    // The "Sym." soft key (index key): highlighted while the shared switch is on, else enabled.
    static void showSymmetricKey(Form* form, int key);
    // A related value moved by the change of its partner (new - stored), clamped to min ... max.
    static int moveRelated(int related, int newValue, int storedValue, int min, int max);

    // Calls write(mode) for every flight mode when global, else for the shown one only. The
    // caller holds the editing bracket.
    template <typename Write> void write(bool global, Write write);
    // Calls copy(from, to) from the shown mode into each other mode. The caller holds the bracket.
    template <typename Copy> void copyToOthers(Copy copy);

    Form* form;
    Model* model;
    // Set while the screen copies model values into its widgets: edits and the scope button are inert.
    bool loading = false;

private:
    // Asks for Single to Global; true to go on.
    static bool confirmGlobal();
    bool readFlag(const uint8_t* flags, uint8_t bit);
    void beginEdit();
    void endEdit();
    FlightMode* modeAt(int index);
    int modeCount() const;
};

template <typename Copy> bool FlightModeScope::toggle(Buttonbox* button, uint8_t* flags, uint8_t bit, Copy copy)
{
    if (!takePress(button) || loading || !shownMode())
        return false;
    const bool toGlobal = !readFlag(flags, bit);
    if (toGlobal && !confirmGlobal())
        return false;
    beginEdit();
    if (toGlobal) {
        *flags = static_cast<uint8_t>(*flags | bit);
        copyToOthers(copy);
    } else {
        *flags = static_cast<uint8_t>(*flags & ~bit);
    }
    endEdit();
    show(button, toGlobal);
    return true;
}

template <typename Reload> bool FlightModeScope::followAndReload(Reload reload)
{
    if (!follow())
        return false;
    const bool was = loading;
    loading = true;
    reload();
    loading = was;
    return true;
}

template <typename Write> void FlightModeScope::write(bool global, Write write)
{
    if (!global) {
        if (FlightMode* mode = shownMode())
            write(*mode);
        return;
    }
    for (int i = 0; i < modeCount(); ++i)
        write(*modeAt(i));
}

template <typename Copy> void FlightModeScope::copyToOthers(Copy copy)
{
    FlightMode* from = shownMode();
    if (!from)
        return;
    for (int i = 0; i < modeCount(); ++i) {
        if (i != shownIndex())
            copy(*from, *modeAt(i));
    }
}
