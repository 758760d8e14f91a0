#pragma once

class Display;
class Form;

// The one display of the benchmarks, with the headless application object it needs.
Display& benchDisplay();

// Paints a screen as the form manager does: title, soft keys, fixed first row and the list.
void paintForm(Form& form);
