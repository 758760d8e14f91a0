#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "model/ModelFunction.h"
#include "ui/FormComponent.h"

#include <cstdint>

class Poly;

// The graphical editor of a curve: a 101 x 101 graph with the curve, its points, the live input
// marker and the selected point's input and output. KEY_ENTER / KEY_ESC walk through the points,
// KEY_1 / KEY_2 move the selected point's x, KEY_3 / KEY_4 and the rotary keys its y.
class Curvebox : public FormComponent
{
public:
    // The type of a box whose curve is not set yet.
    static constexpr CurveType TypeNotSet = static_cast<CurveType>(12);
    static constexpr int GraphX = 70;
    static constexpr int GraphY = 20;
    static constexpr int GraphSize = 101;

    explicit Curvebox(Font_Enum font);
    ~Curvebox() override;
    Curvebox(const Curvebox&) = delete;
    Curvebox& operator=(const Curvebox&) = delete;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setValues(CurveType type, signed char* xs, signed char* ys);
    void getValues(CurveType* type, signed char* xs, signed char* ys) const;
    void setType(CurveType type, bool spread);
    void setPoint(short x, short y);
    void setThrottle(bool on);
    void setSmooth(bool on);
    void setXLimits(short xMin, short xMax);

    // Points of a type: 3 for a type not set yet, 0 for an unknown one.
    static int typePointCount(int type);
    // "Point" and the selected point's number, or "-".
    void getPointText(String& out) const;
    // The selected point's input (or output) as shown: four digits and "%", or "  ...".
    void getValueText(String& out, bool output) const;
    // The selected point in the point view, the graph with a 5-pixel margin.
    void pointPosition(int i, int* px, int* py) const;
    const Poly* curve() const { return poly; }

    Poly* poly;
    int8_t pointCount;
    CurveType type;
    signed char xs[cCURVE_POINTS];
    signed char ys[cCURVE_POINTS];
    CurveType savedType;
    signed char savedXs[cCURVE_POINTS];
    signed char savedYs[cCURVE_POINTS];
    short markerX;
    short markerY;
    short xMin;
    short xMax;
    Font_Enum font;
    int16_t selected;
    uint8_t coarse : 1;
    uint8_t throttle : 1;
    uint8_t smooth : 1;
    uint8_t rebuild : 1;

private:
    void spreadPoints(int n, bool spreadY);
    void saveCurrent();
    void edited();
    void leave();
    void printCurve(DisplayAdapter* graph);
    void buildCurve();
};

// A read-only thumbnail of a curve held by its owner, 18 pixels high; KEY_ENTER calls the
// callback so that the screen opens the editor.
class CurveSmallbox : public FormComponent
{
public:
    explicit CurveSmallbox(Font_Enum font);
    ~CurveSmallbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    // Borrows the three arrays; they are read at every repaint.
    void setValues(CurveType* type, signed char* xs, signed char* ys);

    uint8_t pointCount;
    CurveType* type;
    signed char* xs;
    signed char* ys;
    Font_Enum font;
};
