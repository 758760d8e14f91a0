/*
 * Gives the sentences and the button label shown while the data folder does not answer, in the
 * built-in languages. folderNoticeText() picks a row of a constant table by language code and a
 * column by notice, then puts the folder into the sentence. desktopLanguage() turns the system's
 * locale into a code to look up there, so its result can be passed straight on as the language.
 * Nothing here touches the folder itself.
 */
#include "app/FolderNotice.h"

#include <QLocale>

namespace {

struct Texts
{
    // The program's own codes, which are not all the ISO ones: Czech is "cz" and Swedish is "se".
    const char* code;
    // Indexed by the value of FolderNotice, so a new notice needs a larger array and a text at the
    // same place in each row; a row left short would hold a null pointer there.
    const char* texts[4];
};

// In the order of FolderNotice.
const Texts cTEXTS[] = {
    {"en",
     {"The data folder %1 does not answer. The program waits for it: what is saved there is saved once it "
      "answers.",
      "Ending waits for the data folder %1 to answer: the model and the settings are saved there first.",
      "The data folder %1 does not answer. The program starts once it answers.", "Quit"}},
    {"cz",
     {"Datová složka %1 neodpovídá. Program na ni čeká: co se do ní ukládá, uloží se, jakmile odpoví.",
      "Ukončení čeká, až datová složka %1 odpoví: nejprve se do ní uloží model a nastavení.",
      "Datová složka %1 neodpovídá. Program se spustí, jakmile odpoví.", "Ukončit"}},
    {"de",
     {"Der Datenordner %1 antwortet nicht. Das Programm wartet auf ihn: Was dort gespeichert wird, wird "
      "gespeichert, sobald er antwortet.",
      "Das Beenden wartet, bis der Datenordner %1 antwortet: Modell und Einstellungen werden zuerst dort "
      "gespeichert.",
      "Der Datenordner %1 antwortet nicht. Das Programm startet, sobald er antwortet.", "Beenden"}},
    {"es",
     {"La carpeta de datos %1 no responde. El programa la espera: lo que se guarda allí se guardará en cuanto "
      "responda.",
      "El cierre espera a que la carpeta de datos %1 responda: primero se guardan allí el modelo y los ajustes.",
      "La carpeta de datos %1 no responde. El programa se iniciará en cuanto responda.", "Salir"}},
    {"fr",
     {"Le dossier de données %1 ne répond pas. Le programme l'attend : ce qui doit y être enregistré le sera dès "
      "qu'il répondra.",
      "La fermeture attend que le dossier de données %1 réponde : le modèle et les réglages y sont d'abord "
      "enregistrés.",
      "Le dossier de données %1 ne répond pas. Le programme démarrera dès qu'il répondra.", "Quitter"}},
    {"it",
     {"La cartella dati %1 non risponde. Il programma la attende: ciò che va salvato lì sarà salvato appena "
      "risponde.",
      "La chiusura attende che la cartella dati %1 risponda: il modello e le impostazioni vengono salvati prima "
      "lì.",
      "La cartella dati %1 non risponde. Il programma si avvierà appena risponde.", "Esci"}},
    {"pt",
     {"A pasta de dados %1 não responde. O programa aguarda: o que se guarda lá será guardado assim que ela "
      "responder.",
      "O fecho aguarda que a pasta de dados %1 responda: primeiro são lá guardados o modelo e as configurações.",
      "A pasta de dados %1 não responde. O programa arranca assim que ela responder.", "Sair"}},
    {"se",
     {"Datakatalogen %1 svarar inte. Programmet väntar på den: det som sparas där sparas så snart den svarar.",
      "Avslutningen väntar på att datakatalogen %1 svarar: modellen och inställningarna sparas där först.",
      "Datakatalogen %1 svarar inte. Programmet startar så snart den svarar.", "Avsluta"}},
    {"zh",
     {"数据目录 %1 没有响应。程序正在等待它：要保存到那里的内容会在它响应后保存。",
      "正在等待数据目录 %1 响应后退出：模型和设置会先保存到那里。",
      "数据目录 %1 没有响应。程序会在它响应后启动。", "退出"}},
};

} // namespace

QString folderNoticeText(FolderNotice notice, const QString& language, const QString& folder)
{
    // English stays chosen when no code matches, as with "pl" or an empty string.
    const Texts* texts = &cTEXTS[0];
    for (const Texts& t : cTEXTS) {
        if (language == QLatin1String(t.code))
            texts = &t;
    }
    const QString text = QString::fromUtf8(texts->texts[static_cast<int>(notice)]);
    // The button's label has no %1, and arg() would warn about the missing place marker.
    return notice == FolderNotice::Quit ? text : text.arg(folder);
}

QString desktopLanguage()
{
    // A name such as "de_AT" is cut to "de", while "cs_CZ" gives "cs" and then "cz". A language
    // without a row, say "pl_PL", goes on as "pl" and gets the English texts.
    const QString code = QLocale::system().name().left(2);
    if (code == "cs")
        return "cz";
    if (code == "sv")
        return "se";
    return code;
}
