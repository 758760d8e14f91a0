#pragma once

#include "ui/Form.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

#include <string>

// The texts of the labels of a frame row (or the label itself), joined by "|".
inline std::string frameRowLabels(Form* form, int row)
{
    FormComponent* component = form->rootFrame->getComponent(row);
    if (auto* label = dynamic_cast<Label*>(component))
        return label->text.c_str();
    auto* r = dynamic_cast<Row*>(component);
    std::string out;
    for (int i = 0; r && i < r->getComponentsCount(); ++i) {
        if (auto* label = dynamic_cast<Label*>(r->getComponent(i)))
            out += (out.empty() ? "" : "|") + std::string(label->text.c_str());
    }
    return out;
}
