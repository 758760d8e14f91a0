#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/TimerTelemList.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Model;
class Selectbox;
class TelemetrySelectBox;

// The items the main screen shows for a flight mode: their sources, order and size. The shown
// flight mode follows the active one.
class FormDisplayedTimers : public Form
{
public:
    FormDisplayedTimers();
    ~FormDisplayedTimers() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // Rebuilds the header and item rows of the shown flight mode and focuses row `focus`.
    void buildMenu(int focus);
    void checkButtons();

    // The source entry an item shows: same kind and id (and param, except for timers); 0 when none.
    static int findSource(const Vector<TimerTelemList>& sources, const TimerTelemList& item);
    // Rows (item index + 1) above which the main screen starts a new group; returns their count.
    static int separatorRows(const TimerTelemList* items, int count, short* rows);

    Model* model;
    int shownMode;
    Vector<String*> sourceTexts;
    Vector<TimerTelemList> sources;
    Vector<TelemetrySelectBox*> sourceBoxes;
    Vector<Selectbox*> sizeBoxes;
    Buttonbox* scopeButton;
    String boxTexts[2];
    String* boxOptions[2];
    String* yesNoOptions[2];
    bool building;

private:
    static void rowChanged(void* context, FormComponent* sender);
    static void scopeChanged(void* context, FormComponent* sender);
    static void focusChanged(void* context, FormComponent* sender);
    // The focused item, -1 for the header row or none.
    int focusedItem() const;
    int itemCount();
    // Gives the size box the options of a source (none for some); true when it has options.
    bool setSizeOptions(Selectbox* box, const TimerTelemList& source);
    void storeRow(int item);
    void moveItem(int item, int step);
    void addItem();
};
