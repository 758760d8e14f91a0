#include "model/SwitchItem.h"

// Stand-ins until the sources of switch items are read: every item reads 0 and labels "??".
short SwitchItem::getValue()
{
    return 0;
}

const char* SwitchItem::getLabel() const
{
    return "??";
}
