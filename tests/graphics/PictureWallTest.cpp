// Which code may read and decode a picture file: the decoders themselves, the firmware's loading
// threads (PictureLoader, the one bounded path, off the step) and the page renderer (a process of
// its own under its CPU and memory limits). Any other caller of a decoder in the program's
// folders is one that could hold the step again, so this list fails the build's tests until it is
// routed through PictureLoader.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <set>
#include <string>

namespace {

const std::set<std::string> kAllowed = {
    // The decoders and their declarations.
    "graphics/Media.h",
    "graphics/Media.cpp",
    "graphics/JpegDecoder.cpp",
    "graphics/MediaFiles.h",
    "graphics/MediaFiles.cpp",
    // The firmware's loading threads.
    "graphics/PictureLoader.cpp",
    // The page renderer's pictures (vela-html-renderer only).
    "viewers/HTMLViewer.cpp",
};

TEST(PictureWall, OnlyTheLoadingThreadsAndTheRendererDecodePictureFiles)
{
    const QString root = QStringLiteral(VELA_SOURCE_DIR);
    const QRegularExpression call(
        QStringLiteral("\\b(createImageFromFile|createJpgFromFile|createPngFromFileAlpha|createPngFromFile|"
                       "createPngFromFlash|LoadBitmap|lodepng_decode\\w*|lodepng_load_file|jpeg_read_header|"
                       "tjDecompress\\w*|QImageReader)\\s*\\("));
    std::set<std::string> callers;
    int files = 0;
    for (const char* folder : {"base", "settings", "graphics", "model", "devices", "voice", "ui", "screens", "lua",
                               "viewers", "games", "voicerec", "app", "tools"}) {
        QDirIterator it(root + "/" + folder, {"*.cpp", "*.h", "*.c"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            if (call.match(QString::fromUtf8(file.readAll())).hasMatch())
                callers.insert(path.mid(root.size() + 1).toStdString());
        }
    }
    EXPECT_GT(files, 100) << "the source tree is found";
    for (const std::string& caller : callers)
        EXPECT_TRUE(kAllowed.count(caller)) << caller << " decodes a picture file: load it through PictureLoader";
    EXPECT_TRUE(callers.count("graphics/PictureLoader.cpp"));
}

} // namespace
