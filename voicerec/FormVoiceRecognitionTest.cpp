/*
 * Draws the learnt samples' distances as a table of three columns, or just the noise line in graph
 * mode. The keys change page and graphMode, printForm() reads both on each call, and
 * checkButtons() derives the button icons from them. The distances are read from the shared
 * configuration data at each drawing, so no copy has to be kept up to date.
 */
#include "voicerec/FormVoiceRecognitionTest.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "voicerec/VoiceRecognitionData.h"

#include <cmath>

namespace {

enum : int {
    MSG_OK = 10,
    MSG_EMPTY = 25,
    MSG_TITLE = 649,
    MSG_DISTANCES = 665,
    MSG_NOISE = 666,
};

constexpr int cHELP_PAGE = 89;
constexpr int cENTRIES_PER_PAGE = 8;
constexpr int cNOISE_DB = 10;
constexpr int cSAMPLE_X[cVOICE_SAMPLES] = {35, 135, 235};

} // namespace

FormVoiceRecognitionTest::FormVoiceRecognitionTest(bool graph)
    : page(0), graphMode(graph), data(&config.voiceRecognition), shown(new String(48))
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setButton(0, BUTTON_NONE, nullptr);
    setButtonText(4, locale.get(MSG_OK));
    checkButtons();
}

FormVoiceRecognitionTest::~FormVoiceRecognitionTest()
{
    delete shown;
}

void FormVoiceRecognitionTest::checkButtons()
{
    // The arrows trade looks with the page: page 0 gives the left one the alternate icon, page 1
    // the right one.
    setButtonIcon(1, &Images::ButtonLeft, page == 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(2, &Images::ButtonRight, page == 0 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(3, &Images::Graph, graphMode ? BUTTON_ICON_ACTIVE : BUTTON_ICON);
}

void FormVoiceRecognitionTest::printForm(DisplayAdapter* view)
{
    // One work String serves the noise line and each cell, so a text lasts until the next one is
    // built.
    String& text = *shown;
    text.assign(*locale.get(MSG_NOISE));
    text.append(": ");
    text.int2string(cNOISE_DB);
    text.append("dB");
    view->string(10, 23, text, FONT_MINI);
    if (graphMode)
        return;
    view->string(10, 5, *locale.get(MSG_DISTANCES), FONT_BOLD);
    const int first = cENTRIES_PER_PAGE * page;
    for (int e = first; e < first + cENTRIES_PER_PAGE && e < cMAX_VOICE_COMMANDS; ++e) {
        // Rows count from the top of the page: entry 9 on page 1 is its second row, at y = 40 + 12
        // = 52.
        const int y = 40 + 12 * (e - first);
        view->string(10, y, VOICECMD_NAMES[e], FONT_MINI);
        for (int k = 0; k < cVOICE_SAMPLES; ++k) {
            distanceText(e, k, text);
            view->string(cSAMPLE_X[k], y, text, FONT_MINI);
        }
    }
}

void FormVoiceRecognitionTest::distanceText(int entry, int k, String& out) const
{
    out.clear();
    const TimeSeries& sample = data->samples[entry][k];
    const float distance = data->distances[entry * cVOICE_SAMPLES + k];
    // The limit keeps the cast inside the range of int, and a NaN fails the comparison as well;
    // both give the text for an empty slot. A distance of 12.9 shows as 12.
    if (sample.data && sample.count != 0 && std::fabs(distance) < 2e9f)
        out.int2string(static_cast<int>(distance));
    else
        out.assign(*locale.get(MSG_EMPTY));
}

bool FormVoiceRecognitionTest::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_2:
        graphMode = false;
        if (page != 1)
            return false;
        page = 0;
        checkButtons();
        return true;
    case KEY_3:
        graphMode = false;
        if (page != 0)
            return false;
        page = 1;
        checkButtons();
        return true;
    case KEY_4:
        graphMode = !graphMode;
        checkButtons();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}
