#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Intbox;
class LinkSmall;
class Model;
class Row;
class Selectbox;

// The new-mix dialog: makes the mix as soon as a target is chosen and keeps it current; result 0
// (nothing made), 1 (mix made) or 2 (mix made, open its settings).
class FormMixerAdd : public Form
{
public:
    FormMixerAdd(Vector<String*>& names, Vector<short>& codes, int sourceOnlyCount);

    bool buttonClicked(ButtonCode key, int count) override;
    int64_t returnValue() override { return result; }

    // Makes or updates the mix from the widgets.
    void update();
    void checkButtons();

    static void changedCallback(void* context, FormComponent* sender);
    static void tickChanged(void* context, FormComponent* sender);

    Model* model;
    Vector<String*>& names;
    Vector<short>& codes;
    int sourceOnlyCount;
    // The index of the mix this dialog made; -1 before.
    int made;
    int result;
    bool asymmetric;
    bool loading;

    Selectbox* sourceBox;
    Row* asymmetricRow;
    Buttonbox* asymmetricButton;
    Selectbox* targetBox;
    Intbox* masterBox;
    LinkSmall* advancedLink;

private:
    short chosenCode(Selectbox* box) const;
    void close(int value);
};
