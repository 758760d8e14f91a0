#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class FormDataAnalyzer;
class Selectbox;

// The analyzer's display units: distance, speed, temperature, pressure, volume and flow. Any
// change goes straight into the analyzer and marks it modified; returnValue() is 1 after one.
class FormDataAnalyzerConfig : public Form
{
public:
    explicit FormDataAnalyzerConfig(FormDataAnalyzer* analyzer);
    ~FormDataAnalyzerConfig() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int64_t returnValue() override { return changed ? 1 : 0; }

    FormDataAnalyzer* analyzer;
    Selectbox* boxes[6];
    String* choices[6][5];
    // The unit tables as Strings for the choice boxes.
    String texts[6][5];
    bool changed;

private:
    static void unitChanged(void* context, FormComponent* sender);
    bool loading;
};
