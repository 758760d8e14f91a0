#pragma once

#include "base/String.h"
#include "model/ModelFunction.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class CurveSmallbox;
class FormComponent;
class FunctionMix;
class FunctionMixDest;
class Inputbox;
class Intbox;
class Label;
class Model;

// Every setting of one free mix in the shown flight mode: master value, switch, curve, delays,
// the outputs per target servo and the option ticks. An index outside the mix list closes it.
class FormMixerSetting : public Form
{
public:
    FormMixerSetting(Model* model, int mixIndex);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    // The master value shown in brackets: scaled by the delayed switch word when a switch is set.
    static int effectiveMaster(const FunctionMix& mix, const FunctionMixDest& connection);

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void buttonChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);
    static void curveClicked(void* context, FormComponent* sender);

    Model* model;
    int mixIndex;
    bool valid;
    short source;
    short target;
    int servoCount;
    FlightModeScope scope;

    Buttonbox* scopeIcon = nullptr;
    Intbox* masterBox = nullptr;
    Inputbox* switchBox = nullptr;
    CurveSmallbox* curveBox = nullptr;
    Intbox* delays[4] = {};
    Intbox* outputs[4] = {};
    Intbox* outputsNegative[4] = {};
    Buttonbox* asymmetricButton = nullptr;
    Buttonbox* directionIcon = nullptr;
    Buttonbox* directionButton = nullptr;
    Buttonbox* masterLinkIcon = nullptr;
    Buttonbox* masterLinkButton = nullptr;
    Buttonbox* slaveLinkIcon = nullptr;
    Buttonbox* slaveLinkButton = nullptr;
    Buttonbox* trimButton = nullptr;
    Buttonbox* slaveDrButton = nullptr;
    Buttonbox* differentialButton = nullptr;
    FormComponent* differentialRow = nullptr;
    // The thumbnail reads these; setValues copies them from the record.
    CurveType curveType;
    signed char curveX[cCURVE_POINTS];
    signed char curveY[cCURVE_POINTS];

private:
    FunctionMix* shownMix();
    FunctionMixDest* connection();
    bool global();
    void build();
    void openCurve();
};
