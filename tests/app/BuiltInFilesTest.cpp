/*
 * Checks the files built into the program: the default settings, the calibration table and the
 * language files. The first three tests parse the resource bytes directly through builtIn(). The
 * last one sets up a temporary data folder and loads a language through Locale, then compares the
 * result with the same resource, so it covers the way from the built-in file to the message table.
 */
#include "app/DataFolder.h"
#include "settings/Locale.h"
#include "settings/LocaleMessages.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace {

QByteArray builtIn(const QString& name)
{
    // Called before each read, so that a test does not depend on another having run first.
    DataFolder::initBuiltInFiles();
    QFile file(":/Resources/" + name);
    // EXPECT is used because ASSERT needs a function returning void. After a failed open the bytes
    // are empty, and the caller's own checks fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

TEST(BuiltInFilesTest, SettingsHoldEveryKeyInOrderWithItsDefault)
{
    const QByteArray bytes = builtIn("Config.jsn");
    const QStringList expectedKeys = {
        "user-Name", "version", "model-File", "language", "transmitter-Mode-No", "distance-Feet",
        "temperature-Fahrenheit", "time-Offset", "logging-Interval-Type", "logging-Status-Type",
        "transmit-Standard-Speed", "sound-Profile", "sound-Volume", "sound-Enabled", "use-User-Menu", "rev-Navig",
        "rol-Navig", "ChkRx", "backlight-Intensity", "backlight-Mode", "backlight-Auto", "color",
        "contrast-Intensity", "warn-Signal", "warn-SignalQ", "warn-Voltage", "inact", "vib1", "vib2", "rf900",
        "fast-Start", "PPM-Type", "PPMJ-Type", "Control-T", "RF-PW", "Screen", "M-Vol-Ctrl", "V-Vol-Ctrl",
        "B-Vol-Ctrl", "P-Vol-Ctrl", "P-Stop-Ctrl", "B-Vol", "V-Vol", "P-Vol", "System-Sound", "USB", "Joy",
        "VoiceSens", "VoiceVol", "VoiceRec"};
    // The keys are taken from the raw text because QJsonObject sorts its keys and would lose the
    // file's order. The pattern needs the colon right after the closing quote, and it would also
    // pick up keys of nested objects.
    QStringList keys;
    const QRegularExpression key("\"([^\"]+)\":");
    for (auto it = key.globalMatch(QString::fromUtf8(bytes)); it.hasNext();)
        keys << it.next().captured(1);
    EXPECT_EQ(keys, expectedKeys);

    const QJsonObject settings = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(settings.value("version").toString(), "4.24");
    EXPECT_EQ(settings.value("user-Name").toString(), "");
    EXPECT_EQ(settings.value("model-File").toString(), "0001Test.jsn");
    EXPECT_EQ(settings.value("language").toString(), "en");
    EXPECT_EQ(settings.value("time-Offset").toInt(), 1);
    EXPECT_EQ(settings.value("backlight-Intensity").toInt(), 1000);
    EXPECT_EQ(settings.value("contrast-Intensity").toInt(), 750);
    EXPECT_EQ(settings.value("warn-Voltage").toInt(), 340);
    EXPECT_EQ(settings.value("Control-T").toArray(),
              QJsonArray({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0}));
    EXPECT_EQ(settings.value("Screen").toString(), "0,0,0,0,1,4000,-1,0");
    EXPECT_EQ(settings.value("P-Stop-Ctrl").toString(), "0,0,0,0,1,4000,-1,0");
    for (const char* volume : {"M-Vol-Ctrl", "V-Vol-Ctrl", "B-Vol-Ctrl", "P-Vol-Ctrl"})
        EXPECT_EQ(settings.value(volume).toString(), "0,0,1,1,0,4000,-1,0") << volume;
    EXPECT_EQ(settings.value("System-Sound").toArray(),
              QJsonArray({"T_DING.WAV", "T_Bound.WAV", "T_TX_BAT.WAV", "T_WEAKS.WAV", "T_WEAKS.WAV", "T_RANGET.WAV",
                          "", "T_DING.WAV", "", "T_ERROR.WAV"}));
    const QJsonArray voice = settings.value("VoiceRec").toArray();
    EXPECT_EQ(voice.size(), 16);
    // The default "x" comes back for an entry that is not a string, so a number or null fails here
    // instead of passing as empty text.
    for (const QJsonValue& text : voice)
        EXPECT_EQ(text.toString("x"), "");
}

TEST(BuiltInFilesTest, CalibrationMatchesTheSliderRanges)
{
    struct Row {
        int min, max, center;
    };
    // Each center is the middle of its range with the fraction cut off: (-1980 + 1995) / 2 = 7.5
    // gives 7, and (202 + 774) / 2 gives 488.
    const Row rows[8] = {{-4056, 4056, 0}, {-4056, 4056, 0}, {-3960, 3960, 0}, {-3960, 3960, 0},
                         {-1980, 1995, 7}, {-990, 990, 0},   {-3960, 3960, 0}, {202, 774, 488}};
    const QJsonArray table = QJsonDocument::fromJson(builtIn("Calib.jsn")).array();
    ASSERT_EQ(table.size(), 20);
    for (int i = 0; i < 20; ++i) {
        const QJsonObject item = table[i].toObject();
        // The first eight controls have ranges of their own, the other twelve share -4000 to 4000.
        // Ids count from 1, so i = 8 is control 9, the first of the shared ones.
        const Row row = i < 8 ? rows[i] : Row{-4000, 4000, 0};
        EXPECT_EQ(item.value("control-Id").toInt(), i + 1);
        EXPECT_EQ(item.value("Min").toInt(), row.min) << i;
        EXPECT_EQ(item.value("Max").toInt(), row.max) << i;
        EXPECT_EQ(item.value("Center").toInt(), row.center) << i;
    }
}

TEST(BuiltInFilesTest, EveryLanguageFileHoldsTheWholeTableUnderItsOwnName)
{
    for (const char* code : DataFolder::cLANGUAGE_CODES) {
        SCOPED_TRACE(code);
        const QJsonArray table = QJsonDocument::fromJson(builtIn(QString(code) + ".jsn")).array();
        // A wrong size ends the test here, before the loop could report a failure for message
        // after message.
        ASSERT_EQ(table.size(), cLOCALE_MESSAGE_COUNT);
        for (int n = 0; n < cLOCALE_MESSAGE_COUNT; ++n) {
            const QJsonObject entry = table[n].toObject();
            ASSERT_EQ(entry.value("id").toInt(), n + 1);
            const QString text = entry.value("text").toString();
            // Entry 0 is the language's own name and differs from file to file, so just its length
            // is checked: at most 15 bytes in UTF-8, where "Čeština" takes 9 for its 7 letters.
            if (n == 0) {
                EXPECT_LT(text.toUtf8().size(), 16);
            } else if (QString(code) == "en" || QString::fromUtf8(Messages[n]).endsWith(".wav")) {
                ASSERT_EQ(text, QString::fromUtf8(Messages[n])) << "message " << n;
            }
        }
    }
    EXPECT_EQ(QJsonDocument::fromJson(builtIn("en.jsn")).array()[0].toObject().value("text").toString(), "English");
}

TEST(BuiltInFilesTest, TheMessageTableLoadsAndListsTheInstalledLanguages)
{
    TempDataDir temp;
    ASSERT_TRUE(DataFolder::prepare(QString::fromStdString(temp.path())));
    Locale table;
    table.setLocaleFromFile("de");
    const QJsonArray german = QJsonDocument::fromJson(builtIn("de.jsn")).array();
    // The table counts from 0 and the ids in the file from 1, so get(8) is the entry with id 9.
    for (int n = 0; n < cLOCALE_MESSAGE_COUNT; ++n)
        ASSERT_EQ(QString::fromUtf8(table.get(n)->c_str()), german[n].toObject().value("text").toString()) << n;
    EXPECT_STREQ(table.get(0)->c_str(), "Deutsch");
    EXPECT_STREQ(table.get(8)->c_str(), "Ja");

    Vector<String*>& names = table.getLanguages();
    ASSERT_EQ(names.count(), 9u);
    EXPECT_STREQ(names[0]->c_str(), "Čeština");
    // Names and codes share one index: position 8 is "zh" in the codes and "中文" in the names. A
    // language added or removed changes the count above and may shift these positions.
    EXPECT_STREQ(table.getCodeByIndex(8), "zh");
    EXPECT_STREQ(names[8]->c_str(), "中文");
}

} // namespace
