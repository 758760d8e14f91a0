#pragma once

#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

class Poly;

// The servo balancer: a correction curve through 13 points over -150 ... +150 % of the servo's
// input, with the live input marker and the corrected output there. With autoSelect the selected
// point follows the input and an edit also moves the neighbours.
class Balancebox : public FormComponent
{
public:
    static constexpr int PointCount = 13;
    static constexpr int GraphWidth = 300;
    static constexpr int GraphHeight = 80;

    explicit Balancebox(Font_Enum font);
    ~Balancebox() override;
    Balancebox(const Balancebox&) = delete;
    Balancebox& operator=(const Balancebox&) = delete;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void getValues(signed char* out) const;
    void setValues(signed char* in);
    // The live input on the +-4000 scale.
    void setPoint(short input);
    short getActualPoint() const { return actualPoint; }
    // Places the marker directly.
    void setPoint(short x, short y);
    void setXLimits(short xMin, short xMax);
    // Point k in the point view.
    void pointPosition(int k, int* px, int* py) const;
    const Poly* curve() const { return poly; }

    uint8_t pointCount;
    float values[PointCount];
    short markerX;
    short markerY;
    short xMin;
    short xMax;
    short actualPoint;
    short input;
    Font_Enum font;
    int16_t selected;
    bool coarse;
    bool autoSelect;
    bool rebuild;
    Poly* poly;

private:
    void leave();
    void changed();
    void stepValue(int step, bool up);
    void buildCurve();
    int rangeUnits() const;
};
