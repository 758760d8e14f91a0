#pragma once

#include "model/Model.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"

#include <gtest/gtest.h>

#include <memory>

// Model setup screens on the active model (or a wizard model) over a plain bottom screen.
class SetupFixture : public DialogFixture
{
protected:
    static Model& active() { return config.model; }

    // A fresh active model of that type, in use (state 1), with functions of these codes and labels.
    static void makeModel(ModelType type, std::initializer_list<std::pair<short, const char*>> functions = {})
    {
        Model fresh(config.getChannels());
        Model::startEditing();
        config.model = fresh;
        config.model.modelType = type;
        config.model.state = 1;
        for (const auto& f : functions)
            addFunction(config.model, f.first, f.second);
        config.model.finishEditing(false);
    }

    static void addFunction(Model& model, short code, const char* label)
    {
        ModelFunction function(code);
        function.label.assign(label);
        model.addFunction(function);
    }

    // Saves all, then loads the active model's file into a new model.
    static std::unique_ptr<Model> saveAndReload()
    {
        EXPECT_EQ(saveAll(), 0);
        auto loaded = std::make_unique<Model>(config.getChannels());
        EXPECT_EQ(loaded->load(config.model.fileName, false), 0);
        return loaded;
    }

    // The focused row of the top screen's frame moves to `row`.
    void focusRow(int row)
    {
        harness.runOnFirmware([this, row] { harness.manager()->getActiveForm()->getComponent()->setFocus(true, row); });
    }

    // Edits the box of a row by keys: ENTER, `times` taps of `key`, ENTER.
    void editRow(int row, uint32_t key, int times)
    {
        focusRow(row);
        tap(KEY_ENTER);
        for (int i = 0; i < times; ++i)
            tap(key);
        tap(KEY_ENTER);
    }

    template <typename T> T* child(Frame* frame, int row, int slot)
    {
        return static_cast<T*>(static_cast<Row*>(frame->getComponent(row))->getComponent(slot));
    }
};
