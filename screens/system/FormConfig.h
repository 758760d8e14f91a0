#pragma once

#include "base/String.h"
#include "model/ModelDefaultLabels.h"
#include "ui/Form.h"

#include <cstdint>
#include <memory>

class Datebox;
class FormComponent;
class Inputbox;
class Label;
class Selectbox;
class Textbox;
class Timebox;

// The transmitter-wide settings: language, user name, stick mode, sounds, clock, units, frame
// rate, navigation, screenshot switch, PPM, microphone, signal check and vibration. Every change
// goes to the settings at once; they are saved when the screen closes.
class FormConfig : public Form
{
public:
    // Component indexes of the rows.
    enum RowIndex {
        ROW_LANGUAGE = 0,
        ROW_USER_NAME = 1,
        ROW_STICK_MODE = 2,
        ROW_SOUND = 3,
        ROW_DATE = 4,
        ROW_TIME = 5,
        ROW_DISTANCE = 6,
        ROW_TEMPERATURE = 7,
        ROW_TRANSMIT = 8,
        ROW_FAST_STARTUP = 9,
        ROW_REVERSED = 10,
        ROW_ROLLOVER = 11,
        ROW_SCREENSHOT = 12,
        ROW_PPM = 13,
        ROW_PPM_JACK = 14,
        ROW_MICROPHONE = 15,
        ROW_SIGNAL_CHECK = 16,
        ROW_VIBRATION_LABEL = 17,
        ROW_VIBRATION = 18,
    };

    FormConfig();
    ~FormConfig() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    static void valueChangedCallback(void* form, FormComponent* sender);
    static void timeChangedCallback(void* form, FormComponent* sender);

    static Form* instance(void*);

    int16_t languageIndex;
    uint8_t languageChanged;
    uint16_t keyCounter;

    Selectbox* languageList;
    Textbox* userNameBox;
    Label* stickModeLabel;
    Selectbox* soundList;
    Datebox* dateBox;
    Timebox* timeBox;
    Selectbox* distanceList;
    Selectbox* temperatureList;
    Selectbox* transmitList;
    Selectbox* fastStartupList;
    Selectbox* reversedList;
    Selectbox* rolloverList;
    Inputbox* screenshotBox;
    Selectbox* ppmList;
    Selectbox* ppmJackList;
    Selectbox* microphoneList;
    Selectbox* signalCheckList;
    Selectbox* vibrationLeftList;
    Selectbox* vibrationRightList;

    String* soundOptions[4];
    String* distanceOptions[2];
    String* temperatureOptions[2];
    String* transmitOptions[2];
    String* ppmOptions[5];
    String* ppmJackOptions[5];
    String* microphoneOptions[3];
    String* vibrationOptions[3];

private:
    struct LanguagesRead;
    struct LanguageAsk;

    // The default function names in the language the screen opened with.
    DefaultLabelTexts labelTexts;
    // The languages' listing on the file worker, until it came.
    std::shared_ptr<LanguagesRead> languagesRead;

    // A language chosen in the list whose files are on their way; applied once in.
    std::shared_ptr<LanguageAsk> languageAsk;

    void readLanguages();
    void chooseLanguage(int index);

    void openStickMode();
    void showStickMode();
    bool serviceGesture();
};
