#pragma once

class Display;

// The one display of the benchmarks, with the headless application object it needs.
Display& benchDisplay();
