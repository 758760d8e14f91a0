#pragma once

#include "screens/setup/FormModelType.h"
#include "screens/setup/FormServoParams.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Drives the new-model wizard by keys: name, type, the pages and the final question.
class WizardKeys
{
public:
    explicit WizardKeys(FirmwareHarness& h) : harness(h) {}

    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    Form* top() { return harness.manager()->getActiveForm(); }
    // Steps until the top screen is a T (at most 100 steps); the screen's key delays pass too.
    template <typename T> T* waitFor()
    {
        for (int i = 0; i < 100; ++i) {
            if (auto* form = dynamic_cast<T*>(top())) {
                harness.step(5);
                return form;
            }
            harness.step();
        }
        return nullptr;
    }
    // Types "A" and n - 1 times "a" as the name, then chooses type button `type` (0 Aero,
    // 1 Heli, 2 X-Copter, 3 General).
    void nameAndType(int n, int type)
    {
        FormModelType* wizard = waitFor<FormModelType>();
        ASSERT_NE(wizard, nullptr);
        ASSERT_TRUE(wizard->ready);
        Frame* frame = wizard->getComponent();
        for (int i = 0; i < 10 && frame->getFocusIndex() != 1; ++i)
            tap(KEY_UP);
        ASSERT_EQ(frame->getFocusIndex(), 1);
        tap(KEY_ENTER);
        for (int i = 0; i < n; ++i)
            tap(KEY_ENTER);
        tap(KEY_5);
        chooseType(type);
    }
    // Enters the row of type buttons and presses button `type`.
    void chooseType(int type)
    {
        auto* wizard = dynamic_cast<FormModelType*>(top());
        ASSERT_NE(wizard, nullptr);
        Frame* frame = wizard->getComponent();
        const int typeRow = frame->getComponentsCount() - 1;
        for (int i = 0; i < 10 && frame->getFocusIndex() != typeRow; ++i)
            tap(KEY_UP);
        ASSERT_EQ(frame->getFocusIndex(), typeRow);
        auto* row = static_cast<Row*>(frame->getComponent(typeRow));
        if (!row->isEntered())
            tap(KEY_ENTER);
        for (int i = 0; i < 10 && row->getFocusIndex() != type; ++i)
            tap(KEY_UP);
        ASSERT_EQ(row->getFocusIndex(), type);
        tap(KEY_ENTER);
        ASSERT_TRUE(wizard->typeButtons[type]->selected);
    }
    // F5 on each page until the final question; the titles of the pages passed.
    std::vector<std::string> forwardToQuestion()
    {
        std::vector<std::string> pages;
        harness.step(3);
        for (int i = 0; i < 10 && !dynamic_cast<FormYesNo*>(top()); ++i) {
            pages.push_back(top()->getTitle() ? top()->getTitle()->c_str() : "");
            tap(KEY_5);
            harness.step(3);
        }
        return pages;
    }
    // Yes to the final question, then escape on the servo settings that follow.
    void createAndActivate()
    {
        ASSERT_NE(waitFor<FormYesNo>(), nullptr);
        tap(KEY_5);
        ASSERT_NE(waitFor<FormServoParams>(), nullptr);
        tap(KEY_ESC);
        harness.step(5);
    }
    // The whole wizard with a name of n letters and that type, from its first page.
    void makeModel(int n, int type)
    {
        nameAndType(n, type);
        tap(KEY_5);
        forwardToQuestion();
        createAndActivate();
    }

    FirmwareHarness& harness;
};
