/*
 * Exercises the model list of the data folder: paging through model files, reading their headers,
 * swapping and deleting them, and saving the active model followed by the settings. Tests write
 * files into a scratch folder, call the list functions, then compare rows, file names and whole
 * file contents with what was there before. The global config is shared by the tests, so the base
 * fixture resets it around each one, and changes to config.model sit between startEditing and
 * finishEditing. Rows must be fetched afresh after files change, because a row keeps the names it
 * was read with.
 */
#include "base/FileFolder.h"
#include "base/FileHelpers.h"
#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "model/file/ModelList.h"
#include "base/WriteFailure.h"
#include "settings/Config.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDataDir.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The active model made fresh and named; the settings name no model file.
class ActiveModelFiles : public ::testing::Test
{
protected:
    // Tests mix dir.path() with bare paths such as "Model/0001heli.jsn", so they count on this
    // folder being the working directory. A test that moves elsewhere has to come back before it
    // ends.
    TempDataDir dir;

    void SetUp() override
    {
        // The fresh model is built before editing starts, so the span between startEditing and
        // finishEditing holds just the assignment.
        Model fresh(24);
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
        config.setModelFile("");
    }

    // config outlives the fixture. Without this reset, the name, state and file name a test gave
    // the active model would still be there for whatever runs next.
    void TearDown() override
    {
        Model fresh(24);
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
    }
};

} // namespace

namespace {

// A folder of model files for the list; `model` writes one as the system does.
class ModelFolder : public ActiveModelFiles
{
protected:
    // Returns void because ASSERT_EQ needs that. A failed save ends this helper but not the
    // calling test, which goes on with the file missing.
    void model(const char* file, const char* name, ModelType type, const char* description = "")
    {
        std::unique_ptr<Model> m(new Model(24));
        m->name.assign(name);
        m->description.assign(description);
        m->modelType = type;
        // Setting the file name beforehand makes save write exactly this file instead of deriving
        // a name from the model's name. The copy has no bound, so `file` must fit the field with
        // its ending zero; longer names are written with dir.write instead.
        std::strcpy(m->fileName, file);
        m->state = 1;
        ASSERT_EQ(m->save(true), 0) << file;
    }
    // Every file of ./Model with its bytes, to show that nothing was lost or changed.
    std::map<std::string, std::string> folder() const
    {
        std::map<std::string, std::string> files;
        // Hidden files are included so that a leftover with a leading dot would also show up as a
        // difference. Subfolders are not entered, and a missing folder gives an empty map.
        for (const QString& name : QDir(QString::fromStdString(dir.path() + "/Model")).entryList(QDir::Files | QDir::Hidden))
            files[name.toStdString()] = dir.read("Model/" + name.toStdString());
        return files;
    }
    // Drops the names and sorts the contents, so two folders compare equal when the same models
    // sit under different file names. Equal contents are kept as separate entries, so losing one
    // of two identical files still shows.
    static std::vector<std::string> bytesOf(const std::map<std::string, std::string>& files)
    {
        std::vector<std::string> bytes;
        for (const auto& f : files)
            bytes.push_back(f.second);
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    }
    // The names of the whole list in its order.
    static std::vector<std::string> names(int* total = nullptr)
    {
        std::vector<std::string> all;
        int count = 0;
        // count is 0 until the first call fills it, so `start == 0` is what lets the first page be
        // read. With 45 files and pages of 20 the loop starts at 0, 20 and 40, then stops at 60.
        // An empty list ends after one call.
        for (int start = 0; start == 0 || start < count; start += cMODEL_LIST_PAGE) {
            std::unique_ptr<Vector<ModelListItem>> page(getModels(start, &count, nullptr, nullptr, true));
            for (const ModelListItem& item : *page)
                all.push_back(item.name.c_str());
        }
        if (total)
            *total = count;
        return all;
    }
    // Takes an index from 0, while the row's own number counts from 1. It asks for the page that
    // starts at the index and returns a copy of its first row; past the end it returns a default
    // row, so callers that need a real one should check it.
    static ModelListItem row(int index)
    {
        ModelListItem previous;
        ModelListItem next;
        std::unique_ptr<Vector<ModelListItem>> page(getModels(index, nullptr, &previous, &next, true));
        return page->count() > 0 ? (*page)[0] : ModelListItem();
    }
};

} // namespace

TEST_F(ModelFolder, ListsEveryKindOfFileInOrderAndChangesNone)
{
    // Written out of order on purpose. "heli" must come before "Quad" although a capital Q sorts
    // before a small h by byte value, so the expected order holds only if case is ignored.
    model("0002Extr.jsn", "Extra 300", MODEL_AERO, "Aerobatics");
    model("0001Quad.jsn", "Quad", MODEL_COPTER);
    model("0001heli.jsn", "heli", MODEL_HELI, "Trex 450");
    // Cut off in the middle of a string: the file has to be listed under its file name, not
    // dropped.
    dir.write("Model/0003Bad.jsn", "{\"Global\":{\"Type\":\"Glo");
    dir.write("Model/0004Empty.jsn", "");
    dir.write("Model/0005Bare.jsn", "{}");
    // "Global" only after 64 KB: not looked for that far.
    dir.write("Model/0006Late.jsn", "{\"Pad\":\"" + std::string(65536, 'x') + "\",\"Global\":{\"Type\":\"Global\",\"Name\":\"Late\"}}");
    // A name too long for a row's file name: listed, saying so.
    dir.write("Model/0007VeryLongName.jsn", "{}");
    // Not model files of the list: another kind, hidden, a folder, a link out.
    dir.write("Model/notes.txt", "x");
    dir.write("Model/.0000Hide.jsn", "{}");
    // Writing x inside it makes 0006Dir.jsn a folder, whose name ends like a model file's.
    dir.write("Model/0006Dir.jsn/x", "x");
    dir.write("Outside/0008Out.jsn", "{}");
    ASSERT_EQ(symlink((dir.path() + "/../").c_str(), "Model/0009Up.jsn"), 0);
    const auto before = folder();

    int total = 0;
    ModelListItem previous;
    ModelListItem next;
    // Both neighbours start at 9 so that the zeros checked below must have been written by
    // getModels.
    previous.number = 9;
    next.number = 9;
    std::unique_ptr<Vector<ModelListItem>> page(getModels(0, &total, &previous, &next, true));
    ASSERT_TRUE(page);
    // The counts are asserted, not just expected, because the loop below indexes the eight entries
    // of `rows` by page position.
    ASSERT_EQ(total, 8);
    ASSERT_EQ(page->count(), 8u);
    EXPECT_EQ(previous.number, 0) << "none before the first page";
    EXPECT_EQ(next.number, 0) << "none after the last";

    struct Row
    {
        const char* file;
        const char* name;
        int type;
        const char* description;
    };
    // Files that give no usable header show their file name as the model name, type 3 and a
    // message as description. 0007VeryLongName.jsn holds "{}" just as 0005Bare.jsn does, yet gets
    // the length message, so that one takes precedence.
    const Row rows[] = {
        {"0001heli.jsn", "heli", 2, "Trex 450"},
        {"0001Quad.jsn", "Quad", 4, ""},
        {"0002Extr.jsn", "Extra 300", 1, "Aerobatics"},
        {"0003Bad.jsn", "0003Bad.jsn", 3, "Unable to open model file"},
        {"0004Empty.jsn", "0004Empty.jsn", 3, "Unable to open model file"},
        {"0005Bare.jsn", "0005Bare.jsn", 3, "Unable to open model file"},
        {"0006Late.jsn", "0006Late.jsn", 3, "Unable to open model file"},
        {"0007VeryLongName.jsn", "0007VeryLongName.jsn", 3, "File name over 14 characters"},
    };
    // One file's date serves for all eight rows, since the test writes them together. Zero is
    // ruled out first so that the comparison is with a real date.
    FileFolder info;
    ASSERT_TRUE(fileInfo("Model/0001heli.jsn", &info));
    ASSERT_NE(info.date, 0);
    for (unsigned int i = 0; i < page->count(); ++i) {
        const ModelListItem& item = (*page)[i];
        SCOPED_TRACE(rows[i].file);
        // The size of fileName includes the ending zero, hence `<`. A name that fits goes into
        // fileName and leaves longFileName empty; a longer one does the reverse, so exactly one of
        // the two is filled.
        const bool fits = std::strlen(rows[i].file) < sizeof item.fileName;
        EXPECT_STREQ(item.fileName, fits ? rows[i].file : "");
        EXPECT_STREQ(item.longFileName.c_str(), fits ? "" : rows[i].file);
        EXPECT_STREQ(item.name.c_str(), rows[i].name);
        EXPECT_EQ(item.modelType, rows[i].type);
        EXPECT_STREQ(item.description.c_str(), rows[i].description);
        EXPECT_EQ(item.number, static_cast<int>(i + 1));
        EXPECT_EQ(item.date, info.date) << "the file's own date";
    }
    EXPECT_EQ(folder(), before) << "listing reads only";
}

TEST_F(ModelFolder, AFileNamedTooLongIsListedAndNeverRenamedOrDeleted)
{
    model("0001Abc.jsn", "Abc", MODEL_AERO);
    model("0003Beta.jsn", "Beta", MODEL_HELI);
    const std::string wechsel = "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Wechsel\",\"Model-Type\":2}}";
    // "0003Wechsel.jsn" has 15 characters, one more than a row's file name may have. It shares
    // number 0003 with Beta, which puts it right beside a file that the swap below renames.
    dir.write("Model/0003Wechsel.jsn", wechsel);

    EXPECT_EQ(names(), (std::vector<std::string>{"Abc", "Beta", "Wechsel"}));
    ModelListItem a = row(0);
    ModelListItem longRow = row(2);
    EXPECT_STREQ(longRow.longFileName.c_str(), "0003Wechsel.jsn");
    EXPECT_STREQ(longRow.fileName, "");
    EXPECT_EQ(longRow.modelType, 2) << "its header is read as any other's";
    EXPECT_STREQ(longRow.description.c_str(), "File name over 14 characters");

    // 5 is the result for a refused deletion, here even though the file exists.
    EXPECT_EQ(deleteModel("0003Wechsel.jsn"), 5);
    ModelListItem b = row(1);
    // Abc and Beta trade the numbers 0001 and 0003. The long-named file also carries 0003 but must
    // be left out of any renumbering.
    ASSERT_EQ(swapModels(a, b), 0);
    EXPECT_EQ(dir.read("Model/0003Wechsel.jsn"), wechsel) << "never renamed, moved or removed";
    EXPECT_TRUE(dir.exists("Model/0001Beta.jsn"));
    EXPECT_TRUE(dir.exists("Model/0003Abc.jsn"));
}

TEST_F(ModelFolder, ManyFilesComeInPagesWithTheirNeighbours)
{
    QDir().mkpath("Model");
    // The number, the name and the type all follow from i, so any row can be checked by
    // calculation: i = 21 gives 0021M.jsn, "M21" and type 21 % 4 + 1 = 2.
    for (int i = 1; i <= 45; ++i) {
        char file[16];
        char text[96];
        std::snprintf(file, sizeof file, "%04dM.jsn", i);
        std::snprintf(text, sizeof text, "{\"Global\":{\"Type\":\"Global\",\"Name\":\"M%d\",\"Model-Type\":%d}}", i, i % 4 + 1);
        dir.write(std::string("Model/") + file, text);
    }
    struct Case
    {
        int start;
        unsigned int count;
        int previous;
        int next;
    };
    // start counts from 0, the neighbours are row numbers from 1, and 0 means none. Start 20 gives
    // rows 21 to 40 with neighbours 20 and 41. Start 45 is just past the end: the page is empty
    // but row 45 is still the previous one. Start 60 is further out and has no neighbour at all.
    const Case cases[] = {{0, 20, 0, 21}, {20, 20, 20, 41}, {40, 5, 40, 0}, {45, 0, 45, 0}, {60, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        int total = 0;
        ModelListItem previous;
        ModelListItem next;
        std::unique_ptr<Vector<ModelListItem>> page(getModels(c.start, &total, &previous, &next, true));
        EXPECT_EQ(total, 45);
        ASSERT_EQ(page->count(), c.count);
        EXPECT_LE(page->count(), page->limit());
        // An empty page has no first or last row to look at.
        if (c.count) {
            EXPECT_EQ(std::string((*page)[0].name.c_str()), "M" + std::to_string(c.start + 1));
            EXPECT_EQ((*page)[c.count - 1].number, static_cast<int>(c.start + c.count));
            EXPECT_EQ((*page)[0].modelType, (c.start + 1) % 4 + 1);
        }
        EXPECT_EQ(previous.number, c.previous);
        EXPECT_EQ(next.number, c.next);
        if (c.next) {
            EXPECT_EQ(std::string(next.name.c_str()), "M" + std::to_string(c.next));
        }
    }
}

TEST_F(ModelFolder, NoFolderGivesAnEmptyList)
{
    // 7 and 3 are marks that the call must overwrite with 0, even when there is no folder to read.
    int total = 7;
    ModelListItem next;
    next.number = 3;
    std::unique_ptr<Vector<ModelListItem>> page(getModels(0, &total, nullptr, &next, true));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->count(), 0u);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(next.number, 0);
}

// Two new models of the same name (or the same first four characters) get files of their own,
// and both are in the list.
TEST_F(ModelFolder, SameNamedNewModelsKeepTheirOwnFiles)
{
    // Each round replaces the whole active model, so no file name carries over from the round
    // before and saveAll has to find a new one.
    for (const char* name : {"Heli", "Heli", "Helix"}) {
        Model fresh(24);
        fresh.name.assign(name);
        fresh.state = 1;
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
        ASSERT_EQ(saveAll(), 0);
    }
    // The file name is a four-digit number, the first four characters of the model name and .jsn.
    // "Helix" therefore shortens to "Heli" as well, and with 0001 and 0002 taken it gets 0003.
    EXPECT_STREQ(config.getModelFile(), "0003Heli.jsn");
    int total = 0;
    EXPECT_EQ(names(&total), (std::vector<std::string>{"Heli", "Heli", "Helix"}));
    EXPECT_TRUE(dir.exists("Model/0001Heli.jsn"));
    EXPECT_TRUE(dir.exists("Model/0002Heli.jsn"));
}

TEST_F(ModelFolder, SwapsMoveTheModelsBetweenFilesAndLoseNone)
{
    // rowA and rowB are indexes from 0 into the list before the swap. `active` is the file the
    // settings name beforehand, empty for none, and activeAfter is where that same model must be
    // found afterwards.
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files; // file, model name
        int rowA;
        int rowB;
        const char* active;
        std::vector<std::string> order;     // names after the swap
        std::vector<std::string> fileNames; // files after, in list order
        const char* activeAfter;
    };
    // Normally two models trade numbers and keep the rest of their names: 0003Alfa and 0007Beta
    // become 0003Beta and 0007Alfa. With one shared number a trade would change nothing, so Zulu
    // and Quad get 0002 and 0003 after heli's 0001. With the same rest, each target name is the
    // other's current file, so only the contents show the swap. A file without a number gets one:
    // Beta takes 0001 and Alfa moves to 0002.
    const Case cases[] = {
        {"places of their own", {{"0003Alfa.jsn", "Alfa"}, {"0007Beta.jsn", "Beta"}}, 0, 1, "0003Alfa.jsn",
         {"Beta", "Alfa"}, {"0003Beta.jsn", "0007Alfa.jsn"}, "0007Alfa.jsn"},
        {"the other row active", {{"0003Alfa.jsn", "Alfa"}, {"0007Beta.jsn", "Beta"}}, 1, 0, "0007Beta.jsn",
         {"Beta", "Alfa"}, {"0003Beta.jsn", "0007Alfa.jsn"}, "0003Beta.jsn"},
        {"one shared place", {{"0001heli.jsn", "heli"}, {"0001Quad.jsn", "Quad"}, {"0001Zulu.jsn", "Zulu"}}, 1, 2,
         "0001Zulu.jsn", {"heli", "Zulu", "Quad"}, {"0001heli.jsn", "0002Zulu.jsn", "0003Quad.jsn"}, "0002Zulu.jsn"},
        {"the same rest", {{"0001Extr.jsn", "Extra"}, {"0002Extr.jsn", "Extreme"}}, 0, 1, "",
         {"Extreme", "Extra"}, {"0001Extr.jsn", "0002Extr.jsn"}, ""},
        {"a name without place", {{"0001Alfa.jsn", "Alfa"}, {"Beta.jsn", "Beta"}}, 0, 1, "Beta.jsn",
         {"Beta", "Alfa"}, {"0001Beta.jsn", "0002Alfa.jsn"}, "0001Beta.jsn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the previous case would otherwise mix into this list and shift its rows.
        QDir(QString::fromStdString(dir.path() + "/Model")).removeRecursively();
        for (const auto& f : c.files)
            model(f.first, f.second, MODEL_AERO);
        config.setModelFile(c.active);
        const auto before = folder();

        ModelListItem a = row(c.rowA);
        ModelListItem b = row(c.rowB);
        // swapModels also updates the two rows passed in. In the first case `a` starts as Alfa and
        // ends as Beta in 0003Beta.jsn, still with number 1.
        ASSERT_EQ(swapModels(a, b), 0);
        EXPECT_EQ(names(), c.order);
        std::vector<std::string> files;
        std::unique_ptr<Vector<ModelListItem>> page(getModels(0, nullptr, nullptr, nullptr, true));
        for (const ModelListItem& item : *page)
            files.push_back(item.fileName);
        EXPECT_EQ(files, c.fileNames);
        EXPECT_STREQ(a.name.c_str(), c.order[static_cast<size_t>(c.rowA)].c_str()) << "the rows follow the files";
        EXPECT_STREQ(a.fileName, c.fileNames[static_cast<size_t>(c.rowA)].c_str());
        EXPECT_EQ(a.number, c.rowA + 1) << "numbers stay with their rows";
        EXPECT_STREQ(config.getModelFile(), c.activeAfter);
        EXPECT_EQ(bytesOf(folder()), bytesOf(before)) << "every model is still there, unchanged";
    }
    // 0001Beta.jsn is the active file after the last case and after no earlier one, so finding it
    // shows that the last swap saved the settings.
    EXPECT_NE(dir.read("Config.jsn").find("0001Beta.jsn"), std::string::npos) << "the settings are saved when the active model moves";
}

TEST_F(ModelFolder, FailedSwapsChangeNothing)
{
    model("0001Alfa.jsn", "Alfa", MODEL_AERO);
    model("0002Beta.jsn", "Beta", MODEL_AERO);
    ModelListItem a = row(0);
    ModelListItem b = row(1);
    // Removed after both rows were read, so `b` now names a file that no longer exists. The
    // snapshot is taken after this, so it holds the state the failed swap must keep.
    ASSERT_EQ(unlinkFile("Model/0002Beta.jsn"), 0);
    auto before = folder();
    EXPECT_EQ(swapModels(a, b), 5) << "a row whose file is gone";
    EXPECT_EQ(folder(), before);
    EXPECT_STREQ(a.name.c_str(), "Alfa");

    // Places cannot pass 9999: nothing is renamed.
    model("9999Last.jsn", "Last", MODEL_AERO);
    model("Free.jsn", "Free", MODEL_AERO);
    before = folder();
    // The list is now Alfa, Last, Free: a name without a number sorts behind the numbered ones.
    // Swapping these two would need a place after 9999, which four digits cannot hold, and the
    // result is 4 instead of the 5 for a missing file.
    ModelListItem last = row(1);
    ModelListItem free = row(2);
    ASSERT_STREQ(free.fileName, "Free.jsn");
    EXPECT_EQ(swapModels(last, free), 4);
    EXPECT_EQ(folder(), before);
}

TEST_F(ModelFolder, DeleteRemovesOnlyAnotherModelsFile)
{
    model("0001Alfa.jsn", "Alfa", MODEL_AERO);
    model("0002Beta.jsn", "Beta", MODEL_AERO);
    model("0003Gamma.jsn", "Gamma", MODEL_AERO);
    dir.write("Kept.jsn", "kept");
    // A relative link target is resolved from the link's own folder, so this points to Kept.jsn
    // beside Model.
    ASSERT_EQ(symlink("../Kept.jsn", "Model/0004Link.jsn"), 0);
    // The settings name Alfa while the active model in memory names Gamma. Keeping them apart
    // shows that each of the two protects its file by itself.
    config.setModelFile("0001Alfa.jsn");
    Model::startEditing();
    std::strcpy(config.model.fileName, "0003Gamma.jsn");
    config.model.finishEditing(false);

    // The first two are in use; the others are an empty name, a path leading out of the folder, a
    // folder, and a name without the .jsn ending.
    const char* refused[] = {"0001Alfa.jsn", "0003Gamma.jsn", "", "../Config.jsn", "Model", "notes.txt"};
    for (const char* name : refused)
        EXPECT_EQ(deleteModel(name), 5) << name;
    EXPECT_EQ(deleteModel(nullptr), 5);
    EXPECT_TRUE(dir.exists("Model/0001Alfa.jsn"));
    EXPECT_TRUE(dir.exists("Model/0003Gamma.jsn"));

    EXPECT_EQ(deleteModel("0002Beta.jsn"), 0);
    EXPECT_FALSE(dir.exists("Model/0002Beta.jsn"));
    EXPECT_EQ(deleteModel("0002Beta.jsn"), 5) << "gone already";
    EXPECT_EQ(deleteModel("0004Link.jsn"), 0);
    EXPECT_EQ(dir.read("Kept.jsn"), "kept") << "a link goes, not what it points to";
    EXPECT_EQ(names(), (std::vector<std::string>{"Alfa", "Gamma"}));
}

TEST_F(ActiveModelFiles, HeaderReaderTakesGlobalOnlyAndStops)
{
    // Receiver-ID1 follows Receiver-ID with another value, so a reader that confused the two would
    // end up with 5. The text breaks off inside "Bad", which a full parse would have to report.
    dir.write("Model/0001Head.jsn",
              "{\"Global\":{\"Type\":\"Global\",\"Receiver-ID\":77,\"Receiver-ID1\":5,\"Name\":\"Head\","
              "\"Desc\":\"Only the header\",\"Model-Type\":7},\"Common\":{\"Type\":\"Common\"},\"Bad\":[");
    ModelListItem item;
    item.receiverId = 1;
    Json json;
    // The callback ends the parse once Global is complete, and 6 is the result for that stop, so
    // here it means success.
    const JsonError result = json.Parse(ReadChunk, parseModelsCallback, "./Model/0001Head.jsn", &item);
    EXPECT_EQ(result, 6) << "stopped after Global, before the broken tail";
    EXPECT_EQ(item.receiverId, 77u);
    EXPECT_STREQ(item.name.c_str(), "Head");
    EXPECT_STREQ(item.description.c_str(), "Only the header");
    // The file says 7 and the row gets 4, so the number is not passed on as it stands.
    EXPECT_EQ(item.modelType, 4);

    // The files the system writes carry "Receiver-ID1" only: the caller's value stays.
    std::unique_ptr<Model> model(new Model(24));
    model->name.assign("Written");
    model->receiverId1 = 99;
    model->state = 1;
    // No file name was set, so save makes one. It is 0001Writ.jsn although 0001Head.jsn exists:
    // the same number on a different name is no clash.
    ASSERT_EQ(model->save(true), 0);
    ModelListItem written;
    written.receiverId = 3;
    Json again;
    EXPECT_EQ(again.Parse(ReadChunk, parseModelsCallback, "./Model/0001Writ.jsn", &written), 6);
    EXPECT_EQ(written.receiverId, 3u);
    EXPECT_STREQ(written.name.c_str(), "Written");
    EXPECT_EQ(written.modelType, 1);
}

TEST_F(ActiveModelFiles, SaveAllNamesANewModelAndSavesTheSettings)
{
    Model::startEditing();
    config.model.name.assign("Extra 300");
    config.model.state = 1;
    // Set by hand so that the check after saveAll can tell whether the flag was touched.
    config.model.modified = 1;
    config.model.finishEditing(false);
    EXPECT_EQ(saveAll(), 0);
    EXPECT_TRUE(dir.exists("Model/0001Extr.jsn"));
    EXPECT_STREQ(config.model.fileName, "0001Extr.jsn");
    EXPECT_STREQ(config.getModelFile(), "0001Extr.jsn");
    EXPECT_TRUE(dir.exists("Config.jsn")) << "the settings are saved after the model";
    EXPECT_EQ(config.model.modified, 1) << "saving all leaves the active model's flag alone";
    EXPECT_NE(dir.read("Config.jsn").find("0001Extr.jsn"), std::string::npos);

    // The next save writes the same file again.
    Model::startEditing();
    config.model.description.assign("again");
    config.model.finishEditing(false);
    EXPECT_EQ(saveAll(), 0);
    EXPECT_NE(dir.read("Model/0001Extr.jsn").find("again"), std::string::npos);
    // The model kept its file name from the first save, so no new number was taken.
    EXPECT_FALSE(dir.exists("Model/0002Extr.jsn"));
}

// The active model's file rewritten by another program: it stays, the model goes to the next
// number, the settings follow, and standard error says so.
TEST_F(ActiveModelFiles, SaveAllKeepsAFileChangedElsewhereAndSaysWhereTheModelWent)
{
    Model::startEditing();
    config.model.name.assign("Extra 300");
    config.model.state = 1;
    config.model.finishEditing(false);
    ASSERT_EQ(saveAll(), 0);
    dir.write("Model/0001Extr.jsn", "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Theirs\"}}");
    Model::startEditing();
    config.model.description.assign("mine");
    config.model.finishEditing(false);

    // Anything still buffered must go to the real standard error before descriptor 2 is
    // redirected.
    std::fflush(stderr);
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/vela-stderr-XXXXXX";
    const int capture = mkstemp(name);
    const int saved = dup(2);
    dup2(capture, 2);
    // The result is stored and checked later. An assertion that returned between the two dup2
    // calls would leave standard error pointing at the temporary file.
    const int result = saveAll();
    // Flushed before descriptor 2 is put back, or buffered text would miss the capture file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string said(4096, '\0');
    // Descriptor 2 shared its file position with `capture`, so the position now stands after the
    // written text. pread reads from offset 0 regardless; a failed read gives -1 and leaves `said`
    // empty.
    const ssize_t length = pread(capture, &said[0], said.size(), 0);
    said.resize(length > 0 ? static_cast<size_t>(length) : 0);
    close(capture);
    unlink(name);

    EXPECT_EQ(result, 0);
    EXPECT_NE(dir.read("Model/0001Extr.jsn").find("Theirs"), std::string::npos);
    EXPECT_NE(dir.read("Model/0002Extr.jsn").find("mine"), std::string::npos);
    EXPECT_STREQ(config.model.fileName, "0002Extr.jsn");
    EXPECT_STREQ(config.getModelFile(), "0002Extr.jsn");
    EXPECT_NE(said.find("Model/0001Extr.jsn was changed by another program"), std::string::npos) << said;
    EXPECT_NE(said.find("saved as Model/0002Extr.jsn"), std::string::npos) << said;
}

TEST_F(ActiveModelFiles, SaveAllWritesNothingForAnUnusedModel)
{
    Model::startEditing();
    config.model.name.assign("Unused");
    config.model.state = 0;
    config.model.finishEditing(false);
    EXPECT_EQ(saveAll(), 0);
    // State 0 marks the model as unused: saveAll succeeds without even creating the folder.
    EXPECT_FALSE(dir.exists("Model"));
}

TEST_F(ActiveModelFiles, SaveAllReportsAFailedModelSaveAndSkipsTheSettings)
{
    Model::startEditing();
    config.model.name.assign("Locked");
    config.model.state = 1;
    config.model.finishEditing(false);
    // Root may write in spite of the 0555 mode, so the save would not fail. Changing the file
    // system user id for the duration of the call makes the mode count, and no assertion stands in
    // between that could skip the restoring steps.
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    if (root)
        setfsuid(65534);
    const int result = saveAll();
    if (root)
        setfsuid(0);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result, cMODEL_SAVE_FAILED);
    EXPECT_FALSE(dir.exists("Config.jsn"));
    EXPECT_STREQ(statusMessage.c_str(), "Unable to save model file\nModel/0001Lock.jsn") << "the file is named";
    EXPECT_STREQ(config.model.fileName, "0001Lock.jsn") << "the name is kept for the next try";
    EXPECT_EQ(lastWriteFailure().notSaved, std::vector<std::string>{"./Config.jsn"});
}

namespace {

// Reads relative to the working directory, which the next test moves onto another disk. A file
// that can't be opened gives an empty string, the same as an empty file, so callers have to rule
// that out before comparing.
std::string fileBytes(const char* path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

// A full disk: the model's save fails and the settings are not saved after it; the failure names
// the model with the system's reason, and Config.jsn as not saved either while it holds changes.
TEST_F(ActiveModelFiles, AFailedSaveAlsoNamesTheSettingsItLeftUnsaved)
{
    ScratchMount disk(512);
    SKIP_WITHOUT_MOUNT(disk);
    // saveAll uses relative paths, so moving here puts its files on the small disk. The first save
    // is made while there is room, giving both files an old state to keep.
    ASSERT_EQ(chdir(disk.path().c_str()), 0);
    Model::startEditing();
    config.model.name.assign("Extra 300");
    config.model.state = 1;
    config.model.finishEditing(false);
    ASSERT_EQ(saveAll(), 0);

    // The unchanged case must run first: the changed settings stay unsaved after their failed
    // round and would still count as changes in a later one.
    for (const bool settingsChanged : {false, true}) {
        SCOPED_TRACE(settingsChanged ? "settings changed" : "settings as saved");
        Model::startEditing();
        config.model.description.assign(settingsChanged ? "first" : "second");
        config.model.finishEditing(false);
        // Picks 2 if the value is 3 and 3 otherwise, so the setting differs from the saved one
        // whatever it was.
        if (settingsChanged)
            config.setWarningSignal(static_cast<short>(config.getWarningSignal() == 3 ? 2 : 3));
        const std::string modelBefore = fileBytes("Model/0001Extr.jsn");
        const std::string settingsBefore = fileBytes("Config.jsn");
        // Two failed reads would compare as equal, so both files must have contents before the
        // disk is filled.
        ASSERT_FALSE(modelBefore.empty());
        ASSERT_FALSE(settingsBefore.empty());
        ASSERT_TRUE(disk.fill());
        const int result = saveAll();
        disk.unfill();
        EXPECT_EQ(result, cMODEL_SAVE_FAILED);
        EXPECT_EQ(fileBytes("Model/0001Extr.jsn"), modelBefore) << "the old file, whole";
        EXPECT_EQ(fileBytes("Config.jsn"), settingsBefore);
        const WriteFailure& failure = lastWriteFailure();
        EXPECT_EQ(failure.path, "./Model/0001Extr.jsn");
        EXPECT_EQ(failure.error, ENOSPC);
        EXPECT_EQ(failure.notSaved, settingsChanged ? std::vector<std::string>{"./Config.jsn"} : std::vector<std::string>{});
    }
    // With room again the same save succeeds, so the earlier failures block nothing.
    ASSERT_EQ(saveAll(), 0);
    // Leaves the mount before `disk` is destroyed at the end of the test, since a file system that
    // holds the working directory counts as busy.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

// The count leaves out the ending zero, so the destination needs one byte more: 3 writes "abc" and
// a zero. A shorter text is padded, so "ab" with 5 fills six bytes. The x fill proves that the
// zeros come from the call, and the strings are built with a length so that zeros are compared
// too.
TEST(ModelListText, CopyStringAlwaysEndsTheText)
{
    char dest[8];
    std::memset(dest, 'x', sizeof dest);
    copyString(dest, "abcdef", 3);
    EXPECT_EQ(std::string(dest, 4), std::string("abc\0", 4));
    std::memset(dest, 'x', sizeof dest);
    copyString(dest, "ab", 5);
    EXPECT_EQ(std::string(dest, 6), std::string("ab\0\0\0\0", 6));
}

TEST(ModelListText, SafeStringReplacesSeparators)
{
    // Semicolon, line feed and carriage return each become one bar, so the length stays at 8 and
    // ";\r" gives two bars, not one.
    String text("a;b\nc;\rd");
    safeString(text);
    EXPECT_STREQ(text.c_str(), "a|b|c||d");
}
