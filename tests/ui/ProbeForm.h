/*
 * Gives tests a plain screen whose behaviour is set through public fields, such as the key that
 * closes it, the timer period and the answers it returns. Afterwards they read the recorded keys
 * and the counts of timer calls and paints.
 */
#pragma once

#include "model/Model.h"
#include "ui/Form.h"

#include <vector>

// A screen that records what the form manager hands it. Its handlers take the model's editing
// flag, which would abort if the step held it while they run.
class ProbeForm : public Form
{
public:
    struct Key
    {
        ButtonCode key;
        int count;
    };

    explicit ProbeForm(int64_t result = 0, bool* deleted = nullptr) : result(result), deleted(deleted) {}
    ~ProbeForm() override
    {
        // Lets a test see the deletion without touching the dead form; the flag must outlive it.
        if (deleted)
            *deleted = true;
    }

    bool buttonClicked(ButtonCode key, int count) override
    {
        Model::startEditing();
        config.model.finishEditing(false);
        keys.push_back({key, count});
        if (key == closeKey)
            removeForm();
        return keyAnswer;
    }
    bool timerCallback() override
    {
        Model::startEditing();
        config.model.finishEditing(false);
        ++timerCalls;
        // With 3 here, the third call sets the period to 0; a value of 0 leaves the period alone.
        if (stopTimerAfter > 0 && timerCalls >= stopTimerAfter)
            period = 0;
        return timerAnswer;
    }
    int getTimeout() override { return period; }
    int64_t returnValue() override { return result; }
    void printForm(DisplayAdapter*) override { ++paints; }

    int count(ButtonCode key) const
    {
        int n = 0;
        for (const Key& k : keys)
            n += k.key == key;
        return n;
    }

    std::vector<Key> keys;
    int timerCalls = 0;
    int paints = 0;
    int period = 0;
    int stopTimerAfter = 0;
    bool keyAnswer = true;
    bool timerAnswer = false;
    ButtonCode closeKey = KEY_NONE;
    int64_t result;
    bool* deleted;
};
