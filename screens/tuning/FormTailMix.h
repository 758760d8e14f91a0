#pragma once

#include "screens/tuning/PairedRows.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Intbox;
class Model;
struct Image;

// What sets the V-tail, ailevator and delta screens apart.
struct TailMixKind
{
    int title;
    unsigned char help;
    uint32_t tailType;
    // 0: the servos of the aileron function, else this many.
    int servos;
    // The picture of the second row; null for an empty row.
    const Image* picture;
    short secondFunction;
    int secondMessage;
    uint8_t globalFlag;
    // Columns of 100 for the label and 210 / n per servo instead of equal shares.
    bool fixedColumns;
    bool spacedLabels;
    bool editMarker;
};

// The two shares (elevator and a second input) that drive each servo of a combined surface in
// the shown flight mode: entries 1 ... n and 5 ... 4 + n of the mode's tail mix.
class FormTailMix : public Form
{
public:
    static constexpr int cMAX_SERVOS = 4;

    explicit FormTailMix(const TailMixKind& kind);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void setValues();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    const TailMixKind& kind;
    Model* model;
    FlightModeScope scope;
    int servoCount;
    PairedRows rows;
    // The boxes of the elevator row and of the second row.
    Intbox** first;
    Intbox** second;
    Buttonbox* scopeIcon;

private:
    void buildMenu();
    bool global() const;
};
