/*
 * Supplies the fixed description kAilevator to FormTailMix, which does all the work of the screen;
 * only the values differ here.
 */
#include "screens/tuning/FormAilevator.h"

#include "graphics/ModelImages.h"
#include "model/Model.h"

namespace {

const TailMixKind kAilevator = {385, 4, 2, 2, &Images::WingTailClassic, FUNC_AILERON, 120, Model::GLOBAL_AILEVATOR,
                                false, true, true};

} // namespace

FormAilevator::FormAilevator() : FormTailMix(kAilevator)
{
}

Form* FormAilevator::instance(void*)
{
    return new FormAilevator();
}
