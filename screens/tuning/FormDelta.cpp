/*
 * Supplies FormTailMix with the constant settings of the delta mix and adds no behaviour of its
 * own.
 */
#include "screens/tuning/FormDelta.h"

#include "model/Model.h"

namespace {

const TailMixKind kDelta = {386, 19, 4, 0, nullptr, FUNC_AILERON, 120, Model::GLOBAL_DELTA, true, false, false};

} // namespace

FormDelta::FormDelta() : FormTailMix(kDelta)
{
}

Form* FormDelta::instance(void*)
{
    return new FormDelta();
}
