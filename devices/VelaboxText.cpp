#include "devices/VelaboxText.h"

// Stand-in until the terminal box is built: the lines stay empty.
char velaboxText1[17] = {};
char velaboxText2[17] = {};
char velaboxText3[17] = {};
char velaboxText4[17] = {};
