// Every screen the menus reach, in every language, with a model whose lists are all full: no text
// is cut at the left or right edge of the box it is drawn in, and every name a help page quotes
// is drawn by the screens of that page in the page's language.

#include "app/DataFolder.h"
#include "app/HelpPageText.h"
#include "app/DeviceSimulate.h"
#include "base/FirmwareTasks.h"
#include "graphics/Display.h"
#include "model/Model.h"
#include "model/ModelLimits.h"
#include "model/OXNParam.h"
#include "screens/system/FormViolatedInputs.h"
#include "settings/Config.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/ScreenCloser.h"
#include "tests/support/FullModel.h"
#include "tests/tools/GlyphFileReset.h"
#include "ui/ButtonCode.h"
#include "ui/FileOpenRequest.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"
#include "ui/main/FormStartup.h"
#include "ui/widgets/Link.h"
#include "viewers/TxHelp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

const char* const cMODEL_FILE = "0001Texts.jsn";
// Menu levels below which the soft keys of a screen are tried as well.
constexpr int cSOFT_KEY_LEVELS = 3;

struct Walk
{
    const char* language;
    ModelType type;
    // The functions keep the names the program gives them, as the help pages name them.
    bool defaultNames = false;
};

std::string demangle(const char* mangled)
{
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : mangled;
    std::free(text);
    return name;
}

// One walk of every screen in one language with one model type, on its own harness.
class ScreenWalk
{
public:
    explicit ScreenWalk(const Walk& walk) : walk_(walk) {}
    ~ScreenWalk() { tearDown(); }
    ScreenWalk(const ScreenWalk&) = delete;
    ScreenWalk& operator=(const ScreenWalk&) = delete;

    // Starts up and walks the menus from the main page; failures are the test's.
    void run();
    // From now on every text drawn is kept under the help page of each screen open in the walk.
    void recordTexts() { harness_.display()->setTextRecorder(&ScreenWalk::recordText, this); }

    const std::set<std::string>& cuts() const { return cuts_; }
    const std::set<std::string>& visited() const { return visited_; }
    const std::map<int, std::set<std::string>>& drawn() const { return drawn_; }
    bool ended() const { return ended_; }

private:
    const Walk& GetParam() const { return walk_; }

    void setUp()
    {
        for (const char* code : DataFolder::cLANGUAGE_CODES)
            harness_.dataDir().write(std::string("Lang/") + code + "/lang.jsn", builtInLanguageFile(code));
        DataFolder::copyGlyphFiles(QString::fromStdString(harness_.dataDir().path()));
        resetGlyphFiles();
        std::unique_ptr<Model> model = fullmodel::fullModel(GetParam().type);
        model->name.assign("Texts");
        if (GetParam().type == MODEL_HELI)
            model->heliFlags |= Model::HELI_GOVERNOR;
        for (ModelFunction& function : model->functions) {
            String label;
            if (GetParam().defaultNames
                && defaultFunctionLabel(static_cast<int>(model->modelType), function.code, englishMessageText, nullptr,
                                        &label)) {
                function.label.assign(label);
                function.labelGiven = true;
            }
        }
        // The telemetry labels a pilot types may hold more characters than their column shows.
        for (unsigned char i = 0; i < cMAX_OXN_PARAMS; ++i)
            typedTexts_.insert(model->getOXNTelemetryParam(i)->label);
        std::strcpy(model->fileName, cMODEL_FILE);
        model->state = 1;
        ASSERT_EQ(model->save(true), 0);
        String code(GetParam().language);
        config.setLanguage(code);
        config.setModelFile(cMODEL_FILE);
        // The whole menu, whatever an earlier walk chose with the menu's soft keys.
        config.setUseUserMenu(false);
        config.modified = 1;
        ASSERT_EQ(config.save(), 0);
        ASSERT_EQ(config.control.save(), 0);
        harness_.display()->setCutTextRecorder(&ScreenWalk::record, this);
    }

    void tearDown()
    {
        harness_.display()->setTextRecorder(nullptr, nullptr);
        harness_.display()->setCutTextRecorder(nullptr, nullptr);
        harness_.runOnFirmware([] {
            String english("en");
            config.setLanguage(english);
        });
        resetGlyphFiles();
    }

    static void recordText(void* context, const char* text)
    {
        auto* self = static_cast<ScreenWalk*>(context);
        if (!text || !*text)
            return;
        Form* form = self->top();
        if (form)
            self->drawn_[form->getHelp()].insert(text);
        for (int help : self->helpPath_)
            self->drawn_[help].insert(text);
    }

    static void record(void* context, const Display::CutText& cut)
    {
        auto* self = static_cast<ScreenWalk*>(context);
        if (self->typedTexts_.count(cut.text))
            return;
        std::ostringstream line;
        line << self->nameOf(self->top()) << ": \"" << cut.text << "\" " << cut.width << " px from x " << cut.x << " in a view "
             << cut.viewWidth << " px wide";
        self->cuts_.insert(line.str());
    }

    // With VELA_SCREENSHOT_DIR set, each screen is kept there for a person to look at.
    void keep(const std::string& name)
    {
        const char* folder = std::getenv("VELA_SCREENSHOT_DIR");
        if (!folder)
            return;
        const std::string path = std::string(folder) + "/" + walkName() + "-" + name + ".png";
        QDir().mkpath(folder);
        if (!QFile::exists(QString::fromStdString(path)))
            harness_.savePng(path);
    }
    std::string walkName() const
    {
        return std::string(GetParam().type == MODEL_HELI ? "Heli_" : "Aero_") + GetParam().language;
    }

    Form* top() { return harness_.manager()->getActiveForm(); }
    int formsOpen() { return harness_.manager()->getFormsCount(); }

    const std::string& nameOf(Form* form)
    {
        static const std::string none = "(none)";
        if (!form)
            return none;
        auto found = names_.find(&typeid(*form));
        if (found == names_.end())
            found = names_.emplace(&typeid(*form), demangle(typeid(*form).name())).first;
        return found->second;
    }

    bool startUp();
    void guard();
    bool tick();
    bool tick(int n)
    {
        for (int i = 0; i < n; ++i)
            if (!tick())
                return false;
        return true;
    }
    bool tap(uint32_t key)
    {
        harness_.press(key);
        const bool alive = tick();
        harness_.release(key);
        return alive && tick(3);
    }
    bool focusRow(Form* form, Frame* frame, int row);
    void scrollThrough(Form* form);
    void visit(Form* form, int level);
    void softKeys(Form* form, int level);
    void mainPage(Form* page);
    bool closeTo(int depth);

    // Outlive the harness, whose end runs the firmware's last steps.
    std::unique_ptr<DeviceSimulate> device_;
    std::unique_ptr<FormHeader> header_;
    FirmwareHarness harness_;
    std::map<const std::type_info*, std::string> names_;
    std::set<std::string> typedTexts_;
    std::set<std::string> cuts_;
    std::set<std::string> visited_;
    std::set<FormFactory> opened_;
    std::set<std::string> softOpened_;
    bool ended_ = false;
    bool guarding_ = false;
    Walk walk_;
    // The help pages of the screens the walk is in, outermost first.
    std::vector<int> helpPath_;
    std::map<int, std::set<std::string>> drawn_;
};

bool ScreenWalk::startUp()
{
    harness_.startWith([this] {
        device_.reset(new DeviceSimulate());
        header_.reset(new FormHeader());
        FormManager* manager = FormManager::instance(nullptr);
        manager->setDeviceLink(device_.get());
        manager->setHeader(header_.get());
        FirmwareTasks::setLoopRunning(true);
        manager->addForm(new FormLoad(), true);
        manager->addForm(new FormMainPage(), true);
        FirmwareTasks::setLoopRunning(false);
        manager->setDeviceLink(nullptr);
        manager->setHeader(nullptr);
    });
    for (int i = 0; i < 3000 && !dynamic_cast<FormMainPage*>(top()); ++i) {
        Form* form = top();
        if (dynamic_cast<FormStartup*>(form))
            harness_.press(KEY_5);
        else if (dynamic_cast<FormViolatedInputs*>(form))
            harness_.press(KEY_3);
        else if (!dynamic_cast<FormLoad*>(form) && !dynamic_cast<FormWaitLoad*>(form))
            harness_.press(KEY_ESC);
        if (!tick())
            return false;
        harness_.release();
    }
    if (!dynamic_cast<FormMainPage*>(top()) || formsOpen() != 1 || !tick(20))
        return false;
    // The trim overview opens over the main page by itself while the model's autotrim switch is on.
    return closeTo(1) && dynamic_cast<FormMainPage*>(top());
}

// Answers what the walk must not be stopped by: the file dialog, "Layout changed" and the power
// question.
void ScreenWalk::guard()
{
    if (guarding_)
        return;
    guarding_ = true;
    if (fileOpenRequest.load())
        harness_.answerFileOpen(nullptr);
    for (int tries = 0; tries < 5 && !ended_ && dynamic_cast<FormViolatedInputs*>(top()); ++tries) {
        harness_.release();
        tick();
        harness_.press(KEY_3);
        tick();
        harness_.release();
    }
    if (auto* power = dynamic_cast<FormPower*>(top())) {
        harness_.release();
        tick();
        if (dynamic_cast<FormPower*>(top()) == power) {
            harness_.press(KEY_1);
            tick();
            harness_.release();
        }
        for (int i = 0; i < 1000 && !ended_ && dynamic_cast<FormPower*>(top()); ++i)
            tick();
    }
    guarding_ = false;
}

bool ScreenWalk::tick()
{
    if (ended_)
        return false;
    guard();
    visited_.insert(nameOf(top()));
    if (!harness_.step(1))
        ended_ = true;
    return !ended_;
}

// Moves the focus of the frame onto the row; the key that moves it forward depends on the
// navigation setting.
bool ScreenWalk::focusRow(Form* form, Frame* frame, int row)
{
    uint32_t towards = KEY_DOWN;
    for (int moves = 0; moves < 2 * frame->getComponentsCount() + 4; ++moves) {
        const int focus = frame->getFocusIndex();
        if (focus == row)
            return true;
        if (!tap(focus < row ? towards : (towards == KEY_DOWN ? KEY_UP : KEY_DOWN)) || top() != form)
            return false;
        const int now = frame->getFocusIndex();
        if ((now - focus) * (row - focus) < 0 || now == focus)
            towards = towards == KEY_DOWN ? KEY_UP : KEY_DOWN;
    }
    return frame->getFocusIndex() == row;
}

// Moves the focus over every row of a screen, so that each row is drawn and drawn focused.
void ScreenWalk::scrollThrough(Form* form)
{
    Frame* frame = form->getComponent();
    if (!frame || frame->getComponentsCount() < 2)
        return;
    focusRow(form, frame, frame->getComponentsCount() - 1);
    if (top() == form)
        focusRow(form, frame, 0);
}

// Draws the screen, then opens each row of it that opens a screen not seen yet, one after the
// other, and walks that screen the same way; then the screens its soft keys open.
void ScreenWalk::visit(Form* form, int level)
{
    const int depth = formsOpen();
    tick(5);
    if (top() != form)
        return;
    helpPath_.push_back(form->getHelp());
    struct Leave
    {
        std::vector<int>& path;
        ~Leave() { path.pop_back(); }
    } leave{helpPath_};
    keep(nameOf(form));
    if (std::getenv("VELA_WALK_TRACE"))
        std::fprintf(stderr, "walk: %*s%s (%d open)\n", 2 * level, "", nameOf(form).c_str(), depth);
    scrollThrough(form);
    Frame* frame = form->getComponent();
    for (int i = 0; frame && i < frame->getComponentsCount() && !ended_; ++i) {
        if (top() != form)
            return;
        auto* link = dynamic_cast<Link*>(frame->getComponent(i));
        if (!link || !link->factory || opened_.count(link->factory))
            continue;
        opened_.insert(link->factory);
        if (!focusRow(form, frame, i) || !tap(KEY_ENTER))
            continue;
        if (top() != form && formsOpen() > depth)
            visit(top(), level + 1);
        closeTo(depth);
    }
    if (level < cSOFT_KEY_LEVELS)
        softKeys(form, level);
}

// Each soft key of the screen; a screen one opens is walked, and the next key is tried on the
// screen again. A key that closes the screen ends it.
void ScreenWalk::softKeys(Form* form, int level)
{
    const int depth = formsOpen();
    for (uint32_t key : {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5}) {
        if (top() != form || ended_)
            return;
        if (!tap(key) || !tick(2))
            return;
        if (formsOpen() < depth)
            return;
        if (top() != form && formsOpen() > depth) {
            const std::string name = nameOf(top());
            if (!softOpened_.count(name)) {
                softOpened_.insert(name);
                visit(top(), level + 1);
            }
            closeTo(depth);
        }
    }
}

// The main page's own views: the quick settings over it, its telemetry pages and the trim
// screen.
void ScreenWalk::mainPage(Form* page)
{
    tap(KEY_1);
    for (int i = 0; i < 12; ++i)
        tap(KEY_DOWN);
    tap(KEY_1);
    closeTo(1);
    for (int i = 0; i < 6 && top() == page; ++i)
        tap(KEY_3);
    for (int i = 0; i < 6 && top() == page; ++i)
        tap(KEY_2);
    closeTo(1);
    if (top() == page && tap(KEY_ENTER) && formsOpen() > 1)
        visit(top(), cSOFT_KEY_LEVELS);
    closeTo(1);
}

// The row of a game's "Quit " link in its menu frame, or -1.
// Closes screens until depth are open: escape, then F1 and enter for those that close only
// that way; a game closes through the "Quit " row of its menu.
bool ScreenWalk::closeTo(int depth)
{
    harness_.release();
    ScreenCloser closer;
    for (int i = 0; i < 400 && formsOpen() > depth && !ended_; ++i) {
        const uint32_t key = closer.nextKey(top());
        tap(key);
    }
    return formsOpen() <= depth;
}

std::string paramName(const ::testing::TestParamInfo<Walk>& info)
{
    return std::string(info.param.type == MODEL_HELI ? "Heli_" : "Aero_") + info.param.language;
}

std::vector<Walk> walks()
{
    std::vector<Walk> all;
    for (ModelType type : {MODEL_AERO, MODEL_HELI})
        for (const char* code : DataFolder::cLANGUAGE_CODES)
            all.push_back({code, type});
    return all;
}

} // namespace

void ScreenWalk::run()
{
    setUp();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(startUp()) << "the start-up ended on " << nameOf(top());
    ASSERT_STREQ(config.getLanguage(), GetParam().language);
    FormMainPage* page = dynamic_cast<FormMainPage*>(top());
    ASSERT_NE(page, nullptr) << nameOf(top());
    mainPage(page);
    ASSERT_EQ(top(), page) << nameOf(top()) << " is on top of the main page, " << formsOpen() << " screens open";
    ASSERT_TRUE(tap(KEY_MENU));
    ASSERT_NE(top(), page) << "the menu key opened no menu";
    visit(top(), 0);
    EXPECT_TRUE(closeTo(1)) << "screens left open, the top one " << nameOf(top());
    EXPECT_FALSE(ended_);
    EXPECT_GT(visited_.size(), 40u);
}

class ScreenTexts : public ::testing::TestWithParam<Walk>
{
};

TEST_P(ScreenTexts, NoTextIsCutAtItsBox)
{
    ScreenWalk walk(GetParam());
    walk.run();
    if (HasFatalFailure())
        return;
    std::ostringstream list;
    for (const std::string& cut : walk.cuts())
        list << "\n  " << cut;
    EXPECT_EQ(walk.cuts().size(), 0u) << walk.visited().size() << " screens, texts cut:" << list.str();
    if (std::getenv("VELA_TEXT_CUTS")) {
        std::printf("%s: %zu screens, %zu cut texts%s\n", GetParam().language, walk.visited().size(),
                    walk.cuts().size(), list.str().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, ScreenTexts, ::testing::ValuesIn(walks()), paramName);

namespace {

QString unescaped(QString text)
{
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'").replace(
        "&amp;", "&");
}

// The names a page quotes, in any of the languages' ways: "…", „…“, “…”, « … », ”…”.
std::vector<std::string> quotedNames(const QString& page)
{
    static const QRegularExpression quoted(QStringLiteral("(?<![=\\w])\"([^\"<>]+)\"|„([^“<>]+)“|“([^”<>]+)”"
                                                          "|«[\\s\\x{00A0}]*([^»<>]+?)[\\s\\x{00A0}]*»|”([^”<>]+)”"));
    std::vector<std::string> names;
    for (auto m = quoted.globalMatch(page); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        for (int group = 1; group <= 5; ++group) {
            if (!match.captured(group).isEmpty())
                names.push_back(unescaped(match.captured(group)).toStdString());
        }
    }
    return names;
}

class HelpQuotes : public ::testing::TestWithParam<const char*>
{
};

} // namespace

// A page names a row, key or question as its screen shows it: each quoted name of the page of a
// help number is drawn by a screen of that number, or by one it opens, in the page's language,
// with a model of either kind.
TEST_P(HelpQuotes, EveryNameAPageQuotesIsDrawnByItsScreens)
{
    const char* language = GetParam();
    std::map<int, std::set<std::string>> drawn;
    for (ModelType type : {MODEL_AERO, MODEL_HELI}) {
        ScreenWalk walk({language, type, true});
        walk.recordTexts();
        walk.run();
        if (HasFatalFailure())
            return;
        for (const auto& entry : walk.drawn())
            drawn[entry.first].insert(entry.second.begin(), entry.second.end());
    }

    DataFolder::initBuiltInFiles();
    TempDataDir empty;
    const QVector<QString> texts = HelpPageText::messageTexts(QString::fromStdString(empty.path()), language);
    const QRegularExpression wholeMessage("^\\{\\{(\\d+)\\}\\}$");
    const QVector<QString> english = HelpPageText::messageTexts(QString::fromStdString(empty.path()), "en");
    auto ambiguous = [&](int n) {
        for (int m = 0; n < texts.size() && m < texts.size() && m < english.size(); ++m) {
            if (m != n && english[m] == english[n] && texts[m] != texts[n])
                return true;
        }
        return false;
    };
    // Quoted names the walk does not bring on screen: ones the screens write in code, the same
    // in every language (a second receiver's key, the lock states of a key, the last sequencer,
    // a series key, the applications' folder), and the model list's page turns, "... " and a
    // message, shown with more than 20 models on the card.
    const std::set<std::string> notReached{"KB 1", "KB 2", "KB 900", "TL",   "TU",         "Q10",
                                           "1/2/3", "1)",  "2)",     "3)",   "Apps",       "... {{11}}",
                                           "... {{15}}"};
    int pages = 0;
    int names = 0;
    std::ostringstream missing;
    for (int help = 1; help < TxHelp::HTML_FILES_COUNT; ++help) {
        const auto found = drawn.find(help);
        if (found == drawn.end() || !*TxHelp::HTML_FILES[help])
            continue;
        QFile file(QString(":/Help/") + language + "/" + TxHelp::HTML_FILES[help]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TxHelp::HTML_FILES[help];
        const QByteArray page = file.readAll();
        ++pages;
        for (const std::string& quote : quotedNames(QString::fromUtf8(page))) {
            // A quote that is one message is the language file's own words, unless another
            // message reads the same in English and differs here: then it must be the one the
            // screen draws. A quote that adds words or numbers to a message, or has none, must be
            // drawn as it stands.
            const QRegularExpressionMatch whole = wholeMessage.match(QString::fromStdString(quote));
            if (notReached.count(quote) || (whole.hasMatch() && !ambiguous(whole.captured(1).toInt())))
                continue;
            const std::string name =
                unescaped(QString::fromUtf8(HelpPageText::resolve(QByteArray::fromStdString(quote), texts)))
                    .toStdString();
            ++names;
            bool shown = false;
            for (const std::string& text : found->second)
                shown = shown || text.find(name) != std::string::npos;
            if (!shown)
                missing << "\n  " << TxHelp::HTML_FILES[help] << ": \"" << name << "\"";
        }
    }
    EXPECT_GT(pages, 40);
    EXPECT_GT(names, 0);
    EXPECT_EQ(missing.str(), "") << "quoted but not drawn by the page's screens";
}

INSTANTIATE_TEST_SUITE_P(LanguagesWithPages, HelpQuotes, ::testing::ValuesIn(DataFolder::cLANGUAGE_CODES),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
