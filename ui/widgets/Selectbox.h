#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// Choice widgets: the option arrays are borrowed from the screen. KEY_ENTER starts an edit in
// place (or opens the pick list in dialog mode), the rotary keys move through the options with a
// callback for each, the release of a second KEY_ENTER commits and KEY_ESC reverts.
class Selectbox : public FormComponent
{
public:
    Selectbox(String** options, int count, Font_Enum font, bool alignRight);
    ~Selectbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setOptions(String** options, int count);
    int selectedIndex() const { return index; }
    void setIndex(int i);
    // The text shown for the current option ("..." for none).
    const char* shownText() const;
    // Moves to option i; the choice widgets with a shown text copy it here.
    void show(int i) { index = static_cast<int16_t>(i); }

    String** options;
    int16_t optionCount;
    int16_t index;
    int16_t savedIndex;
    Font_Enum font;
    uint8_t editing : 1;
    uint8_t enterHeld : 1;
    uint8_t dialogMode : 1;
    uint8_t alignRight : 1;
};

class CharSelectbox : public FormComponent
{
public:
    CharSelectbox(const char* const* options, int count, Font_Enum font);
    ~CharSelectbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setOptions(const char* const* options, int count);
    int selectedIndex() const { return index; }
    void setIndex(int i);
    const char* shownText() const;
    void show(int i);

    const char* const* options;
    int16_t optionCount;
    int16_t index;
    int16_t savedIndex;
    Font_Enum font;
    uint8_t editing : 1;
    uint8_t enterHeld : 1;
    uint8_t dialogMode : 1;
    // The shown option.
    String text;
};

class KeyValueSelectbox : public FormComponent
{
public:
    KeyValueSelectbox(String** options, short* keys, int count, Font_Enum font);
    ~KeyValueSelectbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setOptions(String** options, short* keys, int count);
    int selectedIndex() const { return index; }
    // optionCount when i was taken, else -1 (none selected).
    int setIndex(int i);
    short selectedValue();
    void setValue(short key);
    const char* shownText() const;
    void show(int i) { index = static_cast<int16_t>(i); }

    String** options;
    short* keys;
    int16_t optionCount;
    int16_t index;
    int16_t savedIndex;
    Font_Enum font;
    uint8_t editing : 1;
    uint8_t enterHeld : 1;
    uint8_t dialogMode : 1;
};

// A file name chosen in the file pick list; no edit in place.
class FileSelectbox : public FormComponent
{
public:
    FileSelectbox(const char** files, int count, Font_Enum font);
    ~FileSelectbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setIndex(int i);
    const char* selectedValue() const;
    const char* shownText() const;

    const char** files;
    uint16_t fileCount;
    int16_t index;
    Font_Enum font;
    String text;
};
