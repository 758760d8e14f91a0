#include "viewers/TxHelp.h"

#include "base/String.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"

#include <cstdio>

const char* const TxHelp::HTML_FILES[HTML_FILES_COUNT] = {
    "",
    "mainmenu/advprops/wlessmod.htm",
    "mainmenu/advprops/accelmtr.htm",
    "mainmenu/advprops/index.htm",
    "mainmenu/finetun/ailevtr.htm",
    "mainmenu/finetun/airdiff.htm",
    "mainmenu/tmrsnsr/alarms.htm",
    "apps/index.htm",
    "mainmenu/apps/audplyer.htm",
    "mainmenu/model/bconf1.htm",
    "mainmenu/model/bconf2.htm",
    "mainmenu/model/bconf3.htm",
    "mainmenu/model/bconf4.htm",
    "rxset/binding.htm",
    "mainmenu/finetun/buttrfly.htm",
    "rxset/condev.htm",
    "mainmenu/system/config.htm",
    "mainmenu/apps/dataanal.htm",
    "intro/rvrw.htm",
    "mainmenu/finetun/deltamix.htm",
    "rxset/desc.htm",
    "mainmenu/finetun/digitrim.htm",
    "mainmenu/tmrsnsr/disptele.htm",
    "mainmenu/finetun/dualexpo.htm",
    "rxset/failsafe.htm",
    "intro/featur.htm",
    "mainmenu/finetun/index.htm",
    "mainmenu/finetun/flgmodes.htm",
    "mainmenu/finetun/flgmtrm.htm",
    "mainmenu/apps/fmtuner.htm",
    "mainmenu/finetun/freemix.htm",
    "mainmenu/apps/games.htm",
    "mainmenu/finetun/gyrogov.htm",
    "mainmenu/apps/imgsld.htm",
    "index.htm",
    "mainmenu/system/info.htm",
    "initset/initon.htm",
    "initset/index.htm",
    "rxset/install.htm",
    "",
    "intro/index.htm",
    "mainmenu/apps/velabox.htm",
    "mainmenu/system/licmbt.htm",
    "mainmenu/advprops/logsw.htm",
    "mainmenu/index.htm",
    "mainmenu/tmrsnsr/mainscrt.htm",
    "mainmenu/apps/micphone.htm",
    "mainmenu/model/index.htm",
    "mainmenu/model/modelfx.htm",
    "mainmenu/model/modelimg.htm",
    "mainmenu/model/modelsel.htm",
    "initset/nav.htm",
    "mainmenu/model/newmodel.htm",
    "mainmenu/advprops/othmopts.htm",
    "mainmenu/finetun/prgcrvs.htm",
    "rxset/rcsw.htm",
    "mainmenu/system/recvout.htm",
    "rxset/rftx.htm",
    "rxset/rngtest.htm",
    "rxset/index.htm",
    "mainmenu/tmrsnsr/sensrlog.htm",
    "mainmenu/advprops/seqncr.htm",
    "mainmenu/model/servoasg.htm",
    "mainmenu/model/servobal.htm",
    "mainmenu/model/servocal.htm",
    "mainmenu/system/servorng.htm",
    "tipstrck/slcictrl.htm",
    "mainmenu/finetun/snaproll.htm",
    "mainmenu/advprops/sndevnt.htm",
    "mainmenu/advprops/sndpctrl.htm",
    "mainmenu/system/sndvol.htm",
    "mainmenu/model/swashmix.htm",
    "mainmenu/advprops/swsetup.htm",
    "mainmenu/system/syssnd.htm",
    "mainmenu/system/index.htm",
    "intro/techsu.htm",
    "mainmenu/advprops/telectrl.htm",
    "tipstrck/thrtllck.htm",
    "mainmenu/finetun/thrtllim.htm",
    "mainmenu/tmrsnsr/timers.htm",
    "tipstrck/index.htm",
    "mainmenu/tmrsnsr/index.htm",
    "initset/txoff.htm",
    "initset/txon.htm",
    "initset/txrst.htm",
    "mainmenu/system/usb.htm",
    "mainmenu/apps/userapps.htm",
    "mainmenu/tmrsnsr/vario.htm",
    "mainmenu/system/viewinpt.htm",
    "mainmenu/advprops/voicecmd.htm",
    "mainmenu/tmrsnsr/voiceout.htm",
    "mainmenu/finetun/vtailmix.htm",
};

namespace {

// A help page is open (RunHelp returns when it closes): help asked for meanwhile opens none.
bool helpShown = false;

} // namespace

void TxHelp::RunHelp(unsigned char index)
{
    if (index < 1 || index >= HTML_FILES_COUNT || helpShown)
        return;
    char path[96];
    std::snprintf(path, sizeof path, "./Help/%s/%s", Locale::pathCode(config.getLanguage()), HTML_FILES[index]);
    auto* viewer = new FormHtmlViewer(path);
    // A page that cannot be read is known when the renderer answers: the screen then falls back
    // to English, and failing that closes with the message below.
    std::snprintf(path, sizeof path, "./Help/en/%s", HTML_FILES[index]);
    viewer->fallBackTo(path);
    viewer->closeWhenMissing(HTML_FILES[index]);
    FormManager* manager = FormManager::instance(nullptr);
    if (viewer->hasDocument() && manager) {
        helpShown = true;
        manager->addForm(viewer, true);
        helpShown = false;
        return;
    }
    delete viewer;
    String message(locale.get(318)->c_str());
    message.append('\n');
    message.append(HTML_FILES[index]);
    Form::setStatusMessage(&message, 3);
}
