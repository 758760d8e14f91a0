/*
 * Checks how a model travels between memory and its file in the Model folder, and how the section
 * loaders treat odd values. The fixture tests save a model, load the file into a second one and
 * compare bytes, fields and folder listings, while the plain tests hand a parsed JSON text
 * straight to one loader or writer. Later tests disturb a save with kills, size limits, refused
 * system calls and edits by another program, then look at which file holds which model. File names
 * are relative to the current data folder, so a test that changes directory has to come back.
 * Shared state such as config and the SafeFile hooks is put back after use.
 */
#include "base/FileStamp.h"
#include "base/Json.h"
#include "base/SafeFile.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "base/FileVerdict.h"
#include "base/WriteFailure.h"
#include "settings/BadFileCopy.h"
#include "settings/Control.h"
#include "tests/support/FatImage.h"
#include "tests/support/JsonMemoryIo.h"
#include "tests/support/PilotEdit.h"
#include "tests/support/TempDataDir.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A new model has state 0, and save passes over such a model even when forced. Tests that need a
// file on disk start from usedModel instead; this one serves as the target of a load or of a
// single section loader.
std::unique_ptr<Model> newModel()
{
    return std::unique_ptr<Model>(new Model(24));
}

// A model as the wizard or a load leaves it: in use, so saving writes.
std::unique_ptr<Model> usedModel(const char* name)
{
    // Setting the name and state leaves the modified flag alone, so save(false) on the result
    // writes nothing. Callers pass true or set modified first.
    std::unique_ptr<Model> model = newModel();
    model->name.assign(name);
    model->state = 1;
    return model;
}

// An unassigned servo is written as -1 and read back as 256, its file form: a model that is to
// survive a round trip unchanged holds the file form.
void unassignServosAsRead(Model& model)
{
    for (unsigned int i = 0; i < model.servos.count(); ++i)
        model.servos[i].code = 256;
}

// The parsed object of a JSON text, for calling one section loader directly.
struct Parsed
{
    // The object pointer handed out below leads into this parsed tree, so the Parsed has to stay
    // in scope while a loader reads from it.
    Json json;
    // EXPECT is used because the ASSERT macros return from the enclosing function and cannot be
    // used in a constructor. A text that does not parse is therefore reported, and the test goes
    // on.
    explicit Parsed(const std::string& text) { EXPECT_EQ(parseText(json, text), 0) << text; }
    Vector<JsonKeyValue*>* object() { return json.root.getObject(); }
};

// Writes JSON text into one top-level member, as Model::save places a section.
std::string written(void (*write)(Json&))
{
    // The writer appends to out through the pointer given to openFile, so out has to live until
    // closeFile has run. The callback writes members only, since the outer braces come from here.
    // It is a plain function pointer, so a lambda passed in must not capture anything.
    MemoryOutput out;
    Json json;
    json.openFile(memoryWriter, &out);
    json.openObject();
    write(json);
    json.closeObject();
    EXPECT_EQ(json.closeFile(), 0);
    return out.text;
}

// Keys of the top-level object in file order.
std::vector<std::string> topLevelKeys(const std::string& text)
{
    // The keys are copied into strings because the parsed tree goes away with json at the end of
    // the function. A root that is not an object gives an empty list, which then differs from the
    // expected one.
    Json json;
    EXPECT_EQ(parseText(json, text), 0);
    std::vector<std::string> keys;
    Vector<JsonKeyValue*>* object = json.root.getObject();
    for (unsigned int i = 0; object && i < object->count(); ++i)
        keys.push_back((*object)[i]->key.c_str());
    return keys;
}

QStringList entries(const std::string& folder)
{
    // Hidden files are listed so that a leftover temporary, whose name starts with a dot, makes a
    // comparison fail. Folders are left out, which is why the data folder itself counts as empty
    // although it holds Model. The list is sorted by name, so callers can compare it with a fixed
    // order.
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The smallest file the loader takes as a model.
const std::string cMinimalFile = "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Mini\"}}";

// The sections follow a comma, so the argument must hold at least one complete member; an empty
// string would leave a trailing comma and no valid JSON.
std::string modelFileWith(const std::string& sections)
{
    return "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Probe\"}," + sections + "}";
}

// Flight modes and functions as a file states them, for the alignment rules.
std::string flightModes(int count)
{
    // IDs count from 1, while the records that refer to a flight mode use its index from 0. With a
    // count of 2 the modes get the IDs 1 and 2, and a specification reaches them as Flight-Mode 0
    // and 1.
    std::string text = "\"Flight-Modes\":{\"Type\":\"Flight-Modes\",\"Data\":[";
    for (int i = 0; i < count; ++i)
        text += std::string(i ? "," : "") + "{\"Type\":\"Fl-Mode\",\"ID\":" + std::to_string(i + 1) + "}";
    return text + "]}";
}

class ModelFileTest : public ::testing::Test
{
protected:
    // Tests reach this folder both through dir and through relative paths such as
    // Model/0001Extr.jsn, which works as long as it is the current directory.
    TempDataDir dir;

    void writeModelFile(const std::string& name, const std::string& text) { dir.write("Model/" + name, text); }

    // Writes the text as probe.jsn, loads it as a name inside the model folder and checks the
    // result code. The model comes back after a failed load too, so a caller that expects failure
    // may simply drop it. A second call in the same test replaces the probe file.
    std::unique_ptr<Model> loaded(const std::string& text, int expected = 0)
    {
        writeModelFile("probe.jsn", text);
        std::unique_ptr<Model> model = newModel();
        EXPECT_EQ(model->load("probe.jsn", false), expected) << text;
        return model;
    }
};

} // namespace

// Pins the exact beginning of the file, so a renamed key, a changed order or another default shows
// up here. The comparison stops at the opening of the Morse file list; the rest of the file is
// checked only for holding no line break.
TEST_F(ModelFileTest, FreshModelFileStartsWithGlobalAndTheAeroSection)
{
    std::unique_ptr<Model> model = usedModel("Extra 300");
    ASSERT_EQ(model->save(true), 0);
    // The name is the number 0001 and the first four characters of "Extra 300", followed by the
    // extension.
    EXPECT_STREQ(model->fileName, "0001Extr.jsn");
    const std::string text = dir.read("Model/0001Extr.jsn");
    // The transmitter id is put in from its constant, so the expected text follows the build's
    // value instead of repeating it.
    const std::string expected = std::string("{\"Global\":{\"Type\":\"Global\",\"Version\":678,\"TxVers\":\"5.06\","
                                             "\"Receiver-ID1\":0,\"Receiver-ID2\":0,\"STxID\":0,\"TTxID\":0,\"txID\":")
                                 + std::to_string(static_cast<int>(cTRANSMITTER_ID))
                                 + ",\"Name\":\"Extra 300\",\"Desc\":\"\",\"Img\":\"\",\"Rx-900\":0,\"Rx-ID900\":0,"
                                   "\"Rx-900Sw\":\"0,0,0,1,1,4000,-1,0\",\"IgnPPM\":0,\"Filename\":\"0001Extr.jsn\","
                                   "\"Model-Type\":1,\"Names-Lang\":\"en\"},"
                                   "\"Type-Specific\":{\"Type\":\"Type-Specific\",\"Model-Type\":\"Aero\",\"Wing-Type\":0,"
                                   "\"Tail-Type\":0,\"Motor-Count\":1,\"Motor-Single-Direction\":1,\"Gear-Servos\":0,"
                                   "\"Airbrake-Servos\":0,\"G-Ailvator\":1,\"G-Delta\":1,\"G-VTail\":1,\"G-ADiff\":1,"
                                   "\"G-ABrake\":1,\"G-SnapR\":1,\"Gyro1\":0,\"Gyro2\":0,\"Gyro3\":0,\"G-Gyro\":1,"
                                   "\"G-Gyro2\":1,\"G-Gyro3\":1},"
                                   "\"Common\":{\"Type\":\"Common\",\"Model-Time2\":0,\"Time-Reset\":1,"
                                   "\"G-Trims\":[1,1,1,1,1,1],\"Alrm-Enable-Morse\":0,\"Alrm-Morse-Files\":[[";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// The position of Flight-Modes has a use: the records of Function-Specs, Mixes-Values and
// Displayed-Telemetry name a flight mode by index, and a displayed item whose index is beyond the
// current count is dropped on reading.
TEST_F(ModelFileTest, TopLevelMembersAreTheThirtyOneInTheirOrder)
{
    std::unique_ptr<Model> model = usedModel("Order");
    ASSERT_EQ(model->save(true), 0);
    const std::vector<std::string> expected = {
        "Global", "Type-Specific", "Common", "Commands", "Servos", "LogSwitch", "Tel-Ctrl", "Event-Sounds",
        "Functions", "Mixes-Main", "Timers", "Telem-Detect", "Telem-Voice", "OXNData", "Alarms", "CtrlSound",
        "Flight-Modes", "Function-Specs", "Mixes-Values", "Displayed-Telemetry", "SnapRolls", "Accel", "Audio",
        "VoiceRec", "User-Menu", "Vario", "Voice", "Sequence", "Lua", "Lua-Ctrl", "Controls"};
    const std::string text = dir.read("Model/0001Orde.jsn");
    EXPECT_EQ(topLevelKeys(text), expected);
    // Key and Type differ for this section. The reader chooses a section by its Type, so that text
    // matters as much as the key compared above.
    EXPECT_NE(text.find("\"Tel-Ctrl\":{\"Type\":\"TelemControl\",\"Data\":["), std::string::npos);
    // An empty list is still written, as an empty Data array, so the number of sections does not
    // depend on what the model contains.
    EXPECT_NE(text.find("\"User-Menu\":{\"Type\":\"User-Menu\",\"Data\":[]}"), std::string::npos);
}

// Fills many sections, saves, loads into a new model and saves again. Equal bytes show that what
// was written was also read. A key the loader ignored is noticed only where the value set here
// differs from that of a new model, so a field added to this test needs a value other than its
// default.
TEST_F(ModelFileTest, SaveLoadSaveGivesTheSameBytes)
{
    std::unique_ptr<Model> model = usedModel("Round Trip");
    model->description.assign("Two modes, four items");
    model->image.assign("./Img/plane.png");
    model->receiverId1 = 0xDEADBEEF;
    model->receiverId900 = 77;
    model->receiverFlags = Model::RECEIVER_900 | Model::RECEIVER_IGNORE_PPM;
    model->modelType = MODEL_HELI;
    model->swashType = 2;
    model->leverLengths[2] = 80;
    model->servoRotation = -45;
    model->modelTime = 7265000;
    model->optionFlags |= Model::OPTION_MORSE | Model::OPTION_RC_SWITCH;
    model->morseEnabled = 0x2AAAAAA;
    std::strcpy(model->morseFiles[3], "d.wav");
    model->trainerChannels[1].channel = -3;
    model->throttleCutValue = -7000;
    model->throttleCutSwitch.loadSwitch(3, -1, true, false, true, false, -2000, true);
    model->colorProfile = 5;
    model->backgroundImage.assign("./Img/bg.png");
    model->rcSwitchId = 1234;
    model->rcSwitchByte = 9;
    std::strcpy(model->rcSwitchText1, "on.wav");
    // Two functions and one mix oblige each counted flight mode to hold two specifications and one
    // set of mix values. Otherwise the integrity check inside save would refuse the model.
    model->functions.append(ModelFunction(FUNC_AILERON));
    model->functions.append(ModelFunction(FUNC_THROTTLE));
    FlightMode& first = model->flightModes[0];
    first.specs.append(FunctionSpec(FUNC_AILERON));
    first.specs.append(FunctionSpec(FUNC_THROTTLE));
    FunctionMixDest mix;
    mix.source = FUNC_AILERON;
    mix.destination = FUNC_THROTTLE;
    mix.flags = 0x01;
    model->mixes.append(mix);
    first.mixValues.append(FunctionMix());
    first.displayedItems.append(TimerTelemList(DISPLAYED_TIMER, 2, 0));
    first.displayedItems.append(TimerTelemList(DISPLAYED_TELEMETRY, -16711680, 7));
    // The double-size mark shares the kind field with the item type, so it is added with OR. A
    // plain assignment would lose the telemetry type.
    first.displayedItems[1].kind |= TimerTelemList::FLAG_DOUBLE_SIZE;
    // Copying the whole mode brings its specifications and mix values along, which keeps the
    // second mode aligned with the functions and mixes. After that only its id, label and
    // displayed items are changed.
    model->flightModes[1] = model->flightModes[0];
    model->flightModes[1].id = 2;
    model->flightModes[1].label.assign("Speed");
    model->flightModes[1].displayedItems.clear();
    model->flightModes[1].displayedItems.append(TimerTelemList(DISPLAYED_LUA, 3, 1));
    // Filling slot 1 does not make it count. The number of modes in use is a separate field and
    // has to be raised by hand, or the second mode would be outside the model.
    model->flightModeCount = 2;
    model->userMenu.append(5);
    model->userMenu.append(56);
    ControlSuplement control;
    control.id = 9;
    control.type = CONTROL_SWITCH3;
    control.requiredPosition = REQUIRED_CENTER;
    model->controls.append(control);
    // Without this the first file would hold -1 for the unassigned servos and the second one 256,
    // and the byte comparison at the end would fail for that reason alone.
    unassignServosAsRead(*model);
    ASSERT_EQ(model->save(true), 0);
    const std::string first_bytes = dir.read("Model/0001Roun.jsn");

    std::unique_ptr<Model> again = newModel();
    ASSERT_EQ(again->load("0001Roun.jsn", false), 0);
    EXPECT_EQ(again->state, 1);
    EXPECT_EQ(again->flightModeCount, 2);
    EXPECT_EQ(again->flightModes[1].displayedItems.count(), 1u);
    EXPECT_EQ(again->flightModes[0].displayedItems[1].param, 7);
    EXPECT_EQ(again->flightModes[0].displayedItems[1].kind, DISPLAYED_TELEMETRY | TimerTelemList::FLAG_DOUBLE_SIZE);
    EXPECT_EQ(again->modelTime, 7265000u);
    EXPECT_EQ(again->receiverId1, 0xDEADBEEFu);
    EXPECT_EQ(again->servoRotation, -45);
    // save(false) does nothing for a model that is not marked modified, so the mark is set before
    // the second save.
    again->modified = 1;
    ASSERT_EQ(again->save(false), 0);
    EXPECT_EQ(dir.read("Model/0001Roun.jsn"), first_bytes);
}

TEST_F(ModelFileTest, EveryModelTypeAndItsCommandsSurviveARoundTrip)
{
    // Counts through the type constants as consecutive numbers, from aero to copter. A type added
    // outside that range would not be covered.
    for (uint32_t type = MODEL_AERO; type <= MODEL_COPTER; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<Model> model = usedModel("Types");
        model->modelType = type;
        model->wingType = 3;
        // The values are chosen to be ones that loading leaves alone. The aero, heli and copter
        // loaders set the single-direction flag whatever the file says, and heli and copter also
        // force one motor. So only the general type gets three motors and a cleared flag; for the
        // others the mask 0xFF changes nothing.
        model->motorCount = type == MODEL_GENERAL ? 3 : 1;
        model->statusFlags &= static_cast<uint8_t>(type == MODEL_GENERAL ? ~Model::STATUS_SINGLE_DIRECTION : 0xFF);
        model->heliFlags = Model::HELI_GYRO2 | Model::HELI_SWASH_RING;
        model->globalFlags = 0x5A;
        model->gimbal = 2;
        model->gearServos = 3;
        DeviceControlCommand command;
        // The numbers sit where a narrow or signed read would break them: 4000000000 is above the
        // signed 32-bit maximum of 2147483647, 65535 fills 16 bits, 200 does not fit a signed
        // byte, and -70000 needs more than 16 bits.
        command.deviceId = 4000000000u;
        command.addr = 65535;
        command.id = 200;
        command.size = 2;
        command.flags = Command::FLAG_CONFIRM;
        command.interval = 9;
        command.value = -70000;
        command.text.assign("Lights");
        command.sourceType = DeviceControlCommand::SOURCE_CONSTANT;
        command.channel = 5;
        command.constant = -20;
        model->deviceCommands.append(command);
        unassignServosAsRead(*model);
        ASSERT_EQ(model->save(true), 0);
        // Each pass saves another new model named "Types". The files of earlier passes keep their
        // names, so the number rises from 0001Type.jsn to 0002Type.jsn and on. The path is
        // therefore taken from fileName.
        const std::string bytes = dir.read(std::string("Model/") + model->fileName);

        std::unique_ptr<Model> again = newModel();
        ASSERT_EQ(again->load(model->fileName, false), 0);
        EXPECT_EQ(again->modelType, type);
        ASSERT_EQ(again->deviceCommands.count(), 1u);
        EXPECT_EQ(again->deviceCommands[0].deviceId, 4000000000u);
        EXPECT_EQ(again->deviceCommands[0].value, -70000);
        // The loaded model has taken over the name of the file it came from, so this save goes to
        // the same path and can be compared with the first bytes.
        ASSERT_EQ(again->save(true), 0);
        EXPECT_EQ(dir.read(std::string("Model/") + again->fileName), bytes);
    }
}

// A result of 0 means that nothing went wrong, not that a file was written. A save needs a state
// other than 0, and then either the forced argument or the modified mark. A successful save clears
// the mark.
TEST_F(ModelFileTest, SavingWritesOnlyWhatIsDue)
{
    std::unique_ptr<Model> model = usedModel("Due");
    EXPECT_EQ(model->save(false), 0) << "not modified, not forced";
    EXPECT_FALSE(dir.exists("Model/0001Due.jsn"));
    model->modified = 1;
    EXPECT_EQ(model->save(false), 0);
    EXPECT_TRUE(dir.exists("Model/0001Due.jsn"));
    EXPECT_EQ(model->modified, 0);

    std::unique_ptr<Model> empty = newModel();
    empty->name.assign("Never");
    EXPECT_EQ(empty->save(true), 0) << "state 0 is never written";
    EXPECT_FALSE(dir.exists("Model/0001Neve.jsn"));
    EXPECT_STREQ(empty->fileName, "");
}

// The check compares list lengths: each flight mode within flightModeCount must have as many
// specifications as there are functions and as many mix values as there are mixes. Save runs into
// the same check and fails before a file appears, so a misaligned model does not reach the disk.
TEST_F(ModelFileTest, IntegrityCheckRefusesMisalignedLists)
{
    std::unique_ptr<Model> model = usedModel("Bad");
    model->functions.append(ModelFunction(FUNC_AILERON));
    EXPECT_FALSE(model->checkIntegrity()) << "a flight mode without the function's specification";
    EXPECT_EQ(model->save(true), cMODEL_SAVE_FAILED);
    EXPECT_FALSE(dir.exists("Model/0001Bad.jsn"));
    model->flightModes[0].specs.append(FunctionSpec(FUNC_AILERON));
    EXPECT_TRUE(model->checkIntegrity());
    model->mixes.append(FunctionMixDest());
    EXPECT_FALSE(model->checkIntegrity()) << "a flight mode without the mix's values";
    model->flightModes[0].mixValues.append(FunctionMix());
    EXPECT_TRUE(model->checkIntegrity());
    // The lists of slot 0 are still filled, but the count decides which slots are looked at.
    model->flightModeCount = 0;
    EXPECT_TRUE(model->checkIntegrity()) << "no flight mode, nothing to compare";
}

// A new name is a four-digit number, up to four characters of the model name and the extension.
// The umlaut becomes a plain A, so its two bytes count as one character. Slash and backslash
// become underscores: the first four characters of the last case turn into A_B_. An empty name
// leaves just the number.
TEST_F(ModelFileTest, NewFileNamesComeFromTheNameAndNeverTakeAnotherModelsFile)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"Extra 300", "0001Extr.jsn"},
        {"Q", "0001Q.jsn"},
        {"", "0001.jsn"},
        {"\xc3\x84rger", "0001Arge.jsn"},
        {"A/B\\C", "0001A_B_.jsn"},
    };
    // The models stay at 0001 because the number is tried against the complete file name, and the
    // five cases differ in their letters. It is not a running count of models.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Model> model = usedModel(c.name);
        ASSERT_EQ(model->save(true), 0);
        EXPECT_STREQ(model->fileName, c.file);
        EXPECT_TRUE(dir.exists(std::string("Model/") + c.file));
    }

    // "Extra 330" and "Extreme" share their first four letters with the file already there, so
    // they move on to 0002 and 0003. The bytes of the first file are kept for comparison, to show
    // that it was not touched on the way.
    const std::string other = dir.read("Model/0001Extr.jsn");
    std::unique_ptr<Model> second = usedModel("Extra 330");
    ASSERT_EQ(second->save(true), 0);
    EXPECT_STREQ(second->fileName, "0002Extr.jsn");
    EXPECT_EQ(dir.read("Model/0001Extr.jsn"), other);
    std::unique_ptr<Model> third = usedModel("Extreme");
    ASSERT_EQ(third->save(true), 0);
    EXPECT_STREQ(third->fileName, "0003Extr.jsn");

    // A model that has its file keeps writing to it.
    second->description.assign("changed");
    ASSERT_EQ(second->save(true), 0);
    EXPECT_STREQ(second->fileName, "0002Extr.jsn");
    EXPECT_EQ(dir.read("Model/0001Extr.jsn"), other);
}

// Whatever is at a name takes it: a link, even one that points nowhere, is never replaced.
TEST_F(ModelFileTest, NewFilesNeverReplaceWhatIsAtTheirName)
{
    // The folder is made here because the link has to be in place before the first save. Since the
    // link points nowhere, a check that follows links would report the name as free; the link
    // itself must be what counts.
    QDir().mkpath("Model");
    ASSERT_EQ(symlink("nowhere.jsn", "Model/0001Extr.jsn"), 0);
    std::unique_ptr<Model> first = usedModel("Extra 300");
    ASSERT_EQ(first->save(true), 0);
    EXPECT_STREQ(first->fileName, "0002Extr.jsn");
    // readlink does not terminate its result. The zeroed buffer and the length of one less than
    // its size keep the text terminated.
    char target[32] = {};
    ASSERT_GT(readlink("Model/0001Extr.jsn", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "nowhere.jsn");
}

// The second argument of load tells how the name is taken: true means a path as given, false a
// name inside the model folder. In both cases the last part of the path becomes fileName, and the
// Filename key in the text is ignored. That keeps a copied file from writing back over the one it
// was copied from.
TEST_F(ModelFileTest, LoadRecordsTheFileNameReadNotTheOneInside)
{
    const std::string text = "{\"Global\":{\"Type\":\"Global\",\"Filename\":\"9999Else.jsn\"}}";
    dir.write("elsewhere/0003Ka8.jsn", text);
    std::unique_ptr<Model> model = newModel();
    ASSERT_EQ(model->load((dir.path() + "/elsewhere/0003Ka8.jsn").c_str(), true), 0);
    EXPECT_STREQ(model->fileName, "0003Ka8.jsn");

    writeModelFile("0004Ka8.jsn", text);
    ASSERT_EQ(model->load("0004Ka8.jsn", false), 0);
    EXPECT_STREQ(model->fileName, "0004Ka8.jsn");

    dir.write("elsewhere/0005VeryLongName.jsn", text);
    ASSERT_EQ(model->load("./elsewhere/0005VeryLongName.jsn", true), 0);
    EXPECT_STREQ(model->fileName, "") << "too long for the member: the next save picks a fresh name";
}

// A failed load does not leave the model half filled: it goes back to the default state with one
// flight mode and one alarm. The causes range from text that is no JSON, through JSON without a
// Global section, to a valid file in which one section loader reports an error.
TEST_F(ModelFileTest, BadFilesFailWithTheLoadCodeAndLeaveADefaultModel)
{
    // config.model is a separate, shared model. Its name is set here and checked at the end, to
    // show that failed loads into other models do not reach it.
    config.model.name.assign("Active");
    std::string good;
    {
        std::unique_ptr<Model> model = usedModel("Good");
        model->receiverId1 = 55;
        ASSERT_EQ(model->save(true), 0);
        good = dir.read("Model/0001Good.jsn");
    }
    struct Case
    {
        const char* what;
        std::string text;
    };
    // The damaged texts are cut from a file that was really saved, so they fail for the damage and
    // not for some other oddity. The sections under "X" are well formed, and the arbitrary key
    // does not matter because the Type selects the loader; their loaders refuse them for a
    // required value that is absent or negative.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"cut before the last brace", good.substr(0, good.size() - 1)},
        {"corrupt byte", std::string(good).replace(good.size() / 3, 1, "\x01")},
        {"not JSON", "MODEL 1\n"},
        {"foreign object", "{\"user-Name\":\"me\",\"language\":\"en\"}"},
        {"foreign array", "[1,2,3]"},
        {"a number", "42"},
        {"type section without model type", modelFileWith("\"Type-Specific\":{\"Type\":\"Type-Specific\"}")},
        {"display item without flight mode", modelFileWith("\"X\":[{\"Type\":\"Telemetry\",\"ID\":3}]")},
        {"display item with negative flight mode",
         modelFileWith("\"X\":[{\"Type\":\"Telemetry\",\"Flight-Mode\":-1}]")},
        {"command without its array", modelFileWith("\"X\":{\"Type\":\"Command\",\"InputType\":0}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeModelFile("bad.jsn", c.text);
        std::unique_ptr<Model> model = newModel();
        // A name from before the load has to be gone afterwards, which separates a reset from a
        // load that merely stopped early.
        model->name.assign("Before");
        EXPECT_EQ(model->load("bad.jsn", false), cMODEL_LOAD_FAILED);
        EXPECT_EQ(model->state, 0);
        EXPECT_STREQ(model->name.c_str(), "");
        EXPECT_EQ(model->receiverId1, 0u);
        EXPECT_STREQ(model->fileName, "");
        ASSERT_EQ(model->flightModeCount, 1);
        EXPECT_EQ(model->flightModes[0].id, 1);
        EXPECT_STREQ(model->flightModes[0].label.c_str(), "Default");
        ASSERT_EQ(model->alarms.count(), 1u);
        EXPECT_EQ(model->alarms[0].param, 1);
        EXPECT_EQ(dir.read("Model/bad.jsn"), c.text) << "the file on disk stays as it was";
    }
    std::unique_ptr<Model> model = newModel();
    EXPECT_EQ(model->load("missing.jsn", false), cMODEL_LOAD_FAILED);
    // From the model folder this path leads to a file that exists and loads, so the failure comes
    // from the form of the name and not from an absent file.
    EXPECT_EQ(model->load("../Model/0001Good.jsn", false), cMODEL_LOAD_FAILED) << "a settings name leaving ./Model";
    EXPECT_EQ(model->load(nullptr, false), cMODEL_LOAD_FAILED);
    EXPECT_STREQ(config.model.name.c_str(), "Active");
    EXPECT_EQ(dir.read("Model/0001Good.jsn"), good);
}

// The top-level key plays no part: a section is found by its Type, also inside an array, and key
// and value compare without case. A Type or Model-Type the reader does not know is skipped without
// failing the load, so Wing-Type 3 of a "Glider" is not taken. A Type-Specific section with no
// Model-Type at all is an error instead.
TEST_F(ModelFileTest, ReaderDispatchesByTypeOnly)
{
    std::unique_ptr<Model> model = loaded(
        "{\"Unknown\":{\"Type\":\"Glider-Settings\",\"Name\":\"No\"},"
        "\"Anywhere\":[{\"type\":\"global\",\"Name\":\"Found\"}],"
        "\"Type-Specific\":{\"Type\":\"Type-Specific\",\"Model-Type\":\"Glider\",\"Wing-Type\":3}}");
    EXPECT_STREQ(model->name.c_str(), "Found");
    EXPECT_EQ(model->wingType, 0u);
    EXPECT_EQ(model->state, 1);
    EXPECT_NE(model->logFlags & Model::LOG_FRESHLY_LOADED, 0);

    model = loaded(modelFileWith("\"T\":{\"Type\":\"TYPE-SPECIFIC\",\"Model-Type\":\"heli\",\"Swash-Type\":2}"));
    EXPECT_EQ(model->swashType, 2u) << "names compare without case";
}

// Walks through the alignment rule as it applies to a file. Two functions and two modes need four
// specifications; leaving out those of mode 1 makes the load fail, with 0 found against 2
// functions. One mix without a Mixes-Values record fails in the same way, and adding one record
// for mode 0 makes it load.
TEST_F(ModelFileTest, FlightModesMustCarryOneSpecificationPerFunctionAndOneValuePerMix)
{
    const std::string functions = "\"Functions\":{\"Type\":\"Functions\",\"Data\":[{\"Type\":\"Function\",\"ID\":1},"
                                  "{\"Type\":\"Function\",\"ID\":4}]}";
    const std::string specsOfMode0 = "{\"Type\":\"Function-Spec\",\"Flight-Mode\":0,\"Function-Id\":1},"
                                     "{\"Type\":\"Function-Spec\",\"Flight-Mode\":0,\"Function-Id\":4}";
    const std::string specsOfMode1 = "{\"Type\":\"Function-Spec\",\"Flight-Mode\":1,\"Function-Id\":1},"
                                     "{\"Type\":\"Function-Spec\",\"Flight-Mode\":1,\"Function-Id\":4}";
    const std::string mixes = "\"Mixes-Main\":{\"Type\":\"Mixes-Main\",\"Data\":[[1,4,1,0]]}";

    std::unique_ptr<Model> model = loaded(modelFileWith(functions + "," + flightModes(2)
                                                        + ",\"Function-Specs\":[" + specsOfMode0 + "," + specsOfMode1
                                                        + "]"));
    EXPECT_EQ(model->functions.count(), 2u);
    EXPECT_EQ(model->flightModeCount, 2);

    loaded(modelFileWith(functions + "," + flightModes(2) + ",\"Function-Specs\":[" + specsOfMode0 + "]"),
           cMODEL_LOAD_FAILED);
    loaded(modelFileWith(functions + "," + flightModes(1) + ",\"Function-Specs\":[" + specsOfMode0 + "]," + mixes),
           cMODEL_LOAD_FAILED);
    model = loaded(modelFileWith(functions + "," + mixes + "," + flightModes(1) + ",\"Function-Specs\":["
                                 + specsOfMode0 + "],\"Mixes-Values\":[{\"Type\":\"Mix\",\"Flight-Mode\":0}]"));
    EXPECT_EQ(model->mixes.count(), 1u);

    // Without any flight mode the default one is added, aligned with the lists read.
    model = loaded(modelFileWith(functions + "," + mixes));
    ASSERT_EQ(model->flightModeCount, 1);
    EXPECT_EQ(model->flightModes[0].id, 1);
    EXPECT_STREQ(model->flightModes[0].label.c_str(), "Default");
    EXPECT_EQ(model->flightModes[0].specs.count(), 2u);
    EXPECT_EQ(model->flightModes[0].mixValues.count(), 1u);
    EXPECT_TRUE(model->checkIntegrity());
}

// Looks at the alarm a minimal file receives, then at when none is added. With value 450 and two
// decimals the threshold reads 4.50.
TEST_F(ModelFileTest, DefaultAlarmIsAddedOnlyWhenNoReceiverAlarmExists)
{
    std::unique_ptr<Model> model = loaded(cMinimalFile);
    ASSERT_EQ(model->alarms.count(), 1u);
    const AlarmSound& alarm = model->alarms[0];
    EXPECT_EQ(alarm.sensorId, 0u);
    EXPECT_EQ(alarm.param, 1);
    EXPECT_EQ(alarm.value, 450);
    EXPECT_EQ(alarm.decimals, 2);
    EXPECT_EQ(alarm.mode, 2 | (1 << AlarmSound::REPEAT_SHIFT));
    EXPECT_EQ(alarm.flags, AlarmSound::FLAG_RAISED) << "inactive, triggered so it cannot fire at once";
    EXPECT_STREQ(alarm.file, "");
    EXPECT_FALSE(alarm.trigger.isAssigned());

    struct Case
    {
        std::vector<std::pair<unsigned int, unsigned char>> alarms;
        unsigned int expected;
    };
    // Each pair is a sensor id and a param. In first place sensor 0 or param 1 alone prevents the
    // addition, as {0,7} and {5,1} show. In second place {0,1} prevents it, but {0,2} does not, so
    // that list grows from two to three.
    const Case cases[] = {
        {{{0, 1}}, 1},
        {{{0, 7}}, 1},
        {{{5, 1}}, 1},
        {{{5, 2}}, 2},
        {{{5, 2}, {0, 1}}, 2},
        {{{5, 2}, {0, 2}}, 3},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Model> m = newModel();
        m->alarms.clear();
        for (const auto& a : c.alarms) {
            AlarmSound entry;
            entry.sensorId = a.first;
            entry.param = a.second;
            m->alarms.append(entry);
        }
        // Called twice on purpose: the second call has to recognise the alarm added by the first.
        // The list {5,2} therefore ends with 2 entries and not 3.
        m->addDefaultAlarm();
        m->addDefaultAlarm();
        EXPECT_EQ(m->alarms.count(), c.expected) << "first alarm " << c.alarms[0].first << "/" << int(c.alarms[0].second);
    }
    // None of these alarms would prevent the addition, so it is the full list alone that stops it.
    // The limit holds and no existing alarm is pushed out.
    std::unique_ptr<Model> full = newModel();
    full->alarms.clear();
    for (int i = 0; i < cMAX_ALARMS; ++i) {
        AlarmSound entry;
        entry.sensorId = 9;
        entry.param = 9;
        full->alarms.append(entry);
    }
    full->addDefaultAlarm();
    EXPECT_EQ(full->alarms.count(), static_cast<unsigned int>(cMAX_ALARMS));
}

// Field 1 is the id, field 2 reverses, field 5 centres, field 6 is the value and field 7 the
// source. Seven or nine fields are refused, and the item then holds the values of an unused
// switch. Spaces are accepted. A source of 200 is limited to 127, and -7 becomes -1.
TEST(ModelSwitchText, ReadsExactlyEightFields)
{
    struct Case
    {
        const char* text;
        bool taken;
        short id;
        short value;
        signed char source;
        bool reversed;
        bool centred;
        bool special;
    };
    // The special mark has two origins. The last field sets it when it is -1, but not when it is
    // 1. A source of 12 sets it as well, although the last field is 0.
    const Case cases[] = {
        {"3,1,0,1,1,-2000,-1,0", true, 3, -2000, -1, true, true, false},
        {"3,1,0,1,1,-2000,-1", false, 0, 4000, -1, false, true, false},
        {"3,1,0,1,1,-2000,-1,0,0", false, 0, 4000, -1, false, true, false},
        {"", false, 0, 4000, -1, false, true, false},
        {" 3, 0, 0, 0, 0, 100, -1, -1", true, 3, 100, -1, false, false, true},
        {"0,0,0,0,1,0,200,-1", true, 0, 0, 127, false, true, true},
        {"0,0,0,0,1,0,-7,0", true, 0, 0, -1, false, true, false},
        {"0,0,0,0,1,0,12,0", true, 0, 0, 12, false, true, true},
        {"0,0,0,0,1,0,-1,1", true, 0, 0, -1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SwitchItem item(true, false);
        // The item starts with other values in place, so a refused text has to clear them. If it
        // were left untouched, id 9 and value 5 would still be there.
        item.loadSwitch(9, 4, true, false, false, false, 5, true);
        String text(c.text);
        EXPECT_EQ(Model::loadSwitch(&text, item), c.taken);
        EXPECT_EQ(item.id, c.id);
        EXPECT_EQ(item.value, c.value);
        EXPECT_EQ(item.source, c.source);
        EXPECT_EQ(item.isReversed(), c.reversed);
        EXPECT_EQ(item.isCentered(), c.centred);
        EXPECT_EQ(item.isSpecial(), c.special);
        EXPECT_TRUE(item.isProportionalAllowed()) << "the slot's creation flag survives";
    }
}

// saveSwitch writes the value alone, so the member has to be opened and closed around it. The
// first text is what an unused switch looks like in a file, the second shows the order of the
// fields with an id, reversal and a value set.
TEST(ModelSwitchText, WritesTheEightFields)
{
    const std::string text = written([](Json& json) {
        json.openObjectVar("a");
        Model::saveSwitch(json, SwitchItem(true, false));
        json.closeObjectVar();
        SwitchItem item(true, true);
        item.loadSwitch(3, -1, true, true, false, false, -2000, false);
        json.openObjectVar("b");
        Model::saveSwitch(json, item);
        json.closeObjectVar();
    });
    EXPECT_EQ(text, "{\"a\":\"0,0,0,1,1,4000,-1,0\",\"b\":\"3,1,1,1,0,-2000,-1,0\"}");
}

// The type decides how many points go into the file, whatever the arrays hold. The three-point
// curve takes the first three entries, -100, -75 and -50, and does not spread over the range. A
// type beyond the table is still written as its number, with two empty lists.
TEST(ModelCurveKeys, WriteAsManyPointsAsTheTypeHas)
{
    const std::string text = written([](Json& json) {
        signed char in[9] = {-100, -75, -50, -25, 0, 25, 50, 75, 100};
        signed char out[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        saveCurve(json, CURVE_9_POINT, in, out);
        json.openObjectVar("Three");
        json.openObject();
        saveCurve(json, CURVE_3_POINT, in, out);
        json.closeObject();
        json.closeObjectVar();
        json.openObjectVar("Beyond");
        json.openObject();
        saveCurve(json, static_cast<CurveType>(13), in, out);
        json.closeObject();
        json.closeObjectVar();
    });
    EXPECT_EQ(text, "{\"Curve-Type\":11,\"Points-In\":[-100,-75,-50,-25,0,25,50,75,100],"
                    "\"Points-Out\":[1,2,3,4,5,6,7,8,9],"
                    "\"Three\":{\"Curve-Type\":8,\"Points-In\":[-100,-75,-50],\"Points-Out\":[1,2,3]},"
                    "\"Beyond\":{\"Curve-Type\":13,\"Points-In\":[],\"Points-Out\":[]}}");
    // Indexed by curve type: type 8 has 3 points, type 9 has 5, type 10 has 7, and types 11 and 12
    // have 9. A new type needs an entry here and a larger loop bound.
    const int counts[] = {1, 1, 3, 3, 3, 4, 4, 4, 3, 5, 7, 9, 9};
    for (int type = 0; type <= 12; ++type)
        EXPECT_EQ(curveFilePointCount(type), counts[type]) << type;
}

// Types are limited to 0 to 12, so 40 becomes 12 and -2 becomes 0; an absent type gives 0 as well.
// Points are limited to -125 to 125, a tenth one is ignored, and reading stops at the first entry
// that is not an integer. With type 0 the point lists are not read at all.
TEST(ModelCurveKeys, ReadClampedAndAtMostNinePoints)
{
    struct Case
    {
        const char* text;
        int type;
        std::vector<int> in;
        std::vector<int> out;
    };
    const std::vector<int> before = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    const Case cases[] = {
        {"{\"Curve-Type\":11,\"Points-In\":[1,2,3,4,5,6,7,8,9,10],\"Points-Out\":[300,-300]}", 11,
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {125, -125, 7, 7, 7, 7, 7, 7, 7}},
        {"{\"Curve-Type\":40,\"Points-In\":[1,\"x\",3],\"Points-Out\":[]}", 12, {1, 7, 7, 7, 7, 7, 7, 7, 7}, before},
        {"{\"Curve-Type\":-2,\"Points-In\":[1]}", 0, before, before},
        {"{\"Points-In\":[1],\"Points-Out\":[1]}", 0, before, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed(c.text);
        CurveType type = CURVE_GYRO;
        signed char in[9];
        signed char out[9];
        // Each element becomes 7, a value the expected lists use for places the loader did not
        // write. A short list thus changes its own places and leaves the rest alone.
        std::memset(in, 7, sizeof in);
        std::memset(out, 7, sizeof out);
        loadCurve(&type, in, out, parsed.object());
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<int>(in, in + 9), c.in);
        EXPECT_EQ(std::vector<int>(out, out + 9), c.out);
    }
}

// transmitterDifferent receives the file's Version when that is not 678, or when the file carries
// a txID that is neither 0 nor this transmitter's. Without a Version the result is 0 even for a
// foreign id. The number is kept in 16 bits, so 70000 is recorded as 70000 - 65536 = 4464.
TEST(ModelGlobalSection, TransmitterCheckAndModelType)
{
    struct Case
    {
        const char* text;
        int different;
    };
    const std::string ours = std::to_string(static_cast<int>(cTRANSMITTER_ID));
    // The table below stores the c_str() of this text, so the string needs a name and has to
    // outlive the loop.
    const std::string oursText = "{\"Version\":678,\"txID\":" + ours + "}";
    const Case cases[] = {
        {"{\"Version\":677}", 677},
        {"{\"Version\":678,\"txID\":0}", 0},
        {"{\"Version\":678,\"txID\":12345}", 678},
        {oursText.c_str(), 0},
        {"{\"txID\":12345}", 0},
        {"{\"Version\":70000}", 70000 & 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<Model> model = newModel();
        // A value that no case expects shows that the loader writes the field each time, including
        // when the answer is 0.
        model->transmitterDifferent = 99;
        Parsed parsed(c.text);
        EXPECT_EQ(Model::loadGlobal(model.get(), parsed.object()), 0);
        EXPECT_EQ(model->transmitterDifferent, c.different);
    }
    std::unique_ptr<Model> model = newModel();
    // Model-Type 9 is limited to the highest type. A name that is too long is not shortened: the
    // old name stays. The 15-character Filename is not taken either.
    Parsed parsed("{\"Model-Type\":9,\"Name\":\"A name far longer than twenty bytes\",\"Filename\":\"0123456789abcde\"}");
    model->name.assign("Kept");
    Model::loadGlobal(model.get(), parsed.object());
    EXPECT_EQ(model->modelType, static_cast<uint32_t>(MODEL_COPTER));
    EXPECT_STREQ(model->name.c_str(), "Kept");
    EXPECT_STREQ(model->fileName, "");
}

// The same rule covers the model picture, the background picture, Morse sounds and switch sounds.
// An absolute path or one that climbs out of the data folder is dropped, and the rest of the file
// still loads.
TEST_F(ModelFileTest, PicturePathsAreTakenOnlyInsideTheDataFolder)
{
    struct Case
    {
        const char* json;
        const char* kept;
    };
    // The fifth path goes from Img up to the data folder and then one level above it. In the last
    // one the C++ literal and JSON each undo one level of escaping, so four backslashes in the
    // source arrive as one and test the other kind of separator.
    const Case cases[] = {
        {"./Img/model.png", "./Img/model.png"},
        {"Img/model.png", "Img/model.png"},
        {"", ""},
        {"/etc/passwd", ""},
        {"./Img/../../secret.png", ""},
        {"..\\\\Img\\\\x.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::unique_ptr<Model> model = loaded(modelFileWith(std::string("\"A\":{\"Type\":\"Global\",\"Img\":\"") + c.json
                                                            + "\"},\"C\":{\"Type\":\"Common\",\"ImgBgPth\":\""
                                                            + c.json + "\"}"));
        EXPECT_STREQ(model->image.c_str(), c.kept);
        EXPECT_STREQ(model->backgroundImage.c_str(), c.kept);
    }
    // Refusing a path does not refuse its entry. The first Morse file keeps its earlier name, yet
    // the 1 beside it is still read as enabled, so the two lowest bits of morseEnabled come out as
    // binary 01.
    std::unique_ptr<Model> model = loaded(
        modelFileWith("\"C\":{\"Type\":\"Common\",\"Alrm-Morse-Files\":[[\"../x.wav\",1],[\"b.wav\",0]],"
                      "\"RC-Switch\":[\"0,0,0,0,1,4000,-1,0\",1,5,1,\"/etc/on\",\"off.wav\"]}"));
    EXPECT_STRNE(model->morseFiles[0], "../x.wav");
    EXPECT_STREQ(model->morseFiles[1], "b.wav");
    EXPECT_EQ(model->morseEnabled & 3u, 1u);
    EXPECT_STREQ(model->rcSwitchText1, "");
    EXPECT_STREQ(model->rcSwitchText2, "off.wav");
}

// The section loaders are called directly through a pointer, one per model type. Aero limits 9
// motors to 4 and sets single direction, general limits -2 to 0 and takes the direction from the
// file, and heli and copter force one motor and single direction.
TEST(ModelTypeSection, LoadersFixTheMotorSettingsOfTheirType)
{
    struct Case
    {
        int (*loader)(Model*, Vector<JsonKeyValue*>*);
        const char* text;
        bool singleDirection;
        int motors;
    };
    const Case cases[] = {
        {Model::loadInfoAero, "{\"Motor-Single-Direction\":0,\"Motor-Count\":9}", true, 4},
        {Model::loadInfoGeneral, "{\"Motor-Single-Direction\":0,\"Motor-Count\":-2}", false, 0},
        {Model::loadInfoHeli, "{\"Motor-Single-Direction\":0,\"Motor-Count\":3}", true, 1},
        {Model::loadInfoCopter, "{\"Motor-Single-Direction\":0,\"Motor-Count\":3}", true, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Model> model = newModel();
        // With the flags cleared first, a set single-direction bit can only come from the loader
        // under test.
        model->statusFlags = 0;
        Parsed parsed(c.text);
        EXPECT_EQ(c.loader(model.get(), parsed.object()), 0);
        EXPECT_EQ((model->statusFlags & Model::STATUS_SINGLE_DIRECTION) != 0, c.singleDirection) << c.text;
        EXPECT_EQ(model->motorCount, c.motors) << c.text;
    }
    std::unique_ptr<Model> model = newModel();
    // Each value lies just outside its range, to show the limit: 200 becomes 125, -5 becomes 0, 10
    // is raised to 50, -100 becomes -90 and 101 becomes 100. In the lever list the text entry ends
    // the reading, so the 9 after it is not taken.
    Parsed heli("{\"Lever-Lengths\":[200,-5,\"x\",9],\"SwR-Val\":10,\"Servo-Rotation\":-100,\"Swash-Aileron\":101}");
    Model::loadInfoHeli(model.get(), heli.object());
    EXPECT_EQ(model->leverLengths[0], 125);
    EXPECT_EQ(model->leverLengths[1], 0);
    EXPECT_EQ(model->leverLengths[2], 100) << "reading stops at the first non-integer";
    EXPECT_EQ(model->swashRingValue, 50);
    EXPECT_EQ(model->servoRotation, -90);
    EXPECT_EQ(model->swashAileron, 100);
}

// The two Model-Type entries are independent. The one in Type-Specific selects which loader reads
// that section, while modelType comes from Global. The file loads with heli settings in a model
// that remains aero, and the servo angle of 20 is raised to 30.
TEST_F(ModelFileTest, HeliKeysAreReadIntoAModelWhoseGlobalSaysAero)
{
    std::unique_ptr<Model> model = loaded(
        "{\"Global\":{\"Type\":\"Global\",\"Model-Type\":1},"
        "\"Type-Specific\":{\"Type\":\"Type-Specific\",\"Model-Type\":\"Heli\",\"Swash-Type\":1,\"Servo-Angle\":20}}");
    EXPECT_EQ(model->modelType, static_cast<uint32_t>(MODEL_AERO));
    EXPECT_EQ(model->swashType, 1u);
    EXPECT_EQ(model->servoAngle, 30);
}

// Model-Time2 counts seconds and the field milliseconds, so 3600 becomes 3600000. Channel 40 is
// limited to the number config reports, while -3 is kept, and the trailing 7 in the switch list is
// no entry and does no harm.
TEST(ModelCommonSection, TimesChannelsAndClamps)
{
    std::unique_ptr<Model> model = newModel();
    Parsed parsed("{\"Model-Time2\":3600,\"Tr-Switches\":[[\"0,0,1,1,1,0,-1,0\",0,40],[\"0,0,0,1,1,0,-1,0\",5,-3],7],"
                  "\"Throtle-Cut-Value\":-9000,\"Throtle-Idle-Value\":-9000,\"Dbl-Mode\":7,\"Time-Reset\":-1,"
                  "\"G-Trims\":[0,5,\"x\",0],\"ImgBgT\":300,\"ColorP\":260,\"RC-Switch\":[\"0,0,0,0,1,4000,-1,0\",1]}");
    // Set beforehand, so the 0 expected below must come from the loader reading an RC-Switch list
    // that has only two elements.
    model->rcSwitchByte = 8;
    EXPECT_EQ(Model::loadCommon(model.get(), parsed.object()), 0);
    EXPECT_EQ(model->modelTime, 3600000u);
    EXPECT_EQ(model->trainerChannels[0].channel, config.getChannels());
    EXPECT_EQ(model->trainerChannels[0].flag, 0);
    EXPECT_EQ(model->trainerChannels[1].channel, -3);
    EXPECT_EQ(model->trainerChannels[1].flag, 1);
    EXPECT_EQ(model->throttleCutValue, -8000);
    EXPECT_EQ(model->throttleIdleValue, -4000);
    EXPECT_EQ(model->outputFlags & Model::OUTPUT_DOUBLE_MODE_MASK, 3);
    EXPECT_EQ(model->timeReset, 0u);
    EXPECT_EQ(model->globalTrims[0], 0);
    EXPECT_EQ(model->globalTrims[1], 1);
    EXPECT_EQ(model->globalTrims[2], 1) << "untouched after the first non-integer";
    EXPECT_EQ(model->backgroundTransparency, 100);
    // This one is not limited to a range but cut to a byte: 260 - 256 = 4. The value 5 passes
    // unchanged in the round-trip test, so 4 is no upper limit.
    EXPECT_EQ(model->colorProfile, 4);
    EXPECT_NE(model->optionFlags & Model::OPTION_RC_SWITCH, 0);
    EXPECT_EQ(model->rcSwitchByte, 0) << "a missing seventh element clears the channel";

    // With both keys present, Model-Time sets the field, and without scaling: 5, not 3600000.
    Parsed both("{\"Model-Time2\":3600,\"Model-Time\":5}");
    Model::loadCommon(model.get(), both.object());
    EXPECT_EQ(model->modelTime, 5u);
}

// Loading a model reaches outside it here: Control-K and Control-L also change slots 18 and 19 of
// the shared control table. Control-L is limited from 12 to 8.
TEST(ModelCommonSection, StickControlTypesReachTheControlTable)
{
    ControlItem* k = config.control.getItem(18);
    ControlItem* l = config.control.getItem(19);
    ASSERT_TRUE(k && l);
    // The old types are noted before loadCommon runs, because the control table is shared with the
    // tests that follow.
    const int oldK = k->type;
    const int oldL = l->type;
    std::unique_ptr<Model> model = newModel();
    Parsed parsed("{\"Control-K\":3,\"Control-L\":12}");
    Model::loadCommon(model.get(), parsed.object());
    EXPECT_EQ(model->controlK, 3u);
    EXPECT_EQ(model->controlL, 8u);
    EXPECT_EQ(k->type, 3);
    EXPECT_EQ(l->type, CONTROL_AUTO) << "type 8 is not resolved here";
    config.control.setControlType(18, static_cast<ControlType>(oldK));
    config.control.setControlType(19, static_cast<ControlType>(oldL));
    // Assigned directly after the call, so the slot ends up with exactly the type it had, whatever
    // setControlType made of it.
    l->type = oldL;
}

// The destination 50 is limited to 43 and the source -3 to 0. The third number sets flag bit 0 and
// the fourth bit 1; when both are left out the flags are 0x02. A damaged entry is skipped rather
// than ending the list, so mixes[2] comes from the fourth entry. Entries past the limit are
// ignored and the result is still 0.
TEST(ModelMixesMain, EntriesAreClampedAndLimited)
{
    std::unique_ptr<Model> model = newModel();
    std::string text = "{\"Data\":[[4,50],[-3,2,1,0],[\"x\",1],[1,2,0,1]";
    for (int i = 0; i < 30; ++i)
        text += ",[1,2]";
    text += ",7,[5,5]]}";
    Parsed parsed(text);
    EXPECT_EQ(Model::loadMixesMain(model.get(), parsed.object()), 0);
    ASSERT_EQ(model->mixes.count(), static_cast<unsigned int>(cMAX_MIXES));
    EXPECT_EQ(model->mixes[0].source, 4);
    EXPECT_EQ(model->mixes[0].destination, 43);
    EXPECT_EQ(model->mixes[0].flags, 0x02);
    EXPECT_EQ(model->mixes[1].source, 0);
    EXPECT_EQ(model->mixes[1].flags, 0x01);
    EXPECT_EQ(model->mixes[2].source, 1) << "the entry with a text code is skipped";
    EXPECT_EQ(model->mixes[2].flags, 0x02);
}

// A record without a usable Flight-Mode is an error and gives 1, which fails the load of a whole
// file. An index of 3 with two modes in use is dropped quietly and gives 0. A record with nothing
// but the mode is accepted, as kind 0 with item id -1.
TEST(ModelDisplayedTelemetry, RecordsNameAFlightModeByIndex)
{
    std::unique_ptr<Model> model = newModel();
    model->flightModes[1].id = 2;
    model->flightModeCount = 2;
    struct Case
    {
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"{\"Flight-Mode\":1,\"Item-Type\":9,\"ID\":5,\"Param\":258,\"DblSize\":3}", 0},
        {"{\"Flight-Mode\":3,\"Item-Type\":1}", 0},
        {"{\"Flight-Mode\":0}", 0},
        {"{\"Item-Type\":1}", 1},
        {"{\"Flight-Mode\":-1}", 1},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text);
        EXPECT_EQ(Model::loadDisplayedTelemetry(model.get(), parsed.object()), c.result) << c.text;
    }
    ASSERT_EQ(model->flightModes[1].displayedItems.count(), 1u);
    const TimerTelemList& item = model->flightModes[1].displayedItems[0];
    // Item type 9 is limited to 4, and a non-zero DblSize adds its flag to the same field. Param
    // 258 is kept as one byte: 258 - 256 = 2.
    EXPECT_EQ(item.kind, 4 | TimerTelemList::FLAG_DOUBLE_SIZE);
    EXPECT_EQ(item.itemId, 5);
    EXPECT_EQ(item.param, 2);
    ASSERT_EQ(model->flightModes[0].displayedItems.count(), 1u);
    EXPECT_EQ(model->flightModes[0].displayedItems[0].itemId, -1);
    EXPECT_EQ(model->flightModes[0].displayedItems[0].kind, 0);

    // Mode 0 already holds one item, so these 45 run past the limit. The extra records are dropped
    // with result 0, which means a file with too many items still loads.
    for (int i = 0; i < 45; ++i) {
        Parsed parsed("{\"Flight-Mode\":0,\"Item-Type\":1}");
        EXPECT_EQ(Model::loadDisplayedTelemetry(model.get(), parsed.object()), 0);
    }
    EXPECT_EQ(model->flightModes[0].displayedItems.count(), static_cast<unsigned int>(cMAX_DISPLAYED_TIMERS));
}

// Entries are limited to 0 to 56, so -4 becomes 0 and 70 becomes 56. The 63 entries exceed the
// limit, and the rest is ignored. Unlike the mix list, an entry that is not an integer ends the
// reading here, so the 2 after the text is lost.
TEST(ModelUserMenu, IntegersClampedUpToTheLimit)
{
    std::unique_ptr<Model> model = newModel();
    std::string text = "{\"Data\":[-4,70,3";
    for (int i = 0; i < 60; ++i)
        text += ",1";
    text += "]}";
    Parsed parsed(text);
    EXPECT_EQ(Model::loadUserMenu(model.get(), parsed.object()), 0);
    ASSERT_EQ(model->userMenu.count(), static_cast<unsigned int>(cMAX_USER_MENU));
    EXPECT_EQ(model->userMenu[0], 0);
    EXPECT_EQ(model->userMenu[1], 56);
    EXPECT_EQ(model->userMenu[2], 3);

    std::unique_ptr<Model> other = newModel();
    Parsed stops("{\"Data\":[1,\"x\",2]}");
    Model::loadUserMenu(other.get(), stops.object());
    EXPECT_EQ(other->userMenu.count(), 1u);
}

// The bits of controlDifferent follow the position of a record in the Data list, not the control's
// slot and not its place in model->controls. A set bit means that the record's type differs from
// the one in the settings.
TEST(ModelControls, RecordsAndTheControlDifferentMask)
{
    std::unique_ptr<Model> model = newModel();
    ControlItem* slot9 = config.control.getItem(9);
    ControlItem* slot18 = config.control.getItem(18);
    ControlItem* stick = config.control.getItem(0);
    ASSERT_TRUE(slot9 && slot18 && stick);
    // The settings keep the types of Sa … from slot 8 on.
    const int oldType9 = config.controlTypes[9 - 8];
    config.controlTypes[9 - 8] = CONTROL_SWITCH2;
    // Picked to differ from the slot's present type. If slot 18 were compared, its bit would be
    // set, so the clear bit below shows that it is not.
    const int otherType = slot18->type == CONTROL_SWITCH3 ? CONTROL_SWITCH2 : CONTROL_SWITCH3;
    // All bits start set, which shows what the loader does with each: it clears those of equal or
    // uncompared controls and does not touch the bit of an unknown id.
    model->controlDifferent = 0xFFFFFFFF;
    const std::string text = "{\"Data\":[{\"ID\":" + std::to_string(slot9->id) + ",\"Con-Type\":4,\"Req-Pos\":9},"
                             "{\"ID\":" + std::to_string(slot18->id) + ",\"Con-Type\":" + std::to_string(otherType)
                             + "},{\"ID\":999},{\"ID\":" + std::to_string(stick->id)
                             + ",\"Sw-On\":5000,\"Sw-Off\":-100,\"Butt-Mem\":1},{\"ID\":" + std::to_string(slot9->id)
                             + ",\"Con-Type\":3}]}";
    Parsed parsed(text);
    EXPECT_EQ(Model::loadControls(model.get(), parsed.object()), 0);
    // Put back before the first ASSERT that follows, since a failing one returns at once and would
    // leave the changed type to later tests.
    config.controlTypes[9 - 8] = oldType9;
    ASSERT_EQ(model->controls.count(), 4u);
    EXPECT_EQ(model->controls[0].type, 4);
    EXPECT_EQ(model->controls[0].requiredPosition, 3);
    EXPECT_NE(model->controlDifferent & (1u << 0), 0u) << "slot 9 differs from the settings' type";
    EXPECT_EQ(model->controlDifferent & (1u << 1), 0u) << "slot 18 is never compared";
    EXPECT_NE(model->controlDifferent & (1u << 2), 0u) << "an unknown id is skipped and leaves its bit";
    EXPECT_EQ(model->controlDifferent & (1u << 4), 0u) << "same type as the settings";
    ASSERT_TRUE(stick->type == CONTROL_STICK || stick->type == CONTROL_PROPORTIONAL
                || stick->type == CONTROL_PROPORTIONAL_DEADBAND);
    // Five records give four controls, because id 999 is skipped. The stick's record is the fourth
    // in the list and thus index 2 here, while its bit position stays that of the record.
    EXPECT_EQ(model->controls[2].switchOn, 4000);
    EXPECT_EQ(model->controls[2].switchOff, -100);
    EXPECT_EQ(model->controls[2].buttonMemory, 0) << "button memory is read for buttons only";
}

// No control was added to this model, yet its Controls section lists the transmitter's whole
// table. The count and the first id are compared with config, so the test follows the control
// table instead of fixed numbers.
TEST_F(ModelFileTest, ControlsOfANewModelAreTheTransmittersOwn)
{
    std::unique_ptr<Model> model = usedModel("Ctl");
    ASSERT_EQ(model->save(true), 0);
    Json json;
    ASSERT_EQ(parseText(json, dir.read("Model/0001Ctl.jsn")), 0);
    Vector<JsonKeyValue*>* controls = Json::findObject("Controls", json.root.getObject());
    ASSERT_TRUE(controls);
    Vector<JsonValue*>* data = Json::findArray("Data", controls);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->count(), static_cast<unsigned int>(config.control.getControlsCount()));
    Vector<JsonKeyValue*>* first = Json::findObject(0, data);
    ASSERT_TRUE(first);
    EXPECT_EQ(*Json::findInt("ID", first), config.control.getItem(0)->id);
}

// The ten Cmd entries are device, address, id, size, enable switch, proportional, confirm,
// interval, value and text. Limits apply to single fields: InputType 12 becomes 10, Const -130
// becomes -125 and size 9 becomes 4.
TEST_F(ModelFileTest, CommandsAreCheckedLimitedAndUnique)
{
    auto command = [](int device, int id, const char* text = "Cmd") {
        return std::string("{\"Type\":\"Command\",\"InputType\":12,\"Ch\":3,\"Const\":-130,\"Control\":\"5,0,1,1,1,0,-1,0\","
                           "\"Cmd\":[")
               + std::to_string(device) + ",16," + std::to_string(id) + ",9,1,0,1,5,77,\"" + text + "\"]}";
    };
    // Twenty-five commands for devices 100 to 124, then device 100 with id 1 once more. The list
    // has to end at its limit and the file still has to load.
    std::string list;
    for (int i = 0; i < 25; ++i)
        list += (i ? "," : "") + command(100 + i, 1);
    list += "," + command(100, 1);
    std::unique_ptr<Model> model = loaded(modelFileWith("\"Commands\":{\"Type\":\"Commands\",\"Data\":[" + list + "]}"));
    ASSERT_EQ(model->deviceCommands.count(), static_cast<unsigned int>(cMAX_DEVICE_COMMANDS));
    const DeviceControlCommand& first = model->deviceCommands[0];
    EXPECT_EQ(first.sourceType, 10);
    EXPECT_EQ(first.channel, 3);
    EXPECT_EQ(first.constant, -125);
    EXPECT_EQ(first.size, 4);
    EXPECT_TRUE(first.isEnableSwitch());
    EXPECT_FALSE(first.isProportional());
    EXPECT_TRUE(first.isConfirm());
    EXPECT_EQ(first.interval, 5);
    EXPECT_EQ(first.value, 77);
    EXPECT_STREQ(first.text.c_str(), "Cmd");
    EXPECT_EQ(first.control.id, 5);
    EXPECT_FALSE(first.control.isProportional()) << "a command that is not proportional takes no proportional input";
    EXPECT_FALSE(first.control.isProportionalAllowed());

    // A text of 40 characters is too long and is dropped as a whole, while the command itself is
    // kept.
    model = loaded(modelFileWith("\"X\":" + command(1, 1, "0123456789012345678901234567890123456789")));
    ASSERT_EQ(model->deviceCommands.count(), 1u);
    EXPECT_STREQ(model->deviceCommands[0].text.c_str(), "");

    // The two failures have different causes. Here the ninth entry is a text where the integer
    // value belongs; in the next file the Cmd list is in order but InputType is absent.
    loaded(modelFileWith("\"X\":{\"Type\":\"Command\",\"InputType\":0,\"Ch\":0,\"Const\":0,\"Control\":\"\","
                         "\"Cmd\":[1,2,3,4,5,6,7,8,\"nine\",\"ten\"]}"),
           cMODEL_LOAD_FAILED);
    loaded(modelFileWith("\"X\":{\"Type\":\"Command\",\"Ch\":0,\"Const\":0,\"Control\":\"\","
                         "\"Cmd\":[1,2,3,4,5,6,7,8,9,\"ten\"]}"),
           cMODEL_LOAD_FAILED);
}

TEST_F(ModelFileTest, ReadOnlyFolderKeepsTheOldFile)
{
    std::unique_ptr<Model> model = usedModel("Ro");
    ASSERT_EQ(model->save(true), 0);
    const std::string old = dir.read("Model/0001Ro.jsn");
    model->description.assign("new text");
    model->modified = 1;
    const bool root = geteuid() == 0;
    // Root passes over permission bits, so a run as root does its file access under an ordinary
    // user id for the length of the save. setfsuid changes the file-system id alone, which lets
    // the process switch back afterwards.
    auto saveAsUser = [&] {
        if (root)
            setfsuid(65534);
        const int result = model->save(false);
        if (root)
            setfsuid(0);
        return result;
    };

    // The model folder refuses the temporary: nothing changes, and the model stays modified.
    ASSERT_EQ(chmod((dir.path() + "/Model").c_str(), 0555), 0);
    const int refused = saveAsUser();
    // The permissions are put back before the checks, so the folder can be read and cleaned up
    // whatever they find.
    chmod((dir.path() + "/Model").c_str(), 0755);
    EXPECT_EQ(refused, cMODEL_SAVE_FAILED);
    EXPECT_EQ(model->modified, 1);
    EXPECT_EQ(dir.read("Model/0001Ro.jsn"), old);
    EXPECT_EQ(entries(dir.path() + "/Model"), QStringList{"0001Ro.jsn"});

    // A read-only data folder does not matter: nothing is written outside the model folder.
    ASSERT_EQ(chmod((dir.path() + "/Model").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const int saved = saveAsUser();
    chmod(dir.path().c_str(), 0755);
    chmod((dir.path() + "/Model").c_str(), 0755);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(model->modified, 0);
    EXPECT_NE(dir.read("Model/0001Ro.jsn").find("new text"), std::string::npos);
    EXPECT_EQ(entries(dir.path() + "/Model"), QStringList{"0001Ro.jsn"});
    EXPECT_EQ(entries(dir.path()), QStringList{});
}

// Two programs saving their own models at once: every save succeeds and leaves its own model
// in its own file, never the other's (a temporary shared by both swapped them).
TEST_F(ModelFileTest, TwoWritersNeverSwapTheirModels)
{
    const char* names[2] = {"Aa", "A6"};
    const char* files[2] = {"0001Aa.jsn", "0001A6.jsn"};
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        // The two children run the same loop on different files in one folder. Each ends with
        // _exit, so it does not run the rest of the test and does not destroy the data folder the
        // other one is still using.
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            std::unique_ptr<Model> model = usedModel(names[i]);
            // Naming the file beforehand lets each child save to a known path. The parent can then
            // check both files by name.
            std::strcpy(model->fileName, files[i]);
            const std::string own = std::string("\"Name\":\"") + names[i] + "\"";
            for (int n = 0; n < 80; ++n) {
                if (model->save(true) != 0)
                    _exit(1);
                if (dir.read(std::string("Model/") + files[i]).find(own) == std::string::npos)
                    _exit(2);
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = -1;
        waitpid(child, &status, 0);
        // The exit code tells the parent what went wrong, since a failure noted inside a child
        // would not reach the parent's test result.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "1: a save failed, 2: a file held the other model; status " << status;
    }
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Model> check = newModel();
        ASSERT_EQ(check->load(files[i], false), 0);
        EXPECT_STREQ(check->name.c_str(), names[i]);
    }
    EXPECT_EQ(entries(dir.path()), QStringList{});
}

TEST_F(ModelFileTest, AWriteThatFailsKeepsTheOldFile)
{
    std::unique_ptr<Model> model = usedModel("Full");
    ASSERT_EQ(model->save(true), 0);
    const std::string old = dir.read("Model/0001Full.jsn");
    model->description.assign("bigger");
    model->modified = 1;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again. A complete model file is
    // larger than 1000 bytes, which makes the write stop partway.
    limited.rlim_cur = 1000;
    // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
    // the write return an error that save can handle.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = model->save(true);
    // Limit and handler go back before the checks, because they apply to the whole process,
    // including files the test program writes itself.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, cMODEL_SAVE_FAILED);
    EXPECT_EQ(model->modified, 1) << "a save that wrote nothing leaves the model modified";
    EXPECT_EQ(dir.read("Model/0001Full.jsn"), old);
    EXPECT_EQ(entries(dir.path() + "/Model"), QStringList{"0001Full.jsn"});
    EXPECT_EQ(entries(dir.path()), QStringList{}) << "nothing written outside the model folder";
}

TEST_F(ModelFileTest, ACrashAtAnyMomentLeavesAWholeFile)
{
    std::unique_ptr<Model> model = usedModel("Crash");
    for (int i = 0; i < 20; ++i)
        model->userMenu.append(static_cast<signed char>(i));
    ASSERT_EQ(model->save(true), 0);
    const std::string old = dir.read("Model/0001Cras.jsn");
    // The model now differs from the first file in its description, so there are two whole
    // contents to choose from. After a kill the file must equal one of them, and a mixture or a
    // part is a failure.
    model->description.assign("the new one");
    ASSERT_EQ(model->save(true), 0);
    const std::string fresh = dir.read("Model/0001Cras.jsn");
    ASSERT_NE(old, fresh);

    for (int round = 0; round < 12; ++round) {
        dir.write("Model/0001Cras.jsn", old);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            // The file put back counts as the model's own, and every save writes.
            model->savedFile = FileRecord::of("Model/0001Cras.jsn");
            for (;;) {
                // An unchanged model is not written again, so the remembered digest is dropped in
                // each turn. That keeps the child writing until it is killed.
                model->savedDigestKnown = false;
                model->save(true);
            }
        }
        // The delay grows with the round, from 0 to 7700 microseconds, so the kills fall at
        // different points of a save.
        usleep(static_cast<useconds_t>(round * 700));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure it has ended before the file is read.
        waitpid(child, &status, 0);
        const std::string now = dir.read("Model/0001Cras.jsn");
        EXPECT_TRUE(now == old || now == fresh) << "round " << round;
        std::unique_ptr<Model> check = newModel();
        EXPECT_EQ(check->load("0001Cras.jsn", false), 0);
    }
}

namespace {

// The identity of the file at a path: inode, size and modification time.
std::string identity(const std::string& path)
{
    // A new file renamed over the old one brings another inode, so equal identities before and
    // after a save show that the file was not replaced, even by the same bytes.
    const FileStamp stamp = FileStamp::of(path.c_str());
    return stamp.known ? std::to_string(stamp.inode) + "/" + std::to_string(stamp.size) + "/"
                             + std::to_string(stamp.modifiedNs)
                       : std::string("missing");
}

} // namespace

// A load and a save that changed nothing write nothing; a change is written over the same file.
TEST_F(ModelFileTest, OnlyAChangedModelIsWritten)
{
    ASSERT_EQ(usedModel("Glider")->save(true), 0);
    std::unique_ptr<Model> model = newModel();
    ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
    const std::string before = identity("Model/0001Glid.jsn");
    ASSERT_NE(before, "missing");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(model->save(true), 0);
        EXPECT_EQ(identity("Model/0001Glid.jsn"), before) << "an unchanged model was written";
    }
    model->description.assign("new wing");
    ASSERT_EQ(model->save(true), 0);
    EXPECT_NE(identity("Model/0001Glid.jsn"), before);
    EXPECT_STREQ(model->fileName, "0001Glid.jsn");
    EXPECT_EQ(entries(dir.path() + "/Model"), QStringList{"0001Glid.jsn"});
}

// Only other bytes count as someone else's change: after a touch or an identical copy renamed
// over it the file is still the model's own, and a change goes over it; a same-size edit whose
// modification time was put back is someone else's, kept, and the change goes to the next number.
TEST_F(ModelFileTest, AnotherProgramsChangeIsDecidedByContent)
{
    // Each case acts on the file between the load and the save, and displaced tells whether the
    // change must then go to a new file. The actions are plain function pointers, so they receive
    // the folder and the saved bytes as arguments.
    const struct
    {
        const char* what;
        void (*act)(TempDataDir& dir, const std::string& saved);
        bool displaced;
    } cases[] = {
        {"touch",
         [](TempDataDir&, const std::string&) {
             const struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, "Model/0001Glid.jsn", times, 0), 0);
         },
         false},
        {"identical copy renamed over it",
         [](TempDataDir& dir, const std::string& saved) {
             dir.write("Model/copy", saved);
             ASSERT_EQ(rename("Model/copy", "Model/0001Glid.jsn"), 0);
         },
         false},
        {"same-size edit, time restored",
         [](TempDataDir& dir, const std::string& saved) {
             struct stat st;
             ASSERT_EQ(stat("Model/0001Glid.jsn", &st), 0);
             std::string edited = saved;
             const size_t at = edited.find("Glider");
             ASSERT_NE(at, std::string::npos);
             // The replacement has the same six letters' length, and the old times are set again
             // below. Size and modification time therefore match the saved file, and only reading
             // the content reveals the edit.
             edited.replace(at, 6, "Glidex");
             dir.write("Model/0001Glid.jsn", edited);
             const struct timespec times[2] = {st.st_mtim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, "Model/0001Glid.jsn", times, 0), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own per case keeps the file numbers starting at 0001. The actions use
        // relative paths, which lead into this folder while it is the current one.
        TempDataDir fresh;
        ASSERT_EQ(usedModel("Glider")->save(true), 0);
        std::unique_ptr<Model> model = newModel();
        ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
        const std::string saved = fresh.read("Model/0001Glid.jsn");
        c.act(fresh, saved);
        const std::string theirs = fresh.read("Model/0001Glid.jsn");

        // Nothing changed here: nothing is written, whatever happened to the file.
        ASSERT_EQ(model->save(true), 0);
        EXPECT_EQ(fresh.read("Model/0001Glid.jsn"), theirs);
        EXPECT_EQ(entries(fresh.path() + "/Model"), QStringList{"0001Glid.jsn"});

        model->description.assign("changed here");
        ASSERT_EQ(model->save(true), 0);
        std::unique_ptr<Model> check = newModel();
        // A displaced model names the file it gave up in displacedFile and continues under the
        // next number. Otherwise both the name and the number of files stay as they were.
        if (c.displaced) {
            EXPECT_STREQ(model->displacedFile, "0001Glid.jsn");
            EXPECT_STREQ(model->fileName, "0002Glid.jsn");
            EXPECT_EQ(fresh.read("Model/0001Glid.jsn"), theirs);
            ASSERT_EQ(check->load("0002Glid.jsn", false), 0);
        } else {
            EXPECT_STREQ(model->displacedFile, "");
            EXPECT_STREQ(model->fileName, "0001Glid.jsn");
            EXPECT_EQ(entries(fresh.path() + "/Model"), QStringList{"0001Glid.jsn"});
            ASSERT_EQ(check->load("0001Glid.jsn", false), 0);
        }
        EXPECT_STREQ(check->description.c_str(), "changed here");
    }
}

// A forced save (power-off, quit) replaces an emptied or unreadable model file by the model the
// program holds, changed or not, and keeps the broken one as "<name>.bad".
TEST_F(ModelFileTest, AnUnreadableFileIsRepairedByAForcedSave)
{
    // An empty file and one cut off in the middle stand for the two kinds of unreadable content.
    // The model is unchanged since its load, so the repair cannot depend on there being something
    // new to save.
    for (const char* broken : {"", "{\"Global\":"}) {
        SCOPED_TRACE(broken);
        TempDataDir fresh;
        ASSERT_EQ(usedModel("Glider")->save(true), 0);
        std::unique_ptr<Model> model = newModel();
        ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
        fresh.write("Model/0001Glid.jsn", broken);
        model->modified = 1;
        ASSERT_EQ(model->save(false), 0);
        EXPECT_EQ(fresh.read("Model/0001Glid.jsn"), broken) << "only a forced save repairs";
        ASSERT_EQ(model->save(true), 0);
        EXPECT_EQ(fresh.read("Model/0001Glid.jsn.bad"), broken);
        EXPECT_STREQ(model->fileName, "0001Glid.jsn");
        std::unique_ptr<Model> check = newModel();
        ASSERT_EQ(check->load("0001Glid.jsn", false), 0);
        EXPECT_STREQ(check->name.c_str(), "Glider");
    }
}

namespace {

// Stands in for the link call and fails with EPERM, the error Linux gives on a file system that
// has no hard links.
int linkRefused(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

} // namespace

// Where the file system has no hard links, every new model file is still made: a new model, a
// model displaced by another program's file, and a model file that was removed.
TEST_F(ModelFileTest, NewFilesAreMadeWithoutHardLinks)
{
    // The replacement applies to the whole process until it is reset with nullptr below; left in
    // place it would reach the tests that follow.
    SafeFile::setLinkCall(linkRefused);
    std::unique_ptr<Model> model = usedModel("Glider");
    EXPECT_EQ(model->save(true), 0);
    EXPECT_STREQ(model->fileName, "0001Glid.jsn");

    // The file now holds other content than the model saved, so the change moves on to 0002. After
    // that file is removed, the model makes the same name again and does not take a third number.
    dir.write("Model/0001Glid.jsn", cMinimalFile);
    model->description.assign("displaced");
    EXPECT_EQ(model->save(true), 0);
    EXPECT_STREQ(model->fileName, "0002Glid.jsn");

    ASSERT_EQ(unlink("Model/0002Glid.jsn"), 0);
    model->description.assign("made again");
    EXPECT_EQ(model->save(true), 0);
    SafeFile::setLinkCall(nullptr);
    EXPECT_STREQ(model->fileName, "0002Glid.jsn");
    std::unique_ptr<Model> check = newModel();
    ASSERT_EQ(check->load("0002Glid.jsn", false), 0);
    EXPECT_STREQ(check->description.c_str(), "made again");
    EXPECT_EQ(entries(dir.path() + "/Model"), (QStringList{"0001Glid.jsn", "0002Glid.jsn"}));
}

// On a FAT card: new files are made, and the model's own file stays its own when the card hands
// out new inode numbers, so no change goes to a second file.
TEST_F(ModelFileTest, SavesOnAFatCard)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    // Model paths are relative, so entering the card is what makes the saves below land on it.
    ASSERT_EQ(chdir(card.path().c_str()), 0);
    std::unique_ptr<Model> model = usedModel("Glider");
    ASSERT_EQ(model->save(true), 0);
    EXPECT_STREQ(model->fileName, "0001Glid.jsn");
    std::unique_ptr<Model> loadedModel = newModel();
    ASSERT_EQ(loadedModel->load("0001Glid.jsn", false), 0);
    // Forgotten while no process works in the card, as a card's inodes are under memory pressure.
    const FileStamp loadedStamp = FileStamp::of("Model/0001Glid.jsn");
    // A process keeps the inode of its current directory in use, so it has to step off the card
    // before the inodes can be dropped.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_TRUE(card.forgetInodes());
    ASSERT_EQ(chdir(card.path().c_str()), 0);
    // Confirms that the number really changed. Without that the following save would not show that
    // ownership is decided by something other than the inode.
    EXPECT_NE(FileStamp::of("Model/0001Glid.jsn").inode, loadedStamp.inode);
    loadedModel->description.assign("on the card");
    EXPECT_EQ(loadedModel->save(true), 0);
    EXPECT_STREQ(loadedModel->fileName, "0001Glid.jsn");
    EXPECT_STREQ(loadedModel->displacedFile, "");
    // A second model and one displaced by an outside edit get new files too.
    std::unique_ptr<Model> second = usedModel("Glider");
    EXPECT_EQ(second->save(true), 0);
    EXPECT_STREQ(second->fileName, "0002Glid.jsn");
    const QStringList files = entries(card.path() + "/Model");
    // Leaves the card before it goes out of scope, since a current directory on it would keep it
    // busy.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(files, (QStringList{"0001Glid.jsn", "0002Glid.jsn"}));
}

// Two data folders whose Model/ is one folder through a link, each with its program's model of
// the same file, changing it in turn: no program's change replaces the other's.
TEST_F(ModelFileTest, AFileChangedByAnotherProgramIsNeverReplaced)
{
    const std::string first = dir.path() + "/first";
    const std::string second = dir.path() + "/second";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(first + "/Model")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(second)));
    // The linked folder gives both programs the same files. Changing between the two data folders
    // decides which program is acting, and each model keeps its own memory of the file it loaded.
    ASSERT_EQ(symlink((first + "/Model").c_str(), (second + "/Model").c_str()), 0);

    ASSERT_EQ(chdir(first.c_str()), 0);
    ASSERT_EQ(usedModel("Glider")->save(true), 0);
    std::unique_ptr<Model> a = newModel();
    ASSERT_EQ(a->load("0001Glid.jsn", false), 0);
    ASSERT_EQ(chdir(second.c_str()), 0);
    std::unique_ptr<Model> b = newModel();
    ASSERT_EQ(b->load("0001Glid.jsn", false), 0);

    // The first renames its model; the second, unchanged, writes nothing over it.
    ASSERT_EQ(chdir(first.c_str()), 0);
    a->name.assign("Renamed");
    ASSERT_EQ(a->save(true), 0);
    EXPECT_STREQ(a->displacedFile, "");
    ASSERT_EQ(chdir(second.c_str()), 0);
    // The file now holds the other program's rename, but b has no change of its own. Its save
    // returns 0 and leaves the file alone.
    ASSERT_EQ(b->save(true), 0);
    EXPECT_EQ(b->displacedFile[0], '\0');
    std::unique_ptr<Model> check = newModel();
    ASSERT_EQ(check->load("0001Glid.jsn", false), 0);
    EXPECT_STREQ(check->name.c_str(), "Renamed");

    // The second changes its own: it goes to the next free number and says which it left.
    b->description.assign("second's");
    ASSERT_EQ(b->save(true), 0);
    EXPECT_STREQ(b->displacedFile, "0001Glid.jsn");
    EXPECT_STREQ(b->fileName, "0002Glid.jsn");
    ASSERT_EQ(check->load("0001Glid.jsn", false), 0);
    EXPECT_STREQ(check->name.c_str(), "Renamed");
    ASSERT_EQ(check->load("0002Glid.jsn", false), 0);
    EXPECT_STREQ(check->description.c_str(), "second's");
    EXPECT_STREQ(check->name.c_str(), "Glider");

    // Each goes on writing its own file.
    ASSERT_EQ(chdir(first.c_str()), 0);
    a->description.assign("first's");
    ASSERT_EQ(a->save(true), 0);
    EXPECT_STREQ(a->fileName, "0001Glid.jsn");
    EXPECT_STREQ(a->displacedFile, "");
    // The second file belongs to b since the previous save, so this is an ordinary write.
    // displacedFile is empty again afterwards: it tells about the latest save and is not a lasting
    // record.
    b->description.assign("second's again");
    ASSERT_EQ(chdir(second.c_str()), 0);
    ASSERT_EQ(b->save(true), 0);
    EXPECT_STREQ(b->fileName, "0002Glid.jsn");
    EXPECT_STREQ(b->displacedFile, "");
    ASSERT_EQ(check->load("0001Glid.jsn", false), 0);
    EXPECT_STREQ(check->description.c_str(), "first's");
    EXPECT_EQ(entries(first + "/Model"), (QStringList{"0001Glid.jsn", "0002Glid.jsn"}));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

namespace {

// Says in the data folder that a sync began, then takes its time.
int slowSync(int fd)
{
    ::close(::open("sync-began", O_WRONLY | O_CREAT, 0600));
    // The pause holds the child between writing its temporary and giving it the final name, which
    // leaves the parent time to look at the folder and kill it.
    sleep(3);
    return fsync(fd);
}

} // namespace

// A slow card: a kill while the new model's content is being synced leaves no file under its
// name, never an empty one; an empty one that an earlier version left beside its whole
// temporary is completed at the next start.
TEST_F(ModelFileTest, ANewModelTakesItsNameOnlyWithItsWholeContent)
{
    QDir().mkpath("Model");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child alone, so the parent's own saves and the later tests keep the normal
        // sync.
        SafeFile::setSyncCall(slowSync);
        _exit(usedModel("Slow")->save(true) == 0 ? 0 : 1);
    }
    // Waits for the marker file for up to 1000 times 10 milliseconds, 10 seconds in all. The
    // marker appears when the sync starts, which is more reliable than a fixed delay.
    for (int i = 0; i < 1000 && !QFile::exists("sync-began"); ++i)
        usleep(10000);
    ASSERT_TRUE(QFile::exists("sync-began"));
    QString temporary;
    for (const QString& name : entries(dir.path() + "/Model"))
        if (name.startsWith(".0001Slow.jsn.") && QFileInfo("Model/" + name).size() > 0)
            temporary = name;
    ASSERT_FALSE(temporary.isEmpty()) << "the temporary is written before its sync";
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(entries(dir.path() + "/Model"), QStringList{temporary}) << "no file under the name";

    // What an earlier version left: the claimed name empty beside the whole temporary.
    dir.write("Model/0001Slow.jsn", "");
    // A second pair to contrast with the first: its temporary breaks off within a word. The call
    // below therefore reports one completed model out of two, and the cut one keeps its empty
    // file.
    dir.write("Model/0002Cut.jsn", "");
    dir.write("Model/.0002Cut.jsn." + std::to_string(child) + "-0.tmp", "{\"Global\":{\"Type\":\"Glo");
    EXPECT_EQ(completeInterruptedModels(), 1);
    std::unique_ptr<Model> model = newModel();
    ASSERT_EQ(model->load("0001Slow.jsn", false), 0);
    EXPECT_STREQ(model->name.c_str(), "Slow");
    EXPECT_FALSE(QFile::exists("Model/" + temporary));
    EXPECT_EQ(dir.read("Model/0002Cut.jsn"), "") << "a cut temporary completes nothing";
}

namespace {

// Stands in for the call that exchanges two names and fails with EINVAL, which Linux returns when
// a file system does not support the exchange.
int exchangeRefused(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

// The bytes of a saved model named name, as another program would write it.
std::string modelBytes(const char* name, const char* description)
{
    // Saves in a data folder of its own, so the file gets number 0001 there. For the name Glider
    // the Filename inside is then 0001Glid.jsn, matching the place where the tests put these
    // bytes. They are read before the folder goes away at the end of the function.
    TempDataDir other;
    std::unique_ptr<Model> model = usedModel(name);
    model->description.assign(description);
    EXPECT_EQ(model->save(true), 0);
    return other.read(std::string("Model/") + model->fileName);
}

// What a call writes on standard error.
std::string standardErrorOf(const std::function<void()>& call)
{
    ::testing::internal::CaptureStderr();
    // gtest allows one capture of standard error at a time, so calls to this function must not be
    // nested.
    call();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace

// The pilot saves the model file in an editor in the last moment of the program's save, after
// the program judged the file and before its new file takes the name: the pilot's file stays,
// whole, and the program's model goes to the next free number with its message, whether the file
// system exchanges names or not (FAT, network shares) and whatever the editor's style.
TEST_F(ModelFileTest, APilotsEditInTheLastMomentOfASaveIsKept)
{
    const std::string pilots = modelBytes("Glider", "the pilot's");
    for (const bool refused : {false, true}) {
        for (const PilotEdit::Style style : {PilotEdit::InPlace, PilotEdit::TemporaryAndRename}) {
            SCOPED_TRACE(std::string(refused ? "no exchange" : "exchange") + (style == PilotEdit::InPlace ? ", in place" : ", renamed"));
            TempDataDir fresh;
            ASSERT_EQ(usedModel("Glider")->save(true), 0);
            std::unique_ptr<Model> model = newModel();
            ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
            model->description.assign("the program's");
            // nullptr selects the normal call. Together the loops make four runs: both editor
            // styles, each with and without an exchange of names.
            SafeFile::setExchangeCall(refused ? exchangeRefused : nullptr);
            int result = -1;
            bool landed = false;
            {
                PilotEdit edit(fresh.path() + "/Model", "0001Glid.jsn", pilots, style);
                ASSERT_TRUE(edit.ready()) << edit.reason();
                result = model->save(true);
                // Asked before the edit object goes out of scope. The answer matters because an
                // edit that came too late, or not at all, would not test the last moment of the
                // save.
                landed = edit.landed();
            }
            SafeFile::setExchangeCall(nullptr);
            EXPECT_TRUE(landed);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(fresh.read("Model/0001Glid.jsn"), pilots);
            EXPECT_STREQ(model->displacedFile, "0001Glid.jsn");
            EXPECT_STREQ(model->fileName, "0002Glid.jsn");
            std::unique_ptr<Model> check = newModel();
            ASSERT_EQ(check->load("0002Glid.jsn", false), 0);
            EXPECT_STREQ(check->description.c_str(), "the program's");
            EXPECT_EQ(entries(fresh.path() + "/Model"), (QStringList{"0001Glid.jsn", "0002Glid.jsn"}));
        }
    }
}

// The same on a FAT card, whose file system refuses the exchange of names: the file is read once
// more right before the rename, and the edit is found there.
TEST_F(ModelFileTest, APilotsEditInTheLastMomentOfASaveOnAFatCardIsKept)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    const std::string pilots = modelBytes("Glider", "the pilot's");
    ASSERT_EQ(chdir(card.path().c_str()), 0);
    ASSERT_EQ(usedModel("Glider")->save(true), 0);
    std::unique_ptr<Model> model = newModel();
    ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
    model->description.assign("the program's");
    int result = -1;
    bool landed = false;
    {
        PilotEdit edit(card.path() + "/Model", "0001Glid.jsn", pilots, PilotEdit::TemporaryAndRename);
        ASSERT_TRUE(edit.ready()) << edit.reason();
        result = model->save(true);
        landed = edit.landed();
    }
    // The file is read directly because dir stands for another folder than the card. Content and
    // listing are collected while the process is still on the card, and the checks follow once it
    // has left.
    std::string kept;
    {
        FILE* file = std::fopen("Model/0001Glid.jsn", "rb");
        char buffer[4096];
        size_t n = 0;
        while (file && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            kept.append(buffer, n);
        if (file)
            std::fclose(file);
    }
    const QStringList files = entries(card.path() + "/Model");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_TRUE(landed);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(kept, pilots);
    EXPECT_STREQ(model->fileName, "0002Glid.jsn");
    EXPECT_EQ(files, (QStringList{"0001Glid.jsn", "0002Glid.jsn"}));
}

// Every repair keeps what it replaced: a second broken file goes beside the first copy, never
// over it; the same broken bytes again are kept once; each new copy is said on standard error and
// the status line; and when every name holds an earlier copy the broken file is not replaced.
TEST_F(ModelFileTest, EveryRepairKeepsItsBrokenFile)
{
    ASSERT_EQ(usedModel("Glider")->save(true), 0);
    std::unique_ptr<Model> model = newModel();
    ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
    // Two different broken contents, used in the order first, second, first. They need separate
    // copies, and on its return the first has to be recognised among the copies already there.
    const std::string first = "{\"Global\":{\"Type\":\"Global\",\"Na";
    const std::string second = "{\"Global\":";

    dir.write("Model/0001Glid.jsn", first);
    std::string said = standardErrorOf([&] { EXPECT_EQ(model->save(true), 0); });
    EXPECT_EQ(dir.read("Model/0001Glid.jsn.bad"), first);
    EXPECT_NE(said.find("Model/0001Glid.jsn could not be read; it is kept as Model/0001Glid.jsn.bad,"), std::string::npos)
        << said;
    EXPECT_STREQ(statusMessage.c_str(), "File corrupted: 0001Glid.jsn.bad");

    dir.write("Model/0001Glid.jsn", second);
    said = standardErrorOf([&] { EXPECT_EQ(model->save(true), 0); });
    EXPECT_EQ(dir.read("Model/0001Glid.jsn.bad"), first);
    EXPECT_EQ(dir.read("Model/0001Glid.jsn.bad-2"), second);
    EXPECT_NE(said.find("kept as Model/0001Glid.jsn.bad-2"), std::string::npos) << said;
    EXPECT_STREQ(statusMessage.c_str(), "File corrupted: 0001Glid.jsn.bad-2");

    // The bytes equal those in .bad, so no .bad-3 is made and no message appears. The model's file
    // is still repaired, as the load below shows.
    dir.write("Model/0001Glid.jsn", first);
    said = standardErrorOf([&] { EXPECT_EQ(model->save(true), 0); });
    EXPECT_EQ(said.find("could not be read"), std::string::npos) << "kept already: " << said;
    EXPECT_FALSE(dir.exists("Model/0001Glid.jsn.bad-3"));
    std::unique_ptr<Model> check = newModel();
    ASSERT_EQ(check->load("0001Glid.jsn", false), 0);
    EXPECT_STREQ(check->name.c_str(), "Glider");

    // Every name taken by other copies: the broken file stays, and the reason is noted.
    for (int n = 3; n <= cBAD_COPY_NAMES; ++n)
        dir.write(badCopyName("Model/0001Glid.jsn", n), "copy " + std::to_string(n));
    // Differs from each existing copy; bytes that were already kept would be replaced without
    // needing a free name.
    const std::string third = "{\"Glo";
    dir.write("Model/0001Glid.jsn", third);
    // Cleared first, so the reason read below can only come from this save.
    clearWriteFailure();
    EXPECT_EQ(model->save(true), cMODEL_SAVE_FAILED);
    EXPECT_EQ(dir.read("Model/0001Glid.jsn"), third);
    EXPECT_NE(lastWriteFailure().reason.find("every name for a copy"), std::string::npos);
    EXPECT_EQ(dir.read("Model/0001Glid.jsn.bad"), first);
}

namespace {

// The rest of a pilot's model file, one part at each pause of the verdict.
std::vector<std::string> parts;
// The hook is a plain function and cannot capture, so the test and copyNextPart share these two
// variables. The test has to set both before each run.
size_t nextPart = 0;

// Called in place of the real wait, it lets the file grow by one part per pause without losing
// time. Once the parts are used up it changes nothing, and the file is seen to stand still.
void copyNextPart(int)
{
    if (nextPart >= parts.size())
        return;
    FILE* file = std::fopen("Model/0001Glid.jsn", "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(parts[nextPart].data(), 1, parts[nextPart].size(), file);
    std::fclose(file);
    ++nextPart;
}

} // namespace

// Power-off while the pilot copies a model file over the model's own, slowly: the program waits
// until the file stands still and takes it for what it then is, the pilot's whole file. Nothing
// is replaced and no copy is made when the program changed nothing; a change of its own goes to
// the next free number.
TEST_F(ModelFileTest, AFileBeingWrittenAtPowerOffIsNotTakenForBroken)
{
    const std::string pilots = modelBytes("Glider", "the pilot's");
    // After the first 4000 bytes this leaves more than 300 for the three parts, so each of them is
    // big enough to make the file visibly grow.
    ASSERT_GT(pilots.size(), 4300u);
    const size_t third = (pilots.size() - 4000) / 3;
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed by the program too" : "unchanged by the program");
        TempDataDir fresh;
        ASSERT_EQ(usedModel("Glider")->save(true), 0);
        std::unique_ptr<Model> model = newModel();
        ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
        if (changed)
            model->description.assign("the program's");
        // The copy has written its first 4,000 bytes when the save comes.
        fresh.write("Model/0001Glid.jsn", pilots.substr(0, 4000));
        // The last part takes whatever the division leaves over. With 4403 bytes, for example, the
        // parts are 134, 134 and 135 bytes, and together with the first 4000 they give the pilot's
        // file exactly.
        parts = {pilots.substr(4000, third), pilots.substr(4000 + third, third), pilots.substr(4000 + 2 * third)};
        nextPart = 0;
        setSettleWait(copyNextPart);
        const std::string said = standardErrorOf([&] { EXPECT_EQ(model->save(true), 0); });
        setSettleWait(nullptr);
        // Shows that the save went through at least three pauses. Had it judged the file earlier,
        // it would have met a cut text and taken it for broken.
        EXPECT_EQ(nextPart, parts.size());
        EXPECT_EQ(fresh.read("Model/0001Glid.jsn"), pilots);
        EXPECT_FALSE(fresh.exists("Model/0001Glid.jsn.bad"));
        EXPECT_EQ(said.find("could not be read"), std::string::npos) << said;
        // The completed file differs from what the model loaded, so it counts as someone else's.
        // The program's own change therefore goes to 0002, and without such a change no second
        // file appears.
        if (changed) {
            EXPECT_STREQ(model->fileName, "0002Glid.jsn");
            EXPECT_EQ(entries(fresh.path() + "/Model"), (QStringList{"0001Glid.jsn", "0002Glid.jsn"}));
        } else {
            EXPECT_EQ(entries(fresh.path() + "/Model"), QStringList{"0001Glid.jsn"});
        }
    }
}
