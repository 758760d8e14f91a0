#pragma once

#include "ui/Form.h"

class FormComponent;
class Intbox;
class Model;

// The model's settings of the built-in inertial sensor, with its filtered angles; F1 switches to
// a live view of the raw axes and the attitude estimator.
class FormAccelerometer : public Form
{
public:
    FormAccelerometer();
    ~FormAccelerometer() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues();
    static void selectedIndexChanged(void* form, FormComponent* sender);

    static void printControl2D(short x, short y, DisplayAdapter* view);
    static void printControl1D(short v, DisplayAdapter* view);
    static void printControl1DHorizont(short v, DisplayAdapter* view);
    // The marker's pixel offset of a value on the ±4000 scale.
    static int markerOffset(int value) { return value * 70 / 8000; }

    static Form* instance(void*);

    Model* model;
    bool liveView;
    bool suppress;
    Intbox* filtering[3];
    Intbox* deadZone[3];
    Intbox* pitchOffset;
    Intbox* sensitivity[3];
};

// Names of the accelerometer sources, in table order.
extern const char* const ACCELR_NAMES[];
