/*
 * Turns the messages about the data folder's lock into text in one of nine languages. A table
 * holds one row of patterns for each language. A caller names a message by its FolderLockText
 * value and passes the words and the holder that belong in it; the row is looked up, the holder is
 * worded in the same language, and both are put into the pattern in a single pass. A
 * FolderLockNote keeps such messages unworded, in the order they were added, and words them when
 * asked for a language. The table is constant, so calls share no state that changes.
 */
#include "app/FolderLockText.h"

namespace {

// StartTitle has to stay the last enumerator, with the values running from 0 without gaps, because
// they are used directly as indexes into a row. An enumerator added behind StartTitle would not be
// counted here and would read past the end of the row.
constexpr int cTEXT_COUNT = static_cast<int>(FolderLockText::StartTitle) + 1;

// One language's row. The table fills it by position, so the order of the fields matters: code,
// gap, then the patterns. A row with more patterns than cTEXT_COUNT does not compile, but a
// shorter one does: the missing entries at its end become null pointers, which fromUtf8 turns into
// empty messages. A pattern left out in the middle shifts those after it to the wrong enumerator
// without any error, so a new message has to go into every row at the same position.
struct Texts
{
    // Compared exactly with the language a caller asks for, and case counts. Czech is "cz" and
    // Swedish "se" here, so "cs", "sv", "DE" or "de_DE" match no row and get English.
    const char* code;
    // Between two messages of one note.
    const char* gap;
    // UTF-8 patterns in which %1 to %9 stand for the caller's words and %H for the worded holder.
    // All languages get the same word list, so a number must mean the same thing in each row,
    // while a translation may use the places in another order or repeat one: the Chinese text for
    // a lock file made again names the folder, %2, before the file, %1.
    const char* texts[cTEXT_COUNT];
};

// In the order of FolderLockText.
const Texts cTEXTS[] = {
    {"en",
     " ",
     {"The lock file %1 cannot be written (%2): programs on other computers will not see that this one uses the "
      "data folder.",
      "Something that was no lock file stood at the name of the lock file %1 and was moved to %2.",
      "The data folder %1 cannot be locked (%2); a second program on it will not be stopped.",
      "The lock file %1 of the data folder %2 was removed or changed while this program ran; it is made again.",
      "The lock file %1 of the data folder %2 was removed or changed while this program ran and cannot be made "
      "again (%3): programs on other computers will not see that this one uses the folder.",
      "What stood at its name was moved to %1.",
      "The data folder %1 is now also used by %H. Quit one of the two: a model or the settings that both change "
      "are saved apart.",
      "The data folder %1 is now also used by %H on %2, another computer with this computer's machine id (a "
      "cloned system). Quit one of the two: a model or the settings that both change are saved apart.",
      "The data folder %1 is now also used by %H, which reaches it as %2 (a network share mounted twice: its "
      "system lock holds within one mount only). Quit one of the two: a model or the settings that both change "
      "are saved apart.",
      "The data folder %1 is now also used by %H. Its lock file was removed while this program ran. Quit one of "
      "the two: a model or the settings that both change are saved apart.",
      "The data folder %1 is in use by %H. Only one program at a time can use it: this one ends without changing "
      "anything.",
      "That program reaches the folder as %1.",
      "The data folder %1 is in use by %H on %2, a computer with this computer's machine id (a cloned system), "
      "which keeps the lock file %3 up to date. Only one program at a time can use it: this one ends without "
      "changing anything. Give each computer a machine id of its own.",
      "The data folder %1 is in use by %H, says its lock file %2, which was written on another computer and "
      "cannot be checked from here. If no program runs with this folder on %3 (a folder synced or restored from "
      "there), remove %2 and start again. This one ends without changing anything.",
      "another program", "%1 (process %2)", "%1 (process %2 on %3)", "Data folder lock", "Data folder in use"}},
    {"cz",
     " ",
     {"Do souboru zámku %1 nelze zapisovat (%2): programy na jiných počítačích neuvidí, že tento program "
      "používá datovou složku.",
      "Na místě souboru zámku %1 stálo něco, co nebylo souborem zámku, a bylo to přesunuto do %2.",
      "Datovou složku %1 nelze zamknout (%2); druhý program, který ji použije, nebude zastaven.",
      "Soubor zámku %1 datové složky %2 byl za běhu tohoto programu odstraněn nebo změněn; vytváří se znovu.",
      "Soubor zámku %1 datové složky %2 byl za běhu tohoto programu odstraněn nebo změněn a nelze jej vytvořit "
      "znovu (%3): programy na jiných počítačích neuvidí, že tento program složku používá.",
      "To, co stálo na jeho místě, bylo přesunuto do %1.",
      "Datovou složku %1 nyní používá také %H. Jeden z nich ukončete: model nebo nastavení, které mění oba, "
      "ukládá každý zvlášť.",
      "Datovou složku %1 nyní používá také %H na %2, jiném počítači se stejným ID počítače jako tento "
      "(klonovaný systém). Jeden z nich ukončete: model nebo nastavení, které mění oba, ukládá každý zvlášť.",
      "Datovou složku %1 nyní používá také %H, který k ní přistupuje jako %2 (síťová složka připojená dvakrát: "
      "její systémový zámek platí jen v rámci jednoho připojení). Jeden z nich ukončete: model nebo nastavení, "
      "které mění oba, ukládá každý zvlášť.",
      "Datovou složku %1 nyní používá také %H. Její soubor zámku byl za běhu tohoto programu odstraněn. Jeden z "
      "nich ukončete: model nebo nastavení, které mění oba, ukládá každý zvlášť.",
      "Datovou složku %1 používá %H. Složku může používat vždy jen jeden program: tento se ukončí, aniž by "
      "cokoli změnil.",
      "Ten program přistupuje ke složce jako %1.",
      "Datovou složku %1 používá %H na %2, počítači se stejným ID počítače jako tento (klonovaný systém), který "
      "udržuje soubor zámku %3 aktuální. Složku může používat vždy jen jeden program: tento se ukončí, aniž by "
      "cokoli změnil. Dejte každému počítači vlastní ID.",
      "Datovou složku %1 používá %H, uvádí její soubor zámku %2, který byl zapsán na jiném počítači a odsud jej "
      "nelze ověřit. Pokud na %3 s touto složkou žádný program neběží (složka odtamtud synchronizovaná nebo "
      "obnovená), odstraňte %2 a spusťte program znovu. Tento program se ukončí, aniž by cokoli změnil.",
      "jiný program", "%1 (proces %2)", "%1 (proces %2 na %3)", "Zámek datové složky", "Datová složka se používá"}},
    {"de",
     " ",
     {"Die Sperrdatei %1 kann nicht geschrieben werden (%2): Programme auf anderen Computern sehen nicht, dass "
      "dieses den Datenordner verwendet.",
      "Unter dem Namen der Sperrdatei %1 stand etwas, das keine Sperrdatei war; es wurde nach %2 verschoben.",
      "Der Datenordner %1 kann nicht gesperrt werden (%2); ein zweites Programm darauf wird nicht aufgehalten.",
      "Die Sperrdatei %1 des Datenordners %2 wurde entfernt oder geändert, während dieses Programm lief; sie wird "
      "neu angelegt.",
      "Die Sperrdatei %1 des Datenordners %2 wurde entfernt oder geändert, während dieses Programm lief, und kann "
      "nicht neu angelegt werden (%3): Programme auf anderen Computern sehen nicht, dass dieses den Ordner "
      "verwendet.",
      "Was unter ihrem Namen stand, wurde nach %1 verschoben.",
      "Den Datenordner %1 verwendet jetzt auch %H. Beenden Sie eines der beiden Programme: Ein Modell oder die "
      "Einstellungen, die beide ändern, speichert jedes für sich.",
      "Den Datenordner %1 verwendet jetzt auch %H auf %2, einem anderen Computer mit der Maschinen-ID dieses "
      "Computers (ein geklontes System). Beenden Sie eines der beiden Programme: Ein Modell oder die "
      "Einstellungen, die beide ändern, speichert jedes für sich.",
      "Den Datenordner %1 verwendet jetzt auch %H, das ihn als %2 erreicht (eine doppelt eingebundene "
      "Netzwerkfreigabe: Ihre Systemsperre gilt nur innerhalb einer Einbindung). Beenden Sie eines der beiden "
      "Programme: Ein Modell oder die Einstellungen, die beide ändern, speichert jedes für sich.",
      "Den Datenordner %1 verwendet jetzt auch %H. Seine Sperrdatei wurde entfernt, während dieses Programm lief. "
      "Beenden Sie eines der beiden Programme: Ein Modell oder die Einstellungen, die beide ändern, speichert "
      "jedes für sich.",
      "Den Datenordner %1 verwendet %H. Nur ein Programm zugleich kann ihn verwenden: Dieses wird beendet, ohne "
      "etwas zu ändern.",
      "Jenes Programm erreicht den Ordner als %1.",
      "Den Datenordner %1 verwendet %H auf %2, einem Computer mit der Maschinen-ID dieses Computers (ein "
      "geklontes System), der die Sperrdatei %3 aktuell hält. Nur ein Programm zugleich kann ihn verwenden: "
      "Dieses wird beendet, ohne etwas zu ändern. Geben Sie jedem Computer eine eigene Maschinen-ID.",
      "Den Datenordner %1 verwendet %H, sagt seine Sperrdatei %2, die auf einem anderen Computer geschrieben "
      "wurde und von hier aus nicht geprüft werden kann. Läuft auf %3 kein Programm mit diesem Ordner (ein von "
      "dort synchronisierter oder wiederhergestellter Ordner), entfernen Sie %2 und starten Sie neu. Dieses "
      "Programm wird beendet, ohne etwas zu ändern.",
      "ein anderes Programm", "%1 (Prozess %2)", "%1 (Prozess %2 auf %3)", "Sperre des Datenordners",
      "Datenordner wird verwendet"}},
    {"es",
     " ",
     {"No se puede escribir el archivo de bloqueo %1 (%2): los programas de otros ordenadores no verán que este "
      "usa la carpeta de datos.",
      "En el nombre del archivo de bloqueo %1 había algo que no era un archivo de bloqueo; se ha movido a %2.",
      "No se puede bloquear la carpeta de datos %1 (%2); no se detendrá un segundo programa que la use.",
      "El archivo de bloqueo %1 de la carpeta de datos %2 se eliminó o cambió mientras este programa funcionaba; "
      "se vuelve a crear.",
      "El archivo de bloqueo %1 de la carpeta de datos %2 se eliminó o cambió mientras este programa funcionaba y "
      "no se puede volver a crear (%3): los programas de otros ordenadores no verán que este usa la carpeta.",
      "Lo que había en su nombre se ha movido a %1.",
      "La carpeta de datos %1 ahora también la usa %H. Cierre uno de los dos: cada uno guarda por su lado un "
      "modelo o los ajustes que ambos cambian.",
      "La carpeta de datos %1 ahora también la usa %H en %2, otro ordenador con el identificador de máquina de "
      "este (un sistema clonado). Cierre uno de los dos: cada uno guarda por su lado un modelo o los ajustes que "
      "ambos cambian.",
      "La carpeta de datos %1 ahora también la usa %H, que llega a ella como %2 (un recurso compartido de red "
      "montado dos veces: su bloqueo del sistema solo vale dentro de un montaje). Cierre uno de los dos: cada uno "
      "guarda por su lado un modelo o los ajustes que ambos cambian.",
      "La carpeta de datos %1 ahora también la usa %H. Su archivo de bloqueo se eliminó mientras este programa "
      "funcionaba. Cierre uno de los dos: cada uno guarda por su lado un modelo o los ajustes que ambos cambian.",
      "La carpeta de datos %1 la usa %H. Solo un programa a la vez puede usarla: este se cierra sin cambiar nada.",
      "Ese programa llega a la carpeta como %1.",
      "La carpeta de datos %1 la usa %H en %2, un ordenador con el identificador de máquina de este (un sistema "
      "clonado), que mantiene al día el archivo de bloqueo %3. Solo un programa a la vez puede usarla: este se "
      "cierra sin cambiar nada. Dé a cada ordenador su propio identificador de máquina.",
      "La carpeta de datos %1 la usa %H, según su archivo de bloqueo %2, que se escribió en otro ordenador y no se "
      "puede comprobar desde aquí. Si en %3 no funciona ningún programa con esta carpeta (una carpeta "
      "sincronizada o restaurada desde allí), elimine %2 y vuelva a iniciar. Este se cierra sin cambiar nada.",
      "otro programa", "%1 (proceso %2)", "%1 (proceso %2 en %3)", "Bloqueo de la carpeta de datos",
      "Carpeta de datos en uso"}},
    {"fr",
     " ",
     {"Le fichier de verrou %1 ne peut pas être écrit (%2) : les programmes d'autres ordinateurs ne verront pas "
      "que celui-ci utilise le dossier de données.",
      "Quelque chose qui n'était pas un fichier de verrou occupait le nom du fichier de verrou %1 ; il a été "
      "déplacé vers %2.",
      "Le dossier de données %1 ne peut pas être verrouillé (%2) ; un second programme qui l'utiliserait ne sera "
      "pas arrêté.",
      "Le fichier de verrou %1 du dossier de données %2 a été supprimé ou modifié pendant que ce programme "
      "tournait ; il est recréé.",
      "Le fichier de verrou %1 du dossier de données %2 a été supprimé ou modifié pendant que ce programme "
      "tournait et ne peut pas être recréé (%3) : les programmes d'autres ordinateurs ne verront pas que celui-ci "
      "utilise le dossier.",
      "Ce qui occupait son nom a été déplacé vers %1.",
      "Le dossier de données %1 est maintenant aussi utilisé par %H. Quittez l'un des deux : chacun enregistre de "
      "son côté un modèle ou les réglages que les deux modifient.",
      "Le dossier de données %1 est maintenant aussi utilisé par %H sur %2, un autre ordinateur qui a "
      "l'identifiant de machine de celui-ci (un système cloné). Quittez l'un des deux : chacun enregistre de son "
      "côté un modèle ou les réglages que les deux modifient.",
      "Le dossier de données %1 est maintenant aussi utilisé par %H, qui l'atteint sous %2 (un partage réseau "
      "monté deux fois : son verrou système ne vaut qu'à l'intérieur d'un seul montage). Quittez l'un des deux : "
      "chacun enregistre de son côté un modèle ou les réglages que les deux modifient.",
      "Le dossier de données %1 est maintenant aussi utilisé par %H. Son fichier de verrou a été supprimé pendant "
      "que ce programme tournait. Quittez l'un des deux : chacun enregistre de son côté un modèle ou les réglages "
      "que les deux modifient.",
      "Le dossier de données %1 est utilisé par %H. Un seul programme à la fois peut l'utiliser : celui-ci se "
      "ferme sans rien modifier.",
      "Ce programme-là atteint le dossier sous %1.",
      "Le dossier de données %1 est utilisé par %H sur %2, un ordinateur qui a l'identifiant de machine de "
      "celui-ci (un système cloné) et qui tient à jour le fichier de verrou %3. Un seul programme à la fois peut "
      "l'utiliser : celui-ci se ferme sans rien modifier. Donnez à chaque ordinateur son propre identifiant de "
      "machine.",
      "Le dossier de données %1 est utilisé par %H, d'après son fichier de verrou %2, écrit sur un autre "
      "ordinateur et impossible à vérifier d'ici. Si aucun programme ne tourne avec ce dossier sur %3 (un dossier "
      "synchronisé ou restauré depuis là-bas), supprimez %2 et relancez. Celui-ci se ferme sans rien modifier.",
      "un autre programme", "%1 (processus %2)", "%1 (processus %2 sur %3)", "Verrou du dossier de données",
      "Dossier de données déjà utilisé"}},
    {"it",
     " ",
     {"Il file di blocco %1 non può essere scritto (%2): i programmi su altri computer non vedranno che questo usa "
      "la cartella dati.",
      "Al nome del file di blocco %1 c'era qualcosa che non era un file di blocco; è stato spostato in %2.",
      "La cartella dati %1 non può essere bloccata (%2); un secondo programma che la usa non verrà fermato.",
      "Il file di blocco %1 della cartella dati %2 è stato rimosso o modificato mentre questo programma era in "
      "esecuzione; viene creato di nuovo.",
      "Il file di blocco %1 della cartella dati %2 è stato rimosso o modificato mentre questo programma era in "
      "esecuzione e non può essere creato di nuovo (%3): i programmi su altri computer non vedranno che questo "
      "usa la cartella.",
      "Ciò che c'era al suo nome è stato spostato in %1.",
      "La cartella dati %1 è ora usata anche da %H. Chiudi uno dei due: ciascuno salva per conto suo un modello o "
      "le impostazioni che entrambi modificano.",
      "La cartella dati %1 è ora usata anche da %H su %2, un altro computer con l'ID macchina di questo computer "
      "(un sistema clonato). Chiudi uno dei due: ciascuno salva per conto suo un modello o le impostazioni che "
      "entrambi modificano.",
      "La cartella dati %1 è ora usata anche da %H, che la raggiunge come %2 (una condivisione di rete montata due "
      "volte: il suo blocco di sistema vale solo all'interno di un montaggio). Chiudi uno dei due: ciascuno salva "
      "per conto suo un modello o le impostazioni che entrambi modificano.",
      "La cartella dati %1 è ora usata anche da %H. Il suo file di blocco è stato rimosso mentre questo programma "
      "era in esecuzione. Chiudi uno dei due: ciascuno salva per conto suo un modello o le impostazioni che "
      "entrambi modificano.",
      "La cartella dati %1 è usata da %H. Solo un programma alla volta può usarla: questo si chiude senza "
      "modificare nulla.",
      "Quel programma raggiunge la cartella come %1.",
      "La cartella dati %1 è usata da %H su %2, un computer con l'ID macchina di questo computer (un sistema "
      "clonato), che tiene aggiornato il file di blocco %3. Solo un programma alla volta può usarla: questo si "
      "chiude senza modificare nulla. Assegna a ogni computer un ID macchina proprio.",
      "La cartella dati %1 è usata da %H, secondo il suo file di blocco %2, scritto su un altro computer e non "
      "verificabile da qui. Se su %3 nessun programma è in esecuzione con questa cartella (una cartella "
      "sincronizzata o ripristinata da lì), rimuovi %2 e riavvia. Questo programma si chiude senza modificare "
      "nulla.",
      "un altro programma", "%1 (processo %2)", "%1 (processo %2 su %3)", "Blocco della cartella dati",
      "Cartella dati in uso"}},
    {"pt",
     " ",
     {"Não é possível escrever o ficheiro de bloqueio %1 (%2): os programas noutros computadores não verão que "
      "este usa a pasta de dados.",
      "No nome do ficheiro de bloqueio %1 estava algo que não era um ficheiro de bloqueio; foi movido para %2.",
      "Não é possível bloquear a pasta de dados %1 (%2); um segundo programa que a use não será impedido.",
      "O ficheiro de bloqueio %1 da pasta de dados %2 foi removido ou alterado enquanto este programa corria; é "
      "criado de novo.",
      "O ficheiro de bloqueio %1 da pasta de dados %2 foi removido ou alterado enquanto este programa corria e "
      "não pode ser criado de novo (%3): os programas noutros computadores não verão que este usa a pasta.",
      "O que estava no seu nome foi movido para %1.",
      "A pasta de dados %1 é agora usada também por %H. Feche um dos dois: cada um guarda à parte um modelo ou as "
      "configurações que ambos alteram.",
      "A pasta de dados %1 é agora usada também por %H em %2, outro computador com o identificador de máquina "
      "deste (um sistema clonado). Feche um dos dois: cada um guarda à parte um modelo ou as configurações que "
      "ambos alteram.",
      "A pasta de dados %1 é agora usada também por %H, que chega a ela como %2 (uma partilha de rede montada "
      "duas vezes: o seu bloqueio de sistema só vale dentro de uma montagem). Feche um dos dois: cada um guarda "
      "à parte um modelo ou as configurações que ambos alteram.",
      "A pasta de dados %1 é agora usada também por %H. O seu ficheiro de bloqueio foi removido enquanto este "
      "programa corria. Feche um dos dois: cada um guarda à parte um modelo ou as configurações que ambos "
      "alteram.",
      "A pasta de dados %1 está a ser usada por %H. Só um programa de cada vez a pode usar: este termina sem "
      "alterar nada.",
      "Esse programa chega à pasta como %1.",
      "A pasta de dados %1 está a ser usada por %H em %2, um computador com o identificador de máquina deste (um "
      "sistema clonado), que mantém atualizado o ficheiro de bloqueio %3. Só um programa de cada vez a pode usar: "
      "este termina sem alterar nada. Dê a cada computador o seu próprio identificador de máquina.",
      "A pasta de dados %1 está a ser usada por %H, segundo o seu ficheiro de bloqueio %2, que foi escrito noutro "
      "computador e não pode ser verificado daqui. Se nenhum programa correr com esta pasta em %3 (uma pasta "
      "sincronizada ou restaurada de lá), remova %2 e inicie de novo. Este termina sem alterar nada.",
      "outro programa", "%1 (processo %2)", "%1 (processo %2 em %3)", "Bloqueio da pasta de dados",
      "Pasta de dados em uso"}},
    {"se",
     " ",
     {"Låsfilen %1 kan inte skrivas (%2): program på andra datorer ser inte att det här programmet använder "
      "datakatalogen.",
      "Något som inte var en låsfil stod under låsfilens namn %1 och flyttades till %2.",
      "Datakatalogen %1 kan inte låsas (%2); ett andra program som använder den stoppas inte.",
      "Låsfilen %1 i datakatalogen %2 togs bort eller ändrades medan det här programmet körde; den skapas på nytt.",
      "Låsfilen %1 i datakatalogen %2 togs bort eller ändrades medan det här programmet körde och kan inte skapas "
      "på nytt (%3): program på andra datorer ser inte att det här programmet använder katalogen.",
      "Det som stod under dess namn flyttades till %1.",
      "Datakatalogen %1 används nu också av %H. Avsluta ett av dem: en modell eller inställningarna som båda "
      "ändrar sparas av vart och ett för sig.",
      "Datakatalogen %1 används nu också av %H på %2, en annan dator med den här datorns maskin-id (ett klonat "
      "system). Avsluta ett av dem: en modell eller inställningarna som båda ändrar sparas av vart och ett för sig.",
      "Datakatalogen %1 används nu också av %H, som når den som %2 (en nätverksresurs som monterats två gånger: "
      "dess systemlås gäller bara inom en montering). Avsluta ett av dem: en modell eller inställningarna som "
      "båda ändrar sparas av vart och ett för sig.",
      "Datakatalogen %1 används nu också av %H. Dess låsfil togs bort medan det här programmet körde. Avsluta ett "
      "av dem: en modell eller inställningarna som båda ändrar sparas av vart och ett för sig.",
      "Datakatalogen %1 används av %H. Bara ett program åt gången kan använda den: det här avslutas utan att "
      "ändra något.",
      "Det programmet når katalogen som %1.",
      "Datakatalogen %1 används av %H på %2, en dator med den här datorns maskin-id (ett klonat system), som "
      "håller låsfilen %3 uppdaterad. Bara ett program åt gången kan använda den: det här avslutas utan att ändra "
      "något. Ge varje dator ett eget maskin-id.",
      "Datakatalogen %1 används av %H, enligt dess låsfil %2, som skrevs på en annan dator och inte kan "
      "kontrolleras härifrån. Om inget program körs med den här katalogen på %3 (en katalog som synkroniserats "
      "eller återställts därifrån), ta bort %2 och starta igen. Det här programmet avslutas utan att ändra något.",
      "ett annat program", "%1 (process %2)", "%1 (process %2 på %3)", "Datakatalogens lås",
      "Datakatalogen används"}},
    {"zh",
     "",
     {"无法写入锁文件 %1（%2）：其他电脑上的程序将看不到本程序正在使用数据目录。",
      "锁文件 %1 的位置上有一个不是锁文件的东西，已将其移到 %2。",
      "无法锁定数据目录 %1（%2）；另一个程序使用它时不会被阻止。",
      "本程序运行期间，数据目录 %2 的锁文件 %1 被删除或更改；已重新创建。",
      "本程序运行期间，数据目录 %2 的锁文件 %1 被删除或更改，且无法重新创建（%3）：其他电脑上的程序将看不到本程序"
      "正在使用该目录。",
      "原先位于该位置的内容已移到 %1。",
      "数据目录 %1 现在也被 %H 使用。请退出其中一个：两者都修改的模型或设置会被各自分别保存。",
      "数据目录 %1 现在也被 %2 上的 %H 使用，%2 是另一台与本机机器 ID 相同的电脑（克隆的系统）。请退出其中一个："
      "两者都修改的模型或设置会被各自分别保存。",
      "数据目录 %1 现在也被 %H 使用，它通过 %2 访问该目录（网络共享被挂载了两次：其系统锁只在一个挂载点内有效）。"
      "请退出其中一个：两者都修改的模型或设置会被各自分别保存。",
      "数据目录 %1 现在也被 %H 使用。本程序运行期间，它的锁文件被删除了。请退出其中一个：两者都修改的模型或设置会被"
      "各自分别保存。",
      "数据目录 %1 正被 %H 使用。同一时间只能有一个程序使用它：本程序将退出，不做任何更改。",
      "该程序通过 %1 访问此目录。",
      "数据目录 %1 正被 %2 上的 %H 使用，%2 是一台与本机机器 ID 相同的电脑（克隆的系统），它在持续更新锁文件 %3。"
      "同一时间只能有一个程序使用它：本程序将退出，不做任何更改。请为每台电脑设置各自的机器 ID。",
      "据锁文件 %2 记载，数据目录 %1 正被 %H 使用；该锁文件是在另一台电脑上写入的，无法在此检查。如果 %3 上没有程序"
      "在使用此目录（例如从那里同步或恢复的目录），请删除 %2 后重新启动。本程序将退出，不做任何更改。",
      "另一个程序", "%1（进程 %2）", "%1（进程 %2，位于 %3）", "数据目录锁", "数据目录正在使用中"}},
};

// Finds the row for a language code. It does not fail: an unknown or empty code gets the English
// row. The reference points into the constant table, so it stays valid for as long as the program
// runs and callers need no copy.
const Texts& textsOf(const QString& language)
{
    // A plain search is enough for nine rows, and it leaves their order free apart from the first
    // one, which serves as the fallback.
    for (const Texts& t : cTEXTS) {
        if (language == QLatin1String(t.code))
            return t;
    }
    // The fallback is the row at index 0, not the one whose code is "en", so English has to stay
    // first in the table. Another row moved to the front would become the language of everyone
    // whose code is unknown.
    return cTEXTS[0];
}

// One pass, so that a word that holds "%2" (a path may) is not read as a place for another.
QString fill(const char* text, const QStringList& words, const QString& holder)
{
    // Decoded before the scan, so that the loop walks UTF-16 units and not bytes. Accented and
    // Chinese characters are then copied intact, and no part of one can be taken for a percent
    // sign.
    const QString pattern = QString::fromUtf8(text);
    QString out;
    // Goes through the pattern only, never through what was put in. With the pattern "%1 (process
    // %2)" and the words "a%2b" and "7" the result is "a%2b (process 7)"; replacing one place
    // after the other would have turned the name into "a7b".
    for (int i = 0; i < pattern.size(); ++i) {
        // A null character stands in behind the last one. It matches neither H nor a digit, so a
        // percent sign at the very end of a pattern is copied as it is and nothing is read past
        // the end.
        const QChar next = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
        // The holder has a mark of its own, so it takes no number and the caller's words count
        // from %1 whether or not a message names a holder. Only the capital H counts; "%h" is
        // copied as text.
        if (pattern[i] == '%' && next == 'H') {
            // An empty holder makes the mark vanish from the text. That does not show in the
            // patterns holderText() fills with an empty holder, as they have no %H in them.
            out += holder;
            // Steps over the H as well; the loop's own increment only passes the percent sign.
            // Without this the H would be copied behind the holder.
            ++i;
        } else if (pattern[i] == '%' && next >= '1' && next <= '9' && next.unicode() - '1' < words.size()) {
            // The place is a single digit counted from 1 and the list counts from 0, so "%1" takes
            // words[0] and "%3" takes words[2]. The condition has checked that index against the
            // size of the list: with two words "%3" is not replaced and stays visible in the
            // message. "%12" is the first word followed by a 2, so a message can have nine
            // numbered words at most.
            out += words[next.unicode() - '1'];
            // Steps over the digit, which would otherwise appear behind the word.
            ++i;
        } else {
            // Takes ordinary characters and each percent sign that starts no known place, such as
            // "%0" or a number without a word. There is no escape for a percent sign: in "%%1" the
            // first one is copied here and the second still begins the place for the first word.
            out += pattern[i];
        }
    }
    return out;
}

// Words the holder for %H in the language of the row it is given, so that the inserted part
// matches the sentence around it. There are three forms, depending on what is known: the name
// alone, the name with the process id, or both with the host. For example, "vela-emulator" with
// pid 1234 gives "vela-emulator (process 1234)" in English when it is local and "vela-emulator
// (process 1234 on boat)" when it is not and its host is "boat".
QString holderText(const Texts& texts, const FolderLockHolder& holder)
{
    // A holder without a name still needs a word that fits into the sentence, so the row's own
    // words for another program stand in for it. They are then treated like a name and can get a
    // process id too: "another program (process 1234)".
    const QString name = holder.name.isEmpty()
                             ? QString::fromUtf8(texts.texts[static_cast<int>(FolderLockText::AnotherProgram)])
                             : holder.name;
    // Zero and below mean that no process id is known. The name then stands alone, even for a
    // holder on another computer, whose host is left out here; a message that has to name the host
    // in that case must carry it among its own words.
    if (holder.pid <= 0)
        return name;
    // Made into text here, without digit grouping, because the places take strings only: 1234567
    // stays "1234567", the form in which process tools show it.
    const QString pid = QString::number(holder.pid);
    // On this computer the process id is enough to find the program, so the host is not mentioned.
    // The pattern comes from the row, which lets a language choose its own word and brackets, such
    // as the full-width ones in Chinese.
    if (holder.local)
        return fill(texts.texts[static_cast<int>(FolderLockText::Process)], {name, pid}, QString());
    // A process id means something only on its own computer, so for a holder elsewhere the host
    // goes with it. An empty host is not caught here and would leave a gap in the brackets, as in
    // "(process 1234 on )".
    return fill(texts.texts[static_cast<int>(FolderLockText::ProcessOn)], {name, pid, holder.host}, QString());
}

} // namespace

// Words one message. The words have to come in the order of the pattern's numbers, and there
// should be as many as its highest one, since a place without a word is shown as it stands. For
// the English text about a folder in use, the word "/data" and a local holder "vela-emulator" with
// pid 1234 give "The data folder /data is in use by vela-emulator (process 1234). Only one program
// at a time can use it", and so on.
QString folderLockText(FolderLockText text, const QString& language, const QStringList& words,
                       const FolderLockHolder& holder)
{
    // Looked up once and used for both the message and the holder, so the two cannot end up in
    // different languages, also when an unknown code falls back to English.
    const Texts& texts = textsOf(language);
    // The holder is worded for every message, including those without %H, where the result is not
    // used; a caller therefore need not know which patterns name one. The enumerator is the index
    // and is not checked against the row, so a value cast from some other number must not be
    // passed.
    return fill(texts.texts[static_cast<int>(text)], words, holderText(texts, holder));
}

// Adds a message to the end of the note without wording it. The same note can so be written to
// standard error in English and shown in a window in another language later, and nobody has to
// know the language when the trouble is found.
void FolderLockNote::add(FolderLockText text, const QStringList& words, const FolderLockHolder& holder)
{
    // The order of the calls is the order of the sentences, and nothing is merged: the same
    // message added twice appears twice. A message that refers back to the one before it, such as
    // the one about what stood at the lock file's name, has to be added after it.
    lines_.append({text, words, holder});
}

// Words the whole note as one line of running text. A note without messages gives an empty string,
// so the text can also tell whether there is anything to say.
QString FolderLockNote::text(const QString& language) const
{
    // Needed here only for the gap between messages; folderLockText() finds the row again for each
    // message and, with the same code, arrives at the same one.
    const Texts& texts = textsOf(language);
    QString out;
    for (const Line& line : lines_) {
        // The gap goes in front of each message except the first, so the text neither begins nor
        // ends with one. It comes from the language's row because languages differ in what they
        // put between two sentences. The test looks at the text so far and not at a position: if
        // the first messages came out empty, no gap would be left at the start.
        if (!out.isEmpty())
            out += QString::fromUtf8(texts.gap);
        // Each message is filled on its own, with its own words and holder, so the numbers start
        // again at %1 in every one. Joining the patterns first and filling them together would
        // give the second message the words of the first.
        out += folderLockText(line.text, language, line.words, line.holder);
    }
    return out;
}
