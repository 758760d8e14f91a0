/*
 * Builds the default names of functions and flight modes from message numbers, in whatever
 * language the caller's MessageText callback supplies. Two constant tables tie names to messages,
 * and one pass over both, also run at compile time, yields the distinct numbers a
 * DefaultLabelTexts snapshot must hold. A snapshot filled by capture() or read() can be passed as
 * context together with DefaultLabelTexts::text, so that a flight mode label is recognised in one
 * language and given back in the one in use.
 */
#include "model/ModelDefaultLabels.h"

#include "model/Model.h"
#include "model/ModelFunction.h"
#include "settings/Locale.h"

namespace {

struct DefaultLabel
{
    unsigned char types; // bit (1 << model type)
    short code;
    short message;
    const char* suffix;
    bool cutToNine;
};

constexpr unsigned char cAERO = 1 << MODEL_AERO;
constexpr unsigned char cHELI = 1 << MODEL_HELI;
constexpr unsigned char cGENERAL = 1 << MODEL_GENERAL;
constexpr unsigned char cCOPTER = 1 << MODEL_COPTER;

// The lookup takes the first row whose type bit and code both match, so rows that share a code
// keep their types apart: throttle has one row for aeroplanes and helicopters, one for
// multicopters and one for general models.
constexpr DefaultLabel kLabels[] = {
    {cAERO, FUNC_AILERON, 107, "", false},
    {cAERO, FUNC_ELEVATOR, 108, "", false},
    {cAERO, FUNC_RUDDER, 109, "", false},
    {cAERO | cHELI, FUNC_THROTTLE, 110, "", false},
    {cAERO, FUNC_FLAP, 112, "", false},
    {cAERO, FUNC_AIRBRAKE, 111, "", false},
    {cAERO | cCOPTER, FUNC_GEAR, 113, "", false},
    {cAERO | cHELI | cCOPTER, FUNC_GYRO, 300, "", false},
    {cHELI, FUNC_COLLECTIVE, 297, "", false},
    {cHELI, FUNC_HELI_ROLL, 296, "", false},
    {cHELI, FUNC_HELI_PITCH, 449, "", false},
    {cHELI, FUNC_HELI_YAW, 298, "", false},
    {cAERO | cHELI | cCOPTER, FUNC_GYRO2, 300, "2", true},
    {cAERO | cHELI | cCOPTER, FUNC_GYRO3, 300, "3", true},
    {cHELI, FUNC_GOVERNOR, 341, "", false},
    {cCOPTER, FUNC_THROTTLE, 671, "", false},
    {cCOPTER, FUNC_AILERON, 668, "", false},
    {cCOPTER, FUNC_ELEVATOR, 669, "", false},
    {cCOPTER, FUNC_RUDDER, 670, "", false},
    {cCOPTER, FUNC_FLIGHT_MODE_CHANNEL, 38, "", false},
    {cCOPTER, FUNC_GIMBAL_ROLL, 618, " R", false},
    {cCOPTER, FUNC_GIMBAL_PITCH, 618, " P", false},
    {cCOPTER, FUNC_GIMBAL_YAW, 618, " Y", false},
    {cGENERAL, FUNC_THROTTLE, 122, "", false},
};

// The names of the flight modes the program makes: the default mode and autorotation.
constexpr short kFlightModeMessages[] = {22, 349};

// Every message of a default name once, in table order; the number of them.
constexpr int defaultNameMessages(short (&out)[DefaultLabelTexts::cCOUNT])
{
    short all[sizeof kLabels / sizeof kLabels[0] + sizeof kFlightModeMessages / sizeof kFlightModeMessages[0]] = {};
    int total = 0;
    for (const DefaultLabel& entry : kLabels)
        all[total++] = entry.message;
    for (short id : kFlightModeMessages)
        all[total++] = id;
    // Messages 300 and 618 each stand in three rows, so the 26 collected numbers shrink to 22
    // distinct ones.
    int n = 0;
    for (int i = 0; i < total; ++i) {
        bool known = false;
        for (int j = 0; j < i && !known; ++j)
            known = all[j] == all[i];
        if (known)
            continue;
        // The write stops at the end of out but the count goes on, so the static_assert compares
        // the true total with the array size.
        if (n < DefaultLabelTexts::cCOUNT)
            out[n] = all[i];
        ++n;
    }
    return n;
}

constexpr int countDefaultNameMessages()
{
    short out[DefaultLabelTexts::cCOUNT] = {};
    return defaultNameMessages(out);
}

static_assert(countDefaultNameMessages() <= DefaultLabelTexts::cCOUNT, "a snapshot keeps every default name");

// The assignment treats every type other than aeroplane, helicopter and multicopter as general.
int typeBit(int modelType)
{
    if (modelType == MODEL_AERO || modelType == MODEL_HELI || modelType == MODEL_COPTER)
        return 1 << modelType;
    return cGENERAL;
}

} // namespace

bool defaultFunctionLabel(int modelType, short code, MessageText text, void* context, String* label)
{
    const int bit = typeBit(modelType);
    for (const DefaultLabel& entry : kLabels) {
        if ((entry.types & bit) == 0 || entry.code != code)
            continue;
        const char* message = text(entry.message, context);
        // A message the language lacks ends the lookup with label untouched.
        if (!message)
            return false;
        label->assign(message);
        // The width is settled before the suffix is appended, so the 2 or 3 that tells the further
        // gyros apart is not subject to it.
        if (entry.cutToNine)
            label->paddingTo(9, true, ' ');
        label->append(entry.suffix);
        return true;
    }
    return false;
}

bool defaultFlightModeLabel(const String& label, MessageText text, void* context, String* now)
{
    // The match is made in the language of text, but the result comes from the language in use;
    // now is written only when both have the message.
    for (short id : kFlightModeMessages) {
        const char* message = text(id, context);
        if (!message || !(label == message))
            continue;
        const char* current = currentMessageText(id, nullptr);
        if (!current)
            return false;
        now->assign(current);
        return true;
    }
    return false;
}

const char* currentMessageText(int id, void*)
{
    String* text = locale.get(static_cast<LocaleMessages>(id));
    return text ? text->c_str() : nullptr;
}

const char* englishMessageText(int id, void*)
{
    return locale.getDefault(static_cast<LocaleMessages>(id));
}

void DefaultLabelTexts::capture()
{
    short ids[cCOUNT] = {};
    const int n = defaultNameMessages(ids);
    for (int i = 0; i < cCOUNT; ++i) {
        // Slots past the n collected numbers get id 0 and an empty text.
        entries[i].id = i < n ? ids[i] : 0;
        const char* message = i < n ? currentMessageText(ids[i], nullptr) : nullptr;
        entries[i].text.assign(message ? message : "");
    }
}

bool DefaultLabelTexts::read(const char* code)
{
    short ids[cCOUNT] = {};
    const int n = defaultNameMessages(ids);
    String texts[cCOUNT];
    // English goes in first, so a message that the language file does not supply still has a
    // wording.
    for (int i = 0; i < n; ++i)
        texts[i].assign(englishMessageText(ids[i], nullptr));
    const bool whole = Locale::readTexts(code, ids, n, texts) == 0;
    // The entries are replaced whatever the result, so the former snapshot does not survive a
    // false return.
    for (int i = 0; i < cCOUNT; ++i) {
        entries[i].id = i < n ? ids[i] : 0;
        entries[i].text.assign(i < n ? texts[i] : String());
    }
    return whole;
}

// The context must point to a DefaultLabelTexts. The returned pointer belongs to its entry, so a
// later capture() or read() on that snapshot may invalidate it.
const char* DefaultLabelTexts::text(int id, void* context)
{
    const auto* self = static_cast<const DefaultLabelTexts*>(context);
    for (const Entry& entry : self->entries) {
        if (entry.id == id)
            return entry.text.c_str();
    }
    return nullptr;
}
