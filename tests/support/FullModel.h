#pragma once

#include "model/Model.h"

#include <memory>

namespace fullmodel {

// A switch item on the slot's own kind with every field of its text away from the unassigned
// form: even n a hardware control with a threshold, odd n another source.
void assign(SwitchItem& item, int n);
// A timer whose run a reload keeps: under "Time-Reset" 1 only a long-reset one.
Timer filledTimer(int i, bool longReset);
// Every list of the model's records full and every field away from its default, built so that a
// load gives it back unchanged.
std::unique_ptr<Model> fullModel(ModelType type);

} // namespace fullmodel
