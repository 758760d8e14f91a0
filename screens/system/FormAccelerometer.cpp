/*
 * Edits filter, sensitivity, dead zone and pitch offset of the model's accelerometer and draws its
 * tilt, in one of two views. The settings view shows the number boxes on the left and the angles
 * stored in the model on the right; the live view hides the boxes and draws the control inputs and
 * the angles from imu. buildMenu() creates the boxes, setValues() fills them from the model, and a
 * change in one makes selectedIndexChanged() write them all back. printForm() reads what it draws
 * anew at each call.
 */
#include "screens/system/FormAccelerometer.h"

#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/runtime/FreeSixIMU.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

const char* const ACCELR_NAMES[] = {"GX", "GY", "GZ", "G/R", "G/L"};

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_DEGREES = 35;
constexpr int cMESSAGE_DEAD_ZONE = 455;
constexpr int cMESSAGE_TITLE = 484;
constexpr int cMESSAGE_FILTERING = 512;
constexpr int cMESSAGE_PITCH_OFFSET = 513;
constexpr int cMESSAGE_SENSITIVITY = 514;
constexpr int cHELP_PAGE = 2;
constexpr int cPERIOD_MS = 100;
constexpr short cSETTINGS_WIDTH = 200;

Intbox* newBox(short min, short max, short value, unsigned char digits, String* unit, void* form)
{
    auto* box = new Intbox(min, max, value, 1, digits, unit, FONT_NORMAL);
    box->setDimensions(-1, 18, 3);
    box->setCallback(FormAccelerometer::selectedIndexChanged, form);
    return box;
}

// A heading padded to 12 characters, then "[x,y,z]".
Label* heading(int message)
{
    String text(*locale.get(message));
    while (text.length() < 12)
        text.append(' ');
    text.append("[x,y,z]");
    return new Label(text, FONT_BOLD);
}

void useRole(DisplayAdapter* view, int role)
{
    Form::setColor(view, static_cast<ColorRole>(role));
}

void appendFixed(String& text, int hundredths, unsigned char decimals)
{
    // The number carries its decimals implied: 1234 with 2 decimals stands for 12.34.
    text.int2string(hundredths, decimals, 7);
}

} // namespace

FormAccelerometer::FormAccelerometer()
    : model(&config.model), liveView(false), suppress(false), filtering{}, deadZone{}, pitchOffset(nullptr),
      sensitivity{}
{
    setButtonIcon(0, &Images::Refresh);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    // Only 200 wide, which leaves the space from x = 210 for the drawing in printForm().
    setComponent(new Frame(cSETTINGS_WIDTH, static_cast<short>(height), 5, true, true));
    flags |= FLAG_WIDGETS_ON_TOP;
    buildMenu();
    setValues();
}

FormAccelerometer::~FormAccelerometer() = default;

void FormAccelerometer::buildMenu()
{
    struct Group
    {
        int message;
        Intbox** boxes;
        short min;
        short max;
        short initial;
        unsigned char digits;
        String* unit;
    };
    const Group groups[3] = {
        {cMESSAGE_FILTERING, filtering, 0, 10, 1, 2, nullptr},
        {cMESSAGE_SENSITIVITY, sensitivity, 0, 400, 100, 3, locale.get(cMESSAGE_PERCENT)},
        {cMESSAGE_DEAD_ZONE, deadZone, 0, 100, 0, 3, locale.get(cMESSAGE_PERCENT)},
    };
    for (const Group& g : groups) {
        rootFrame->addComponent(heading(g.message));
        auto* row = new Row(3);
        for (int axis = 0; axis < 3; ++axis) {
            // g.boxes is one of the member arrays, so setValues() and selectedIndexChanged() can
            // reach the box later.
            g.boxes[axis] = newBox(g.min, g.max, g.initial, g.digits, g.unit, this);
            row->addComponent(g.boxes[axis]);
        }
        rootFrame->addComponent(row);
        rootFrame->addComponent(new Spacer(cSETTINGS_WIDTH, 4));
    }
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(cMESSAGE_PITCH_OFFSET), FONT_BOLD), 115);
    pitchOffset = newBox(-90, 90, 0, 3, locale.get(cMESSAGE_DEGREES), this);
    row->addComponent(pitchOffset);
    rootFrame->addComponent(row);
}

void FormAccelerometer::setValues()
{
    // One callback writes every box to the model. If it ran halfway through, boxes still holding
    // their initial values would overwrite the stored settings, so callbacks are ignored until all
    // are filled.
    suppress = true;
    Model::startEditing();
    const AccelerometerSetting& setting = model->accelerometer;
    for (int axis = 0; axis < 3; ++axis) {
        filtering[axis]->setValue(setting.axes[axis].filter, true);
        sensitivity[axis]->setValue(static_cast<short>(setting.axes[axis].rate), true);
        deadZone[axis]->setValue(setting.axes[axis].deadZone, true);
    }
    pitchOffset->setValue(setting.axes[0].neutral, true);
    model->finishEditing(false);
    suppress = false;
}

void FormAccelerometer::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormAccelerometer*>(context);
    if (self->suppress)
        return;
    Model::startEditing();
    AccelerometerSetting& setting = self->model->accelerometer;
    for (int axis = 0; axis < 3; ++axis) {
        // The box limits make the narrowing casts fit: filter ends at 10 and dead zone at 100,
        // while a rate of up to 400 needs more than one byte.
        setting.axes[axis].filter = static_cast<unsigned char>(self->filtering[axis]->selectedValue());
        setting.axes[axis].rate = static_cast<unsigned short>(self->sensitivity[axis]->selectedValue());
        setting.axes[axis].deadZone = static_cast<unsigned char>(self->deadZone[axis]->selectedValue());
        // Only axis 0 has a box for this, held to -90 to 90; the other two axes are set to 0 at
        // each change.
        setting.axes[axis].neutral =
            axis == 0 ? static_cast<signed char>(self->pitchOffset->selectedValue()) : static_cast<signed char>(0);
    }
    self->model->finishEditing(true);
}

bool FormAccelerometer::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        liveView = !liveView;
        // The live view draws over the area of the boxes, so they are hidden meanwhile.
        rootFrame->setVisible(!liveView);
        setButtonIcon(0, &Images::Refresh, liveView ? BUTTON_ICON_ACTIVE : BUTTON_ICON);
        return false;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

bool FormAccelerometer::timerCallback()
{
    return true;
}

int FormAccelerometer::getTimeout()
{
    return cPERIOD_MS;
}

int64_t FormAccelerometer::returnValue()
{
    return 0;
}

void FormAccelerometer::printControl2D(short x, short y, DisplayAdapter* view)
{
    useRole(view, 1);
    view->rectangle(0, 0, 70, 70);
    view->line(0, 35, 69, 35, true);
    view->line(35, 0, 35, 69, true);
    // The middle of the 70 by 70 field is 35. Screen rows count downwards, so y is subtracted: an
    // offset of 10 puts the marker at row 25.
    const int cx = 35 + markerOffset(x);
    const int cy = 35 - markerOffset(y);
    useRole(view, 0);
    // Drawn first, so that the cross, dot and circle lie on top of it.
    view->filledRectangle(cx - 3, cy - 3, 7, 7);
    useRole(view, 2);
    view->line(cx - 7, cy, cx + 7, cy);
    view->line(cx, cy - 7, cx, cy + 7);
    view->filledRectangle(cx - 1, cy - 1, 3, 3);
    view->circle(cx, cy, 5);
}

void FormAccelerometer::printControl1D(short v, DisplayAdapter* view)
{
    useRole(view, 1);
    view->rectangle(0, 0, 20, 70);
    useRole(view, 2);
    // The bar starts at the middle line: with b = 10 it covers rows 25 to 34, with b = -10 rows 35
    // to 44. Zero would give no height, so a line marks it.
    const int b = markerOffset(v);
    if (b > 0)
        view->filledRectangle(2, 35 - b, 16, static_cast<unsigned>(b));
    else if (b < 0)
        view->filledRectangle(2, 35, 16, static_cast<unsigned>(-b));
    else
        view->line(2, 35, 17, 35);
}

void FormAccelerometer::printControl1DHorizont(short v, DisplayAdapter* view)
{
    // Sets no colour role itself; the caller chooses one on the adapter it passes.
    view->rectangle(0, 0, 70, 9);
    const int c = markerOffset(v);
    // Positive values go to the right. For c = -10 the bar starts at 25 with width 10, since the
    // width is unsigned.
    if (c > 0)
        view->filledRectangle(35, 2, static_cast<unsigned>(c), 5);
    else if (c < 0)
        view->filledRectangle(35 + c, 2, static_cast<unsigned>(-c), 5);
    else
        view->line(35, 0, 35, 8);
}

void FormAccelerometer::printForm(DisplayAdapter* view)
{
    const Control& control = config.control;
    const short a[3] = {control.getAccelInput(0), control.getAccelInput(1), control.getAccelInput(2)};
    const short g[3] = {control.getGyroInput(0), control.getGyroInput(1), control.getGyroInput(2)};
    float angles[3] = {};
    if (liveView) {
        imu.getYawPitchRoll(angles);
    } else {
        Model::startEditing();
        // The order here is roll, pitch, yaw, which makes A the roll, B the pitch and C the yaw in
        // the settings view. The edit is closed before anything is drawn.
        angles[0] = model->accelerometer.roll;
        angles[1] = model->accelerometer.pitch;
        angles[2] = model->accelerometer.yaw;
        model->finishEditing(false);
    }
    const float raw[3] = {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
    float real[3] = {};
    imu.getRealAccel(real, raw);
    // Hundredths as whole numbers, cut towards zero: 12.5 becomes 1250.
    const int A = static_cast<int>(angles[0] * 100);
    const int B = static_cast<int>(angles[1] * 100);
    const int C = static_cast<int>(angles[2] * 100);

    if (!liveView) {
        useRole(view, 1);
        // The names go by position, not by index: GY above the square for its vertical axis, GX
        // below it, GZ above the bar.
        view->string(210, 5, ACCELR_NAMES[1], FONT_BOLD);
        view->string(275, 95, ACCELR_NAMES[0], FONT_BOLD);
        view->string(210, 110, ACCELR_NAMES[2], FONT_BOLD);
        // The print helpers draw from 0,0, so a child adapter places them on the screen.
        DisplayAdapter box(view);
        box.setDimensions(220, 25, 70, 70);
        // An angle of 90 is 9000 in hundredths and is passed on as 4500; the yaw below is divided
        // by 5, so 180 is passed on as 3600.
        printControl2D(static_cast<short>(A / 2), static_cast<short>(B / 2), &box);
        DisplayAdapter bar(view);
        bar.setDimensions(220, 130, 70, 10);
        useRole(&bar, 1);
        printControl1DHorizont(static_cast<short>(C / 5), &bar);
        return;
    }

    useRole(view, 1);
    const char* const names[3] = {"Alpha:", "Beta:", "Gamma:"};
    const int values[3] = {A, B, C};
    Model::startEditing();
    const int gesture = model->accelerometer.gestureState;
    model->finishEditing(false);
    for (int i = 0; i < 3; ++i) {
        const int y = 110 + 15 * i;
        view->string(5, y, names[i], FONT_MINI);
        String text;
        appendFixed(text, values[i], 2);
        text.append("\xC2\xB0");
        // A value of 1 is halved to 500 thousandths and reads 0.500.
        text.int2string(static_cast<int>(real[i] / 2 * 1000), 3, 7);
        if (i == 2)
            text.int2string(gesture, 0, 2);
        view->string(100, y, text, FONT_MINI);
    }
    view->string(5, 10, "Y", FONT_BOLD);
    view->string(75, 85, "X", FONT_BOLD);
    DisplayAdapter box(view);
    box.setDimensions(20, 10, 70, 70);
    printControl2D(a[0], a[1], &box);
    const short xs[4] = {95, 135, 160, 185};
    const char* const captions[4] = {"Z", "dX", "dY", "dZ"};
    const short values1D[4] = {a[2], g[0], g[1], g[2]};
    for (int i = 0; i < 4; ++i) {
        DisplayAdapter column(view);
        // 23 rows more than the bar needs, because the caption is written below it at row 75.
        column.setDimensions(xs[i], 10, 20, 93);
        useRole(&column, 1);
        column.string(i == 0 ? 5 : 2, 75, captions[i], FONT_BOLD);
        printControl1D(values1D[i], &column);
    }
}

Form* FormAccelerometer::instance(void*)
{
    return new FormAccelerometer();
}
