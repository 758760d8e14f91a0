#pragma once

// The remembered cursor row of menu levels 0 (main menu), 1 (sub-menu) and 2; negative: none.
signed char TGetMenu(int level);
void TSetMenu(int level, int row);
// All levels forget their rows.
void TResetMenu();

// The fine-tuning screens' shared symmetric switch; starts on (1).
unsigned char SymmetricDisp_Toggle();
unsigned char SymmetricDisp_Get();
