#pragma once

#include "ui/ButtonCode.h"

#include <cstddef>

class FlightMode;
class FlightModeScope;
class Form;
class Model;
class String;

// What the butterfly screens share: who may open them, the scope flag, the copy of every
// butterfly field, the "Apply" key and the grey preview brackets of the in-flight adjustment.
namespace AirbrakeCommon {

// Indices of FlightMode::brakeAdjust.
enum Adjust { ADJUST_DIFF = 0, ADJUST_AILERON = 1, ADJUST_FLAP = 2, ADJUST_ELEVATOR = 3 };
// First entries of FlightMode::brakeMix per servo kind.
enum MixBase { MIX_AILERON = 0, MIX_FLAP = 4, MIX_ELEVATOR = 8 };

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_APPLY = 443;
constexpr int cMESSAGE_BUTTERFLY = 441;
constexpr int cHELP_PAGE = 14;
constexpr int cMIX_LIMIT = 200;
constexpr int cDIFF_LIMIT = 100;

// An aeroplane with a wing type other than 0. The caller holds the editing bracket.
bool allowed(const Model& model);
bool global(const Model& model);
// Copies every butterfly field of a flight mode.
void copy(const FlightMode& from, FlightMode& to);
// Sets soft key `key` to "Apply", greyed unless the adjustment is available. Takes the bracket.
void showApplyKey(Form* form, int key, Model* model);
// "Apply" for the flight mode at index: false (nothing done) unless the adjustment is available.
// Takes the bracket.
bool apply(Model* model, int index);
// The current value of the active mode's adjustment control, 0 when none. Caller holds the bracket.
int adjustLevel(Model& model);
// "(" + clamp(value + level x adjust / 4000) + ")" or "(    )" when adjust is 0.
void bracket(char* out, std::size_t size, int value, int adjust, int level, int limit);
int clamp(int value, int limit);
// The start of an edit: null (nothing held) while loading or without a shown mode, else the
// shown mode with the editing bracket taken; the caller ends it with finishEditing(true).
FlightMode* startEdit(FlightModeScope& scope);
// The keys every butterfly screen shares: F1 "Sym." (when symmetricKey), F2 the servo view, F5
// and ESC close. False for another key.
bool sharedKey(Form* form, ButtonCode key, bool symmetricKey);
// The label of the function with a code, or the message when the model has none.
void functionLabel(Model& model, short code, int message, String& out);

} // namespace AirbrakeCommon
