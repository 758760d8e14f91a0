/*
 * Drives a control through move, release, setType and its slider, and checks the position it
 * reports through getPos and positionChanged. The slider's value and the type together give the
 * position: 1 reads 4000 and -1 reads -4000, while 0 reads 0 on a three-position switch but -4000
 * on the others.
 */
#include "app/SxControl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSlider>

namespace {

struct Recorder {
    explicit Recorder(SxControl& control)
    {
        // The connection has no context object and the lambda holds this, so a recorder must not
        // be copied, nor be gone when its control next emits.
        QObject::connect(&control, &SxControl::positionChanged, [this](int position) { last = position; });
    }
    // No control position has this value, so a signal that never came fails the comparison.
    int last = 12345;
};

TEST(SxControlTest, StartsDisabledWithoutTypeAndReadsOff)
{
    SxControl control("Sa");
    EXPECT_FALSE(control.isEnabled());
    EXPECT_EQ(control.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(control.slider()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(control.slider()->maximum(), 1);
    EXPECT_EQ(control.getPos(), -4000);
    control.move(true);
    EXPECT_EQ(control.getPos(), -4000);
}

TEST(SxControlTest, PositionsByType)
{
    struct Case {
        int type;
        int moves; // positive: up steps, negative: down steps
        int expected;
        bool enabled;
    };
    // Three moves on a two-position switch, or -3 on a three-position one, go past the end and
    // must stop there. Types 2 and 8 leave the control disabled, so their move changes nothing.
    const Case cases[] = {
        {SxControl::cTYPE_SWITCH2, 0, -4000, true},  {SxControl::cTYPE_SWITCH2, 1, 4000, true},
        {SxControl::cTYPE_SWITCH2, 3, 4000, true},   {SxControl::cTYPE_SWITCH2, -2, -4000, true},
        {SxControl::cTYPE_SWITCH3, 0, 0, true},      {SxControl::cTYPE_SWITCH3, 1, 4000, true},
        {SxControl::cTYPE_SWITCH3, -1, -4000, true}, {SxControl::cTYPE_SWITCH3, -3, -4000, true},
        {SxControl::cTYPE_BUTTON, 0, -4000, true},   {SxControl::cTYPE_BUTTON, 1, 4000, true},
        {2, 1, -4000, false},                        {8, 1, -4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " moves " << c.moves);
        SxControl control("Sb");
        Recorder recorder(control);
        control.setType(c.type);
        for (int i = 0; i < (c.moves < 0 ? -c.moves : c.moves); ++i)
            control.move(c.moves > 0);
        EXPECT_EQ(control.isEnabled(), c.enabled);
        EXPECT_EQ(control.getPos(), c.expected);
        // A control may already stand at -4000 before its moves, as a button with 0 moves does,
        // and then no signal is due.
        if (c.expected != -4000) {
            EXPECT_EQ(recorder.last, c.expected);
        }
    }
}

TEST(SxControlTest, ButtonReturnsOnReleaseOthersStay)
{
    SxControl button("Sc");
    button.setType(SxControl::cTYPE_BUTTON);
    button.move(true);
    EXPECT_EQ(button.getPos(), 4000);
    button.release();
    EXPECT_EQ(button.getPos(), -4000);

    SxControl toggle("Sd");
    toggle.setType(SxControl::cTYPE_SWITCH3);
    // Taken to an end, because at the middle a wrong return on release would not show.
    toggle.move(false);
    toggle.move(false);
    EXPECT_EQ(toggle.getPos(), -4000);
    toggle.release();
    EXPECT_EQ(toggle.getPos(), -4000);
}

TEST(SxControlTest, ButtonSliderFallsBackWhenTheMouseLetsGo)
{
    SxControl control("Se");
    control.setType(SxControl::cTYPE_BUTTON);
    // Set on the slider itself, so move has no part in it; the event then reaches the slider at
    // once, without an event loop.
    control.slider()->setValue(1);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(control.slider(), &release);
    EXPECT_EQ(control.getPos(), -4000);

    // The same release must leave a switch where it was put.
    control.setType(SxControl::cTYPE_SWITCH2);
    control.slider()->setValue(1);
    QCoreApplication::sendEvent(control.slider(), &release);
    EXPECT_EQ(control.getPos(), 4000);
}

TEST(SxControlTest, TypeChangesPublishTheNewPosition)
{
    SxControl control("Sf");
    Recorder recorder(control);
    control.setType(SxControl::cTYPE_SWITCH3);
    EXPECT_EQ(recorder.last, 0);
    control.move(false);
    EXPECT_EQ(recorder.last, -4000);
    // A two-position switch cannot stand at -1: the slider moves to 0, still off.
    control.setType(SxControl::cTYPE_SWITCH2);
    EXPECT_EQ(control.slider()->value(), 0);
    EXPECT_EQ(control.getPos(), -4000);
    control.move(true);
    control.setType(SxControl::cTYPE_BUTTON);
    EXPECT_EQ(control.getPos(), -4000);
    EXPECT_EQ(recorder.last, -4000);
    // Disabling keeps the value.
    control.setType(SxControl::cTYPE_SWITCH2);
    control.move(true);
    // A control without a type can therefore read 4000; only a new one is sure to read -4000.
    control.setType(SxControl::cTYPE_NONE);
    EXPECT_EQ(control.slider()->value(), 1);
    EXPECT_EQ(control.getPos(), 4000);
}

} // namespace
