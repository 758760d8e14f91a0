#include "ui/main/MenuState.h"

// No menu keeps a cursor position yet.
void TResetMenu() {}
