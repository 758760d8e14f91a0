// The built-in help pages and a settings page written by hand must keep their look: every screenful
// of each page, from the top to the bottom, against the checksums stored in golden/html-looks.txt
// beside a checksum of the page's text and the help style sheet: a page whose text was edited
// since is skipped until the table is written again. VELA_UPDATE_GOLDEN rewrites the table;
// VELA_HTML_CAPTURE=<folder> saves every screenful as PNG there, for a look with one's own eyes or
// a pixel comparison of two builds.

#include "app/DataFolder.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/TempDataDir.h"
#include "viewers/HTMLViewer.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kViewHeight = 185;

uint64_t fnv1a(const unsigned char* data, size_t size)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

class HtmlLooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetColorProfile(0);
        std::strcpy(config.language, "en");
        display = std::make_unique<Display>();
    }

    // The checksum of every screenful of a page, top to bottom; empty when the page does not load.
    std::string screens(const std::string& path, const char* captureDir)
    {
        std::ostringstream sums;
        int height = -1;
        for (int k = 0; height < 0 || k * kViewHeight < height; ++k) {
            HTMLViewer viewer;
            // A page positioned at a given offset: the first paint keeps it, limited to the bottom.
            if (!viewer.loadHtml(path.c_str(), -1, k == 0 ? 0 : -k * kViewHeight))
                return std::string();
            display->clear();
            DisplayAdapter root(display.get());
            DisplayAdapter view(&root);
            view.setDimensions(0, 0, 320, kViewHeight);
            viewer.drawHtml(&view, 40);
            viewer.drawHtml(&view, 40);
            viewer.drawHtml(&view, 40);
            height = viewer.pageHeight();
            QImage image(320, kViewHeight, QImage::Format_RGB888);
            const unsigned char* buffer = display->getFrameBuffer();
            for (int y = 0; y < kViewHeight; ++y)
                std::memcpy(image.scanLine(y), buffer + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
            char hex[20];
            std::snprintf(hex, sizeof hex, "%016llx",
                          static_cast<unsigned long long>(fnv1a(image.constBits(), image.sizeInBytes())));
            sums << (k ? " " : "") << hex;
            if (captureDir) {
                QString name = QString::fromStdString(path);
                name.replace('/', '_');
                image.save(QString("%1/%2-%3.png").arg(captureDir, name).arg(k));
            }
        }
        return sums.str();
    }

    TempDataDir data;
    std::unique_ptr<Display> display;
};

TEST_F(HtmlLooksTest, HelpPagesAndAHandWrittenSettingsPageKeepTheirLook)
{
    std::vector<std::string> pages;
    // Installed as the data-folder set-up does, with the screens' names in place.
    DataFolder::copyHelpPages(QString::fromStdString(data.path()));
    const QString help = QString::fromStdString(data.path()) + "/Help/";
    QDirIterator it(help, {"*.htm"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        pages.push_back(("Help/" + it.next().mid(help.size())).toStdString());
    ASSERT_GE(pages.size(), 9 * 90u);
    data.write("settings.htm", heavy::sloppyForm(40));
    pages.push_back("settings.htm");
    std::sort(pages.begin(), pages.end());

    const char* captureDir = std::getenv("VELA_HTML_CAPTURE");
    const std::string styles = data.read("Help/en/help.css");
    std::map<std::string, std::string> now;
    for (const std::string& page : pages) {
        const std::string text = data.read(page) + styles;
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(
                          fnv1a(reinterpret_cast<const unsigned char*>(text.data()), text.size())));
        const std::string sums = screens(page, captureDir);
        EXPECT_FALSE(sums.empty()) << page << " does not load";
        now[page] = std::string(hex) + " " + sums;
    }

    const std::string golden = std::string(VELA_TEST_DATA_DIR) + "/viewers/golden/html-looks.txt";
    if (std::getenv("VELA_UPDATE_GOLDEN")) {
        std::ofstream out(golden);
        for (const auto& entry : now)
            out << entry.first << " " << entry.second << "\n";
    }
    std::map<std::string, std::string> stored;
    std::ifstream in(golden);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            stored[line.substr(0, space)] = line.substr(space + 1);
    }
    size_t compared = 0;
    for (const auto& entry : now) {
        const std::string& sums = stored[entry.first];
        if (sums.substr(0, 17) != entry.second.substr(0, 17)) {
            std::printf("%s was edited or is new: not compared (VELA_UPDATE_GOLDEN=1 stores it)\n",
                        entry.first.c_str());
            continue;
        }
        ++compared;
        EXPECT_EQ(sums, entry.second) << entry.first << " looks different";
    }
    EXPECT_GT(compared, now.size() / 2) << "stale " << golden;
}

} // namespace
