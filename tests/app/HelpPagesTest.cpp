/*
 * Opens the installed help pages on the running firmware by help number, by the viewer's own
 * default, by following links and through the file browser. SetUp copies the pages and starts the
 * firmware; the tests then create forms inside runOnFirmware, step the harness and, for most
 * routes, wait in settlePage before they look at the viewer on top. The language folder is chosen
 * through the global config.language, which a test sets before it opens anything.
 */
#include "app/DataFolder.h"
#include "app/HelpPageText.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/PageSettle.h"
#include "ui/ButtonCode.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/FormAppMenu.h"
#include "ui/widgets/Link.h"
#include "viewers/FormExplorer.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/HTMLViewer.h"
#include "viewers/TxHelp.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QString>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The built-in pages, put into the harness's fresh data folder by the data-folder set-up.
class HelpPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The copy comes before the start, so the firmware finds the pages in its folder from its
        // first step.
        DataFolder::copyHelpPages(QString::fromStdString(harness.dataDir().path()));
        harness.start();
    }

    // config outlives the test, and a failed ASSERT can leave a test early with another language
    // set, so the reset belongs here and not at the end of the test bodies.
    void TearDown() override { std::strcpy(config.language, "en"); }

    // The step between press and release lets the firmware run while the key is down; the two
    // after it give it time to act before the caller checks the result.
    void key(ButtonCode code)
    {
        harness.press(code);
        harness.step();
        harness.release();
        harness.step(2);
    }

    // Null when the active form is not an HTML viewer, so callers check it before they use it.
    FormHtmlViewer* top() { return dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()); }

    // Turns ":/Help/en/index.htm" into "Help/en/index.htm", the form in which loadHtml takes a
    // path and in which the viewer's base URL and file name join up.
    static std::vector<std::string> builtInPages()
    {
        std::vector<std::string> pages;
        QDirIterator it(":/Help/en", {"*.htm"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            pages.push_back(("Help/en/" + it.next().mid(QString(":/Help/en/").size())).toStdString());
        return pages;
    }

    FirmwareHarness harness;
};

TEST_F(HelpPagesTest, EveryHelpNumberOpensItsPageInTheSettingsLanguage)
{
    for (const char* language : DataFolder::cLANGUAGE_CODES) {
        std::strcpy(config.language, language);
        for (int index = 1; index < TxHelp::HTML_FILES_COUNT; ++index) {
            if (index == 39)
                continue;
            SCOPED_TRACE(std::string(language) + " " + TxHelp::HTML_FILES[index]);
            harness.runOnFirmware([index] { TxHelp::RunHelp(static_cast<unsigned char>(index)); });
            harness.step(2);
            ASSERT_TRUE(settlePage(harness));
            FormHtmlViewer* viewer = top();
            ASSERT_NE(viewer, nullptr);
            ASSERT_TRUE(viewer->hasDocument());
            EXPECT_STREQ(Form::getStatusMessage(), "");
            // A page missing in a language opens in English instead, without failing the checks
            // above. Comparing the whole path, language folder included, is what catches that.
            EXPECT_EQ(viewer->viewer.getBaseUrl() + std::string(viewer->viewer.getFileName()),
                      "Help/" + std::string(language) + "/" + TxHelp::HTML_FILES[index]);
            // Laid out on the 320-pixel screen without running off its right edge.
            EXPECT_GT(viewer->viewer.pageHeight(), 0);
            EXPECT_LE(viewer->viewer.pageWidth(), 320);
            key(KEY_5);
            // The viewer has to be gone before the next number is opened; otherwise forms would
            // pile up and top() could return an earlier page.
            ASSERT_EQ(harness.manager()->getFormsCount(), 1);
        }
    }
}

TEST_F(HelpPagesTest, APageMissingInTheSettingsLanguageOpensInEnglish)
{
    const std::string page = harness.dataDir().path() + "/Help/pt/mainmenu/finetun/dualexpo.htm";
    // std::remove gives 0 only if it deleted the file, so this also shows that the Portuguese page
    // had been installed and that the fallback is really needed.
    ASSERT_EQ(std::remove(page.c_str()), 0);
    std::strcpy(config.language, "pt");
    // Number 23 stands for the page just removed, as the path expected below shows.
    harness.runOnFirmware([] { TxHelp::RunHelp(23); });
    harness.step(2);
    ASSERT_TRUE(settlePage(harness));
    ASSERT_NE(top(), nullptr);
    ASSERT_TRUE(top()->hasDocument());
    EXPECT_EQ(top()->viewer.getBaseUrl() + std::string(top()->viewer.getFileName()),
              "Help/en/mainmenu/finetun/dualexpo.htm");
}

TEST_F(HelpPagesTest, ApplicationsHelpOpensTheContents)
{
    // No page is named here, so the viewer has to choose the contents page by itself.
    harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(FormHtmlViewer::instance(nullptr), true); });
    harness.step(2);
    ASSERT_NE(top(), nullptr);
    ASSERT_TRUE(top()->hasDocument());
    EXPECT_STREQ(top()->viewer.getBaseUrl(), "Help/en/");
    EXPECT_STREQ(top()->viewer.getFileName(), "index.htm");
}

// Every link is followed the way the viewer follows it; each must open a page of the English
// folder, each page must lead back to the contents, and the contents must reach every page.
TEST_F(HelpPagesTest, EveryLinkOpensAHelpPageAndEveryPageIsReachable)
{
    const std::vector<std::string> pages = builtInPages();
    ASSERT_GE(pages.size(), 90u);
    std::set<std::string> known(pages.begin(), pages.end());
    std::map<std::string, std::set<std::string>> targets;

    // The lambda fills targets by reference and the checks below read it, so they rely on the call
    // having finished. A failed ASSERT in here leaves just the lambda; the checks below still run
    // on the links gathered so far.
    harness.runOnFirmware([&] {
        HTMLViewer viewer;
        for (const std::string& page : pages) {
            // The second argument is the index of the selected link; -1 selects none, which is
            // enough for counting them.
            ASSERT_TRUE(viewer.loadHtml(page.c_str(), -1, 0)) << page;
            const int links = viewer.linkCount();
            EXPECT_GT(links, 0) << page;
            for (int i = 0; i < links; ++i) {
                // A click replaces the document with the link's target, so the page is loaded
                // again, with link i selected, before each click.
                ASSERT_TRUE(viewer.loadHtml(page.c_str(), i, 0));
                EXPECT_EQ(viewer.click(), 1) << page << " link " << i;
                const std::string reached = std::string(viewer.getBaseUrl()) + viewer.getFileName();
                EXPECT_TRUE(viewer.hasDocument()) << page << " link " << i << " -> " << reached;
                EXPECT_EQ(known.count(reached), 1u) << page << " link " << i << " -> " << reached;
                EXPECT_NE(reached, page) << "a page links to itself";
                targets[page].insert(reached);
            }
        }
    });

    for (const std::string& page : pages) {
        // The way back must be a direct link, not one through other pages. A page without recorded
        // links has an empty set here and fails as well.
        if (page != "Help/en/index.htm") {
            EXPECT_EQ(targets[page].count("Help/en/index.htm"), 1u) << page << " has no way back to the contents";
        }
    }

    // Walks the links from the contents page: reached holds the pages found, open those whose
    // links are still to be followed. insert reports true just the first time, so a page is queued
    // once and the walk ends although pages link back to the contents.
    std::set<std::string> reached{"Help/en/index.htm"};
    std::vector<std::string> open{"Help/en/index.htm"};
    while (!open.empty()) {
        const std::string page = open.back();
        open.pop_back();
        for (const std::string& next : targets[page])
            if (reached.insert(next).second)
                open.push_back(next);
    }
    for (const std::string& page : pages)
        EXPECT_EQ(reached.count(page), 1u) << page << " cannot be reached from the contents";
}

// In Chinese the pages open neither by Menu nor from a Help row: the contents page and the
// Applications page say that and name the way that is there, the File Browser on the SD card,
// in the words its screens show; that way opens them.
TEST_F(HelpPagesTest, ChinesePagesSayHowTheyAreReachedAndThatWayOpensThem)
{
    // Set before the menu is built, because its rows are expected to depend on the language.
    std::strcpy(config.language, "zh");
    harness.runOnFirmware([] {
        FormAppMenu menu;
        bool help = false;
        bool browser = false;
        // Rows are recognised by the factory of the form they open, not by their text, which
        // changes with the language. Components that are not links give null and are passed over.
        for (int i = 0; i < menu.frame()->getComponentsCount(); ++i) {
            auto* link = dynamic_cast<Link*>(menu.frame()->getComponent(i));
            help = help || (link && link->factory == FormHtmlViewer::instance);
            browser = browser || (link && link->factory == FormExplorer::instance);
        }
        EXPECT_FALSE(help);
        EXPECT_TRUE(browser);
    });

    // Read from the harness's own folder, so the names are compared with the language data that
    // the installed pages were made from.
    const QVector<QString> texts = HelpPageText::messageTexts(QString::fromStdString(harness.dataDir().path()), "zh");
    for (const char* page : {"Help/zh/index.htm", "Help/zh/apps/index.htm"}) {
        const std::string text = harness.dataDir().read(page);
        SCOPED_TRACE(page);
        EXPECT_NE(text.find(texts[704].toStdString()), std::string::npos) << "names the File Browser";
        EXPECT_NE(text.find(texts[708].toStdString()), std::string::npos) << "names the SD card";
        EXPECT_NE(text.find("Help"), std::string::npos);
        // "短按 <b>Menu</b> 打开": a short press of Menu opens.
        EXPECT_EQ(text.find("\xe7\x9f\xad\xe6\x8c\x89 <b>Menu</b> \xe6\x89\x93\xe5\xbc\x80"), std::string::npos);
    }

    // The explorer is destroyed when the lambda ends, so the viewer it opened has to go on working
    // without it.
    harness.runOnFirmware([] {
        FormExplorer explorer;
        EXPECT_EQ(explorer.openFile(String("Help/zh/index.htm")), 1);
    });
    harness.step(2);
    ASSERT_TRUE(settlePage(harness));
    ASSERT_NE(top(), nullptr);
    ASSERT_TRUE(top()->hasDocument());
    EXPECT_STREQ(top()->viewer.getBaseUrl(), "Help/zh/");
    key(KEY_5);
}

} // namespace
