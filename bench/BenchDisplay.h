#pragma once

class Display;

// One offscreen display for all benchmarks; the widget needs an application object.
Display& benchDisplay();
