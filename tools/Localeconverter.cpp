#include "tools/Localeconverter.h"

// Stand-in: an empty window until the language converter is built.
Localeconverter::Localeconverter(QWidget* parent)
    : QFrame(parent)
{
    setObjectName("Localeconverter");
    setWindowTitle("Localization");
}
