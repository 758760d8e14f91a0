#pragma once

#include "ui/Form.h"

class FormComponent;
class Inputbox;
class Intbox;
class LinkSmall;
class Model;
class Sequencer;

// The shown point list of a sequencer: the backward one while an asymmetrical path runs back.
struct SequenceList
{
    unsigned char* count;
    unsigned short* times;
    signed char* values;
    bool backward;
};
SequenceList shownList(Sequencer& sequencer);

// The graphical point editor of the sequencers: two at a time with their live outputs, a time
// cursor that follows a run, and the points of the shown one to add, change and delete.
class FormSequencer : public Form
{
public:
    // Frame rows.
    enum Rows : int {
        ROW_GRAPHICS = 0,
        ROW_EDIT = 1,
        ROW_ADVANCED = 2,
    };
    static constexpr int cPX_PER_TENTH = 5;
    static constexpr int cCURSOR_MAX = 190;
    static constexpr int cAXIS_X = 95;

    FormSequencer();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;
    void printSlider(DisplayAdapter* view, signed char index, int scroll, bool current);

    void updateSequence();
    void setValues();
    void checkButtons();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void advancedClicked(void* context, FormComponent* sender);

    // Time axis geometry for a cursor time in tenths: the scroll in pixels, the cursor's x, the
    // x of the label of second k.
    static int scrollFor(int tenths);
    static int cursorX(int tenths);
    static int labelX(int k, int scroll) { return 97 + 50 * k - scroll; }

    Model* model;
    int shown = 0;
    bool lowerSlot = false;
    int selected = -1;
    bool loading = false;
    bool following = false;
    bool lastForward = false;

    Inputbox* switchBox = nullptr;
    Intbox* timeBox = nullptr;
    Intbox* valueBox = nullptr;
    LinkSmall* advancedLink = nullptr;

private:
    void showSequencer(int index, bool lower);
    void openAdvanced();
};
