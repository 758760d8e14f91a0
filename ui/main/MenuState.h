#pragma once

// The menus forget their cursor positions.
void TResetMenu();
