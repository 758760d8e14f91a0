/*
 * Writes JSON descriptions into a test folder, loads them into one settings object and checks what
 * ends up in it. A load takes a device, a page number, an optional second file name and a flag
 * that selects a full read (true) or a page change (false). Pages, items, parameters, lists,
 * rules, commands and the chosen language all live in that object, so a second load shows what is
 * kept and what is replaced. Failed loads are told apart by result code: 2 for a zero hardware id
 * or protocol, 5 for a file that cannot be used, 6 for no matching page and 19 for a content error
 * with its line.
 */
#include "tests/devices/DeviceFixtures.h"

#include <vector>

namespace {

// Swaps only the first occurrence. A pattern that is absent fails the test but still returns the
// text unchanged, because the fatal ASSERT macros cannot be used in a function that returns a
// value.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // The expectation above does not stop the function, and std::string::replace throws when given
    // npos as its position.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Checks a full read of page 1 across every kind of data a description carries, and which
// parameters are marked for reading straight after the load.
TEST_F(DeviceDescTest, LoadsFirstPageOfTheFixture)
{
    ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
    DeviceSettings& s = *settings;
    EXPECT_STREQ(s.name.c_str(), "K4 QV settings");
    EXPECT_STREQ(s.language, "en");
    EXPECT_EQ(s.reqVerH, 1);
    EXPECT_EQ(s.reqVerL, 2);
    EXPECT_EQ(s.deviceId, 0x1234u);
    EXPECT_EQ(s.errorLine, 0);
    // Texts are joined in file order and an item without text leaves an empty place, hence the two
    // bars after "Receiver". Nine bars mean ten items.
    EXPECT_EQ(itemTexts(), "Receiver||Mode|Failsafe|Voltage|Output|p(2)+1|Outputs|Wizard|Reset");

    // The count is asserted first because the loop below dereferences the results for indexes 0 to
    // 17 and a missing parameter gives nullptr.
    ASSERT_EQ(s.params.count(), 18u);
    // Parameters must be sorted by address. The strict comparison also rules out two parameters
    // starting at the same address.
    for (int i = 1; i < 18; ++i)
        EXPECT_LT(s.getDeviceParam(i - 1)->addr, s.getDeviceParam(i)->addr);
    ASSERT_EQ(s.compatibleHw.count(), 1u);
    EXPECT_EQ(s.compatibleHw[0], cHW_K4);
    ASSERT_EQ(s.compatibleProtocols.count(), 1u);
    EXPECT_EQ(s.compatibleProtocols[0], 1);
    EXPECT_EQ(s.lists.count(), 2u);
    EXPECT_EQ(s.rules.count(), 2u);
    ASSERT_EQ(s.commands.count(), 2u);
    EXPECT_EQ(s.commands[0].deviceId, 0x1234u);
    EXPECT_STREQ(s.commands[0].text.c_str(), "Reset to factory settings");
    EXPECT_EQ(s.commands[0].flags, Command::FLAG_CONFIRM);
    EXPECT_EQ(s.commands[1].flags, Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL);
    EXPECT_EQ(s.commands[1].interval, 50);
    EXPECT_EQ(s.commands[1].size, 2);

    DeviceParam* flagged = s.getParamById(16);
    // The flags are spread over two fields, so both are compared whole: a bit stored in the wrong
    // field, or one too many, fails here.
    EXPECT_EQ(flagged->flags, DeviceParam::FLAG_READ | DeviceParam::FLAG_WRITE | DeviceParam::FLAG_C);
    EXPECT_EQ(flagged->moreFlags, DeviceParam::FLAG_B | DeviceParam::FLAG_D);
    EXPECT_TRUE(s.getParamById(5)->isFloat());
    EXPECT_TRUE(s.getParamById(6)->isWritable());
    // "load" items ask for their parameters; other parameters wait.
    EXPECT_TRUE(s.getParamById(4)->flags & DeviceParam::FLAG_READ_REQUEST);
    EXPECT_TRUE(s.getParamById(8)->flags & DeviceParam::FLAG_READ_REQUEST);
    EXPECT_FALSE(s.getParamById(9)->flags & DeviceParam::FLAG_READ_REQUEST);
}

// Each kind of item keeps its own values under data, so this test picks one item of a kind and
// reads back the member that belongs to it.
TEST_F(DeviceDescTest, ItemsKeepTheirTypeData)
{
    ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
    GuiParam* label = itemWithText("Receiver");
    EXPECT_EQ(label->itemType, GuiParam::ITEM_LABEL);
    EXPECT_EQ(label->font, 2);
    EXPECT_EQ(label->data.label.align, 1);
    EXPECT_EQ(label->getWidth(), -1);
    // The open row has no text and cannot be found with itemWithText, so it is taken by position:
    // index 1, right after "Receiver".
    EXPECT_EQ(settings->getGuiParam(1)->data.openRow.items, 2);
    GuiParam* mode = itemWithText("Mode");
    EXPECT_EQ(mode->data.list.paramId, 1);
    EXPECT_EQ(mode->data.list.listId, 1);
    EXPECT_EQ(mode->data.list.options, 3);
    EXPECT_EQ(mode->getWidth(), 120);
    GuiParam* failsafe = itemWithText("Failsafe");
    EXPECT_EQ(failsafe->data.number.max, 1000);
    EXPECT_EQ(failsafe->data.number.decimals, 1);
    EXPECT_EQ(failsafe->refresh, 500);
    EXPECT_EQ(itemWithText("Voltage")->data.number.options, 1);
    GuiParam* output = itemWithText("Output");
    EXPECT_EQ(output->meaning, GuiParam::MEANING_CHANNEL);
    EXPECT_EQ(output->data.list.listId, 0);
    GuiParam* channel = itemWithText("p(2)+1");
    EXPECT_EQ(channel->data.channel.valueId, 3);
    EXPECT_EQ(channel->data.channel.prop, 0);
    GuiParam* outputs = itemWithText("Outputs");
    EXPECT_EQ(outputs->data.link.page, 2);
    // The field packs two values: the lowest bit and a number from bit 1 upwards. Shifts bind
    // tighter than the or, so this is 1 | 6 = 7.
    EXPECT_EQ(outputs->data.link.alignWizard, 1 | 3 << 1);
    GuiParam* wizard = itemWithText("Wizard");
    EXPECT_STREQ(wizard->data.link.file, "K4QVwiz");
    // Here the lowest bit is 0 and the seven bits above it are all set, which gives 254, the
    // highest even value of a byte.
    EXPECT_EQ(wizard->data.link.alignWizard, 127 << 1);
    GuiParam* reset = itemWithText("Reset");
    EXPECT_EQ(reset->data.command.commandId, 1);
    EXPECT_EQ(reset->data.command.page, 3);
    EXPECT_EQ(reset->data.command.alignWizard, 127 << 1);
}

// One row per transmitter language with what the load must choose. A null items field means that
// the item texts are not compared for that row.
struct LanguageCase
{
    const char* transmitter;
    const char* language;
    const char* title;
    const char* items;
    const char* expertKey;
};

// A language the file offers is used as it is. "fr" is not offered, so that row must end with the
// same texts as "en".
TEST_F(DeviceDescTest, LanguageFollowsTheTransmitterElseTheFirstEntry)
{
    const LanguageCase cases[] = {
        {"en", "en", "K4 QV settings", nullptr, "Expert"},
        {"de", "de", "K4 QV Einstellungen", "Empfänger|Modus", "Experte"},
        {"fr", "en", "K4 QV settings", nullptr, "Expert"},
    };
    for (const LanguageCase& c : cases) {
        // The language has to be set before the load, since the texts are picked while reading.
        // The same settings object serves all rows, so each full load must also replace the texts
        // of the row before.
        setLanguage(c.transmitter);
        ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0) << c.transmitter;
        EXPECT_STREQ(settings->language, c.language) << c.transmitter;
        EXPECT_STREQ(settings->name.c_str(), c.title) << c.transmitter;
        if (c.items) {
            EXPECT_EQ(itemTexts(), c.items);
        }
        int count = 0;
        String** keys = settings->getListbox(1, &count, nullptr);
        // The keys are indexed up to 2 below, so a shorter list has to end the test here.
        ASSERT_EQ(count, 3);
        EXPECT_STREQ(keys[2]->c_str(), c.expertKey);
    }
}

// Shows how the code list of a "Lang" section decides which of three versions of page 1 is read.
// "EN" wins although it stands last, is stored in the file's own spelling and still selects the
// page marked "en", so the comparison ignores case. With neither entry matching, the first one,
// "de", is taken.
TEST_F(DeviceDescTest, LangSectionChoosesAmongItsEntries)
{
    const struct
    {
        const char* codes;
        const char* language;
        const char* items;
    } cases[] = {
        {"[\"de\", \"cz\"]", "de", "Hallo"},
        {"[\"de\", \"cz\", \"EN\"]", "EN", "Hello"},
        {"[]", "", "Hello|Hallo|Ahoj"},
    };
    // This text closes the JSON array but does not open it, so each user puts "[" and, if wanted,
    // a "Lang" section in front. The three pages differ only in language and label, which makes
    // the label tell which were read.
    const std::string pages = "{\"Type\":\"Page\",\"HW\":300,\"Protocol\":1,\"pageId\":1,\"Lang\":\"en\",\"Data\":"
                              "[{\"itemType\":\"label\",\"text\":\"Hello\"}]},"
                              "{\"Type\":\"Page\",\"HW\":300,\"Protocol\":1,\"pageId\":1,\"Lang\":\"de\",\"Data\":"
                              "[{\"itemType\":\"label\",\"text\":\"Hallo\"}]},"
                              "{\"Type\":\"Page\",\"HW\":300,\"Protocol\":1,\"pageId\":1,\"Lang\":\"cz\",\"Data\":"
                              "[{\"itemType\":\"label\",\"text\":\"Ahoj\"}]}]";
    Device tester = makeDevice("Tester", 300);
    for (const auto& c : cases) {
        dir.write("Devices/Tester.jsn", std::string("[{\"Type\":\"Lang\",\"Data\":") + c.codes + "}," + pages);
        ASSERT_EQ(settings->loadAllSettings(&tester, 1, nullptr, true), 0) << c.codes;
        EXPECT_STREQ(settings->language, c.language) << c.codes;
        // An empty code list filters nothing, so the labels of all three pages are collected in
        // file order.
        EXPECT_EQ(itemTexts(), c.items) << c.codes;
    }
    // Without any "Lang" section every version of the page is read.
    dir.write("Devices/Tester.jsn", "[" + pages);
    ASSERT_EQ(settings->loadAllSettings(&tester, 1, nullptr, true), 0);
    EXPECT_EQ(itemTexts(), "Hello|Hallo|Ahoj");
}

// The device file lists "en" first but has its page 1 only in German. A request for page 2 from
// another file must then use "de" too, so that linked pages do not switch language.
TEST_F(DeviceDescTest, SecondReadUsesTheLanguageOfTheDevicesFirstPage)
{
    dir.write("Devices/K4 QV.jsn",
              "[{\"Type\":\"Lang\",\"Data\":[\"en\",\"de\"]},"
              "{\"Type\":\"Params\",\"HW\":1697,\"Protocol\":1,\"Data\":[{\"paramId\":1,\"addr\":0,\"size\":1,\"spec\":\"RW\"}]},"
              "{\"Type\":\"Page\",\"HW\":1697,\"Protocol\":1,\"pageId\":1,\"Lang\":\"de\",\"Data\":"
              "[{\"itemType\":\"label\",\"text\":\"Eins\"}]}]");
    // The second file has no "Lang" section and holds page 2 in both languages, so the choice can
    // only come from the device file. Its parameter 9 is there to show that it is ignored.
    dir.write("Devices/Other.jsn",
              "[{\"Type\":\"Params\",\"HW\":1697,\"Protocol\":1,\"Data\":[{\"paramId\":9,\"addr\":9,\"size\":1,\"spec\":\"RW\"}]},"
              "{\"Type\":\"Page\",\"HW\":1697,\"Protocol\":1,\"pageId\":2,\"Lang\":\"en\",\"Data\":"
              "[{\"itemType\":\"label\",\"text\":\"Two\"}]},"
              "{\"Type\":\"Page\",\"HW\":1697,\"Protocol\":1,\"pageId\":2,\"Lang\":\"de\",\"Data\":"
              "[{\"itemType\":\"label\",\"text\":\"Zwei\"}]}]");
    ASSERT_EQ(settings->loadAllSettings(&k4, 2, "Other", true), 0);
    EXPECT_STREQ(settings->language, "de");
    EXPECT_EQ(itemTexts(), "Zwei");
    // The second file gives pages, never parameters.
    EXPECT_EQ(settings->params.count(), 1u);
    EXPECT_EQ(settings->getParamById(9), nullptr);
}

// Page 4 comes from the linked file, while parameters, lists and commands still come from the
// device file: the counts equal those after loading page 1.
TEST_F(DeviceDescTest, LinkedFileGivesThePageTheDeviceFileLacks)
{
    ASSERT_EQ(settings->loadAllSettings(&k4, 4, "K4QVwiz", true), 0);
    EXPECT_STREQ(settings->name.c_str(), "Set-up wizard");
    EXPECT_EQ(itemTexts(), "Centre all sticks|Failsafe|Done");
    EXPECT_EQ(settings->params.count(), 18u);
    EXPECT_EQ(settings->lists.count(), 2u);
    EXPECT_EQ(settings->commands.count(), 2u);
}

// A load with false as the last argument is a page change. The file is edited between the two
// loads in a parameter, an item text and a list, and only the item text may show up, because the
// other sections are kept from the first load.
TEST_F(DeviceDescTest, LaterPageReadsOnlyPageAndLanguageSections)
{
    ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
    // A full load gives this write-only parameter a default and sets its flags. Clearing them
    // makes it visible later whether defaults were applied again.
    settings->getParamById(15)->flags = 0;
    std::string edited = fixtureText("K4 QV.jsn");
    // The pattern must match the fixture to the space, otherwise replaced() reports a failure.
    // With parameter 1 gone, a full read finds 17 parameters instead of 18.
    edited = replaced(edited, "{\"paramId\": 1, \"addr\": 0, \"size\": 1, \"spec\": \"RW\"},", "");
    edited = replaced(edited, "\"Invert\"", "\"Umkehren\"");
    edited = replaced(edited, "\"keys\": [\"Off\", \"On\"]", "\"keys\": [\"0\", \"1\"]");
    dir.write("Devices/K4 QV.jsn", edited);

    ASSERT_EQ(settings->loadAllSettings(&k4, 2, nullptr, false), 0);
    EXPECT_STREQ(settings->name.c_str(), "Outputs");
    EXPECT_NE(itemWithText("Umkehren"), nullptr);
    EXPECT_EQ(settings->params.count(), 18u);
    EXPECT_NE(settings->getParamById(1), nullptr);
    EXPECT_EQ(settings->lists.count(), 2u);
    EXPECT_EQ(settings->rules.count(), 2u);
    EXPECT_EQ(settings->commands.count(), 2u);
    int count = 0;
    // The file now says "0" for this key, so "Off" proves that the lists were not read again.
    EXPECT_STREQ(settings->getListbox(2, &count, nullptr)[0]->c_str(), "Off");
    // No defaults on a page change.
    EXPECT_EQ(settings->getParamById(15)->flags, 0);

    // The same page with true rereads every section, so the removal of parameter 1 finally takes
    // effect: 18 - 1 = 17.
    ASSERT_EQ(settings->loadAllSettings(&k4, 2, nullptr, true), 0);
    EXPECT_EQ(settings->params.count(), 17u);
    EXPECT_EQ(settings->getParamById(1), nullptr);
}

// Each failing load follows a successful one, so there is data to lose. Parameters, items and name
// must be gone afterwards, even on a page change, and only the language survives.
TEST_F(DeviceDescTest, ResultCodesResetButKeepTheLanguage)
{
    // A readable description just outside the Devices folder. It makes result 5 for "../x" mean
    // that the name is refused, not that the file is missing.
    dir.write("x.jsn", fixtureText("K4 QV.jsn"));
    // Names with path parts give 5 even where the path would lead back to an existing file, as
    // with "../Devices/K4QVwiz". For "../x" with hardware 300 the result is also 5, where reading
    // the file would find no section for that hardware.
    const struct
    {
        const char* name;
        uint16_t hw;
        uint8_t protocol;
        int page;
        const char* file;
        int result;
    } cases[] = {
        {"K4 QV", 0, 1, 1, nullptr, 2},
        {"K4 QV", cHW_K4, 0, 1, nullptr, 2},
        {"Nope", cHW_K4, 1, 1, nullptr, 5},
        {"K4 QV", cHW_K4, 1, 9, nullptr, 6},
        {"K4 QV", cHW_K4, 1, 9, "Nope", 5},
        {"K4 QV", cHW_K4, 1, 4, "../Devices/K4QVwiz", 5},
        {"K4 QV", cHW_K4, 1, 4, "/K4QVwiz", 5},
        {"../x", cHW_K4, 1, 1, nullptr, 5},
        {"../x", 300, 1, 1, nullptr, 5},
    };
    for (const auto& c : cases) {
        setLanguage("de");
        ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
        // The transmitter language changes after the German load, so a reset that chose the
        // language afresh would show "en" instead of "de".
        setLanguage("en");
        Device device = makeDevice(c.name, c.hw, c.protocol);
        EXPECT_EQ(settings->loadAllSettings(&device, static_cast<unsigned char>(c.page), c.file, false), c.result)
            << c.name << " page " << c.page;
        EXPECT_EQ(settings->params.count(), 0u);
        EXPECT_EQ(settings->items.count(), 0u);
        EXPECT_TRUE(settings->name.isEmpty());
        EXPECT_STREQ(settings->language, "de");
        // The hardware id must be 0 after results 5 and 6. For result 2 the test makes no demand
        // on it.
        if (c.result != 2) {
            EXPECT_EQ(settings->hw, 0u);
        }
    }
}

// Every row is a content error of a different kind, and each must give 19, a line number and an
// empty description.
TEST_F(DeviceDescTest, ReadingErrorsGive19AtTheirLine)
{
    const std::string params =
        "[{\"Type\":\"Params\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"paramId\":1,\"addr\":0,\"size\":1,\"spec\":\"RW\"}]},\n";
    const std::string page = "{\"Type\":\"Page\",\"HW\":300,\"Protocol\":1,\"pageId\":1,\"Data\":[\n";
    const struct
    {
        std::string text;
        int result;
        int line;
    } cases[] = {
        {params + page + "{\"itemType\":\"int\",\"paramId\":1,\"min\":0},\n{\"itemType\":\"label\"}\n]}\n]", 19, 5},
        {params + page + "{\"itemType\":\"slider\",\"paramId\":1}\n]}]", 19, 4},
        {params + page + "{\"paramId\":1}\n]}]", 19, 4},
        {params + page + "{\"itemType\":\"list\",\"paramId\":70000,\"listId\":1}]}]", 19, 3},
        {params + page + "{\"itemType\":\"label\"}]}\n\n}", 19, 5},
        {"[{\"Type\":\"Params\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"paramId\":1,\"addr\":0,\"size\":5,\"spec\":\"RW\"}]}]",
         19, 1},
        {"[{\"Type\":\"Params\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"paramId\":1,\"addr\":65536,\"size\":1,\"spec\":\"R\"}]}]",
         19, 1},
        {"[{\"Type\":\"Params\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"paramId\":1,\"addr\":0,\"size\":1}]}]", 19, 1},
        {"[{\"Type\":\"Params\",\"Protocol\":1,\"Data\":[]}]", 19, 1},
        {"[{\"Type\":\"Params\",\"HW\":\"300\",\"Protocol\":1,\"Data\":[]}]", 19, 1},
        {"[{\"Type\":\"Page\",\"HW\":300,\"Protocol\":1,\"Data\":[]}]", 19, 1},
        {"[{\"Type\":\"Lang\",\"Version\":[[1,1,0]]}]", 19, 1},
        {"[{\"Type\":\"Commands\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"addr\":1,\"size\":1}]}]", 19, 1},
        {"[{\"Type\":\"Commands\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"addr\":1,\"size\":1,\"id\":256}]}]", 19, 1},
        {"[{\"Type\":\"Lists\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"id\":1,\"keys\":[]}]}]", 19, 1},
        {"[{\"Type\":\"Lists\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"id\":1,\"keys\":[\"a\"],\"values\":[1,2]}]}]", 19,
         1},
        {"[{\"Type\":\"Hidden\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"paramId\":-1,\"values\":[1]}]}]", 19, 1},
        {"[{\"Type\":\"Page\",\"HW\":300,\"Protocol\":1,\"pageId\":1,\"Data\":[{\"itemType\":\"label\",\"text\":\"" +
             std::string(64, 'a') + "\"}]}]",
         19, 1},
    };
    Device tester = makeDevice("Tester", 300);
    for (const auto& c : cases) {
        dir.write("Devices/Tester.jsn", c.text);
        EXPECT_EQ(settings->loadAllSettings(&tester, 1, nullptr, true), c.result) << c.text;
        EXPECT_EQ(settings->errorLine, c.line) << c.text;
        EXPECT_EQ(settings->params.count(), 0u);
    }
}

// One section can serve several hardware ids. A device with another id or another protocol finds
// no page and gets 6, not a content error.
TEST_F(DeviceDescTest, SectionsApplyToTheirHardwareAndProtocol)
{
    dir.write("Devices/Tester.jsn", describe("[300, 301]", "{\"paramId\":1,\"addr\":0,\"size\":1,\"spec\":\"RW\"}"));
    const struct
    {
        uint16_t hw;
        uint8_t protocol;
        int result;
    } cases[] = {{300, 1, 0}, {301, 1, 0}, {302, 1, 6}, {300, 2, 6}};
    for (const auto& c : cases) {
        Device tester = makeDevice("Tester", c.hw, c.protocol);
        EXPECT_EQ(settings->loadAllSettings(&tester, 1, nullptr, true), c.result) << c.hw;
        if (c.result == 0) {
            // Both ids are kept in file order, whichever of the two devices was loaded.
            ASSERT_EQ(settings->compatibleHw.count(), 2u);
            EXPECT_EQ(settings->compatibleHw[0], 300);
            EXPECT_EQ(settings->compatibleHw[1], 301);
        }
    }
    // A hardware id beyond 16 bits names no device, whatever its low bits.
    dir.write("Devices/Tester.jsn", describe("65836", "{\"paramId\":1,\"addr\":0,\"size\":1,\"spec\":\"RW\"}"));
    // 65836 is 65536 + 300, so cutting the id to 16 bits would match this device and return 0
    // instead of 6.
    Device tester = makeDevice("Tester", 300);
    EXPECT_EQ(settings->loadAllSettings(&tester, 1, nullptr, true), 6);
}

// Checks the database both as a whole list and through the look-up of one device, which treat a
// long name differently.
TEST_F(DeviceDescTest, DatabaseListsRowsWithShortFileNames)
{
    Vector<DeviceDesc> list;
    ASSERT_EQ(settings->getDeviceDatabase(list), 0);
    ASSERT_EQ(list.count(), 3u);
    EXPECT_STREQ(list[0].name.c_str(), "K4 QV");
    EXPECT_EQ(list[0].hw, cHW_K4);
    EXPECT_STREQ(list[0].file, "K4 QV");
    EXPECT_EQ(list[1].hw, cHW_TORN);
    EXPECT_EQ(list[1].protocol, 1);
    EXPECT_STREQ(list[2].file, "Servo tester");
    EXPECT_EQ(list[2].protocol, 2);

    // Two of these four rows are dropped: the first for its 15-character file name, the second
    // because its hardware id exceeds 16 bits. The third stays although its name is 15 bytes long.
    dir.write("Devices/Devices.jsn",
              "[{\"HW\":301,\"Name\":\"Long file\",\"File\":\"123456789012345\"},\n"
              "{\"HW\":65836,\"Name\":\"Wrapped\",\"File\":\"Wrapped\"},\n"
              "{\"HW\":301,\"Name\":\"Fifteen bytes!!\",\"File\":\"Short\"},\n"
              "{\"HW\":300,\"Name\":\"Servo tester\",\"File\":\"Servo tester\"}]");
    Vector<DeviceDesc> rows;
    ASSERT_EQ(settings->getDeviceDatabase(rows), 0);
    ASSERT_EQ(rows.count(), 2u);
    // The list entry gives up a name that is too long but keeps the row, so the name is empty and
    // the file still usable.
    EXPECT_STREQ(rows[0].name.c_str(), "");
    EXPECT_STREQ(rows[0].file, "Short");
    EXPECT_EQ(rows[1].hw, 300);

    ASSERT_EQ(settings->loadBasicSettings(301, 1), 0);
    EXPECT_STREQ(settings->fileName, "Short");
    // The single look-up has room for the full name that the list entry above left empty.
    EXPECT_STREQ(settings->name.c_str(), "Fifteen bytes!!");
    // The row for 300 states no protocol, so it also matches protocol 7.
    ASSERT_EQ(settings->loadBasicSettings(300, 7), 0);
    EXPECT_STREQ(settings->name.c_str(), "Servo tester");
    // A device without a row is not an error: the result is 0, the file name stays empty and the
    // hardware id asked for is kept.
    ASSERT_EQ(settings->loadBasicSettings(302, 1), 0);
    EXPECT_STREQ(settings->fileName, "");
    EXPECT_EQ(settings->hw, 302u);
}

// The second row lacks its name, which fails both the list and the single look-up. Without the
// file both return 5.
TEST_F(DeviceDescTest, DatabaseErrors)
{
    Vector<DeviceDesc> list;
    dir.write("Devices/Devices.jsn", "[{\"HW\":300,\"Name\":\"A\",\"File\":\"A\"},\n{\"HW\":301,\"File\":\"B\"}\n]");
    EXPECT_EQ(settings->getDeviceDatabase(list), 19);
    EXPECT_EQ(settings->errorLine, 2);
    EXPECT_EQ(settings->loadBasicSettings(301, 1), 19);

    QFile::remove(QString::fromStdString(dir.path() + "/Devices/Devices.jsn"));
    EXPECT_EQ(settings->getDeviceDatabase(list), 5);
    EXPECT_EQ(settings->loadBasicSettings(cHW_K4, 1), 5);
    // Without an id nothing is read.
    EXPECT_EQ(settings->loadBasicSettings(0, 1), 0);
    // The database is missing at this point, so 0 instead of 5 shows that a zero hardware id or
    // protocol returns before the file is opened.
    EXPECT_EQ(settings->loadBasicSettings(cHW_K4, 0), 0);
}

// Defaults are meant for values that cannot be read back. Parameter 15 is write-only and gets its
// default, while readable parameters stay unknown until the device answers.
TEST_F(DeviceDescTest, DefaultsLeaveReadableParametersToTheDevice)
{
    ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
    EXPECT_STREQ(settings->defaultsFile.c_str(), "./Devices/K4QVdef.jsn");
    DeviceParam* writeOnly = settings->getParamById(15);
    EXPECT_EQ(writeOnly->getValue(), 7);
    // The comparison is exact, so it also shows that no read flag is set. A default counts as
    // known and as changed.
    EXPECT_EQ(writeOnly->flags, DeviceParam::FLAG_WRITE | DeviceParam::FLAG_VALID | DeviceParam::FLAG_MODIFIED);
    for (unsigned short id : {1, 3, 5}) {
        DeviceParam* readable = settings->getParamById(id);
        EXPECT_FALSE(readable->flags & (DeviceParam::FLAG_VALID | DeviceParam::FLAG_MODIFIED)) << id;
        EXPECT_EQ(readable->value, 0u) << id;
    }
}

// Several rows can match one device, and the last match decides. In the first case row 1 would
// give 7 and row 2 gives 9, while row 3 is for protocol 2 and does not count.
TEST_F(DeviceDescTest, DefaultsComeFromTheLastMatchingRowInsideTheFolder)
{
    // The same content goes to a file inside and one outside the Devices folder. The row with
    // "../Config.jsn" therefore stays without a default because of its path, not because the file
    // is missing.
    const std::string other = "{\"Type\":\"DevConfig\",\"HW\":[1697],\"Protocol\":[1],\"Data\":[[40,9]]}";
    dir.write("Devices/Other.jsn", other);
    dir.write("Config.jsn", other);
    const struct
    {
        const char* rows;
        int value; // of the write-only parameter; -1 when it stays unknown
    } cases[] = {
        {"{\"HW\":1697,\"Name\":\"K4\",\"File\":\"K4\",\"Defaults\":\"K4QVdef.jsn\"},"
         "{\"HW\":1697,\"Name\":\"K4\",\"File\":\"K4\",\"Defaults\":\"Other.jsn\"},"
         "{\"HW\":1697,\"Protocol\":2,\"Name\":\"K4\",\"File\":\"K4\",\"Defaults\":\"K4QVdef.jsn\"}",
         9},
        {"{\"HW\":1697,\"Name\":\"K4\",\"File\":\"K4\",\"Defaults\":\"../Config.jsn\"}", -1},
        {"{\"HW\":1697,\"Name\":\"K4\",\"File\":\"K4\",\"Defaults\":\"Missing.jsn\"}", -1},
        {"{\"HW\":1697,\"Name\":\"K4\",\"File\":\"K4\"}", -1},
    };
    for (const auto& c : cases) {
        dir.write("Devices/Devices.jsn", std::string("[") + c.rows + "]");
        // Defaults that cannot be used do not fail the load, so the result is 0 in every row.
        ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0) << c.rows;
        DeviceParam* writeOnly = settings->getParamById(15);
        // Validity is compared first, since getValue() gives 0 for an unknown parameter and could
        // not tell that from a default of 0.
        EXPECT_EQ(writeOnly->isValid(), c.value >= 0) << c.rows;
        if (c.value >= 0) {
            EXPECT_EQ(writeOnly->getValue(), c.value);
        }
    }
}

// The database only adds defaults here, so a load without it succeeds and merely leaves the
// write-only parameter unknown.
TEST_F(DeviceDescTest, PageLoadsWithoutDatabase)
{
    QFile::remove(QString::fromStdString(dir.path() + "/Devices/Devices.jsn"));
    ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
    EXPECT_EQ(settings->items.count(), 10u);
    EXPECT_FALSE(settings->getParamById(15)->isValid());
    // Asked for directly, a missing database is an error that resets the description.
    EXPECT_EQ(settings->loadDeviceDefaults(), 5);
    // The load above had filled the parameters, so the zero is the work of the failed call.
    EXPECT_EQ(settings->params.count(), 0u);
    EXPECT_STREQ(settings->language, "en");
}

} // namespace
