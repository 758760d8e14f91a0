#pragma once

// The two lines of each of the two terminal boxes, 16 characters each, in the sensor character set.
extern char velaboxText1[17];
extern char velaboxText2[17];
extern char velaboxText3[17];
extern char velaboxText4[17];
