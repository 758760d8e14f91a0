#pragma once

#include "tests/support/FirmwareHarness.h"
#include "ui/Form.h"
#include "ui/FormComponent.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// A screen with one list of widgets; it records the keys that reach it past the widgets.
class WidgetScreen : public Form
{
public:
    WidgetScreen()
    {
        frame = new Frame(320, 185, 0, false, true);
        setComponent(frame);
    }

    bool buttonClicked(ButtonCode key, int) override
    {
        keys.push_back(key);
        return false;
    }
    bool saw(ButtonCode key) const
    {
        for (ButtonCode k : keys) {
            if (k == key)
                return true;
        }
        return false;
    }

    Frame* frame;
    std::vector<ButtonCode> keys;
};

// Records each change callback with the value the widget had at that moment.
struct CallbackRecorder
{
    template <class W> void attach(W* widget, std::function<long(W*)> value)
    {
        read = [value](FormComponent* sender) { return value(static_cast<W*>(sender)); };
        widget->setCallback(&CallbackRecorder::hook, this);
    }
    static void hook(void* context, FormComponent* sender)
    {
        auto* self = static_cast<CallbackRecorder*>(context);
        self->seen.push_back(self->read ? self->read(sender) : 0);
    }

    std::function<long(FormComponent*)> read;
    std::vector<long> seen;
};

// A harness running a WidgetScreen, with key helpers that step the firmware.
class WidgetHarness
{
public:
    WidgetHarness() : screen(new WidgetScreen()) {}

    template <class W> W* add(W* widget)
    {
        screen->frame->addComponent(widget);
        return widget;
    }
    void start() { harness.start(screen); }
    // Presses and lets go of a key: one key event, then the release event.
    void tap(ButtonCode key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    // Holds a key for n steps of 20 ms after its first event.
    void hold(ButtonCode key, int steps)
    {
        harness.press(key);
        harness.step(1 + steps);
    }
    void focus(int index)
    {
        harness.runOnFirmware([this, index] { screen->frame->setFocus(true, index); });
    }
    FormManager* manager() const { return harness.manager(); }

    FirmwareHarness harness;
    WidgetScreen* screen;
};

// Compares a frame with its golden image in tests/ui/widgets/golden; VELA_UPDATE_GOLDEN rewrites it.
inline void expectGolden(const QImage& shown, const char* name)
{
    const std::string golden = std::string(VELA_TEST_DATA_DIR) + "/ui/widgets/golden/" + name;
    if (std::getenv("VELA_UPDATE_GOLDEN"))
        shown.save(QString::fromStdString(golden), "PNG");
    const QImage expected(QString::fromStdString(golden));
    ASSERT_FALSE(expected.isNull()) << golden;
    EXPECT_EQ(shown, expected.convertToFormat(shown.format()));
}
