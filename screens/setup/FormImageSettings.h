#pragma once

#include "screens/setup/WizardPage.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class CharSelectbox;
class FormComponent;
class Intbox;
class LinkSmall;
class Model;
class Row;

// "Model Image & Colors": the model picture, the colour profile of the interface and the
// background picture with its transparency, previewed on the left. While open it previews the
// profile and paints the background itself; outside the wizard closing restores both. As a
// wizard page on a model flagged NEW_MODEL, F1 back gives 1 and F5 forward gives 5.
class FormImageSettings : public Form, public WizardPage
{
public:
    static constexpr int PanelWidth = 170;

    // On the given model, or on the active model when null.
    explicit FormImageSettings(Model* model);
    ~FormImageSettings() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return pageResult(); }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void remove();
    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void colorIndexChanged(void* context, FormComponent* sender);
    static void buttonIndexChanged(void* context, FormComponent* sender);
    static void transparencyIndexChanged(void* context, FormComponent* sender);

    // Opacity of the background picture for a transparency of 0 ... 100 %.
    static int backgroundOpacity(int transparency);

    Model* model;
    bool restored;
    LinkSmall* imageLink;
    CharSelectbox* colorBox;
    Buttonbox* backgroundButton;
    LinkSmall* backgroundLink;
    Row* transparencyRow;
    Intbox* transparencyBox;

private:
    void showBackgroundRows(bool on);
    void restore();
};
