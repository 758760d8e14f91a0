#include "tools/Voicetester.h"

// Stand-in: an empty dialog until the voice tester is built.
Voicetester::Voicetester(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("Voicetester");
    setWindowTitle("Voice Tester");
}
