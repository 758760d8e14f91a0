#pragma once

#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// A folder "swap" of the data folder that another program keeps exchanging with "link", a link to
// a folder outside (renameat2 with RENAME_EXCHANGE, in a bounded loop): "swap/secret.txt" names
// the inside file or, for a moment, the outside one.
class FolderSwapper
{
public:
    explicit FolderSwapper(const TempDataDir& data) : data_(data) {}
    ~FolderSwapper() { end(); }

    static std::string readAll(int fd)
    {
        std::string bytes;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    // Names and bytes of a folder's files, one level.
    static std::string snapshot(const std::string& folder)
    {
        std::set<std::string> names;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d))
                names.insert(e->d_name);
            ::closedir(d);
        }
        std::string text;
        for (const std::string& name : names) {
            text += name + "=";
            const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                text += readAll(fd);
                ::close(fd);
            }
            text += ";";
        }
        return text;
    }

    // Before start: a file `name` of "swap" with these bytes inside, and those outside.
    void also(const std::string& name, const std::string& insideBytes, const std::string& outsideBytes)
    {
        extra_.push_back({name, {insideBytes, outsideBytes}});
    }

    void start()
    {
        ASSERT_TRUE(outside_.isValid());
        out = outside_.path().toStdString();
        for (const char* name : {"secret.txt", "victim.txt", "only-outside.txt"})
            writeFile(out + "/" + name, "outside");
        data_.write("swap/secret.txt", "inside");
        for (const auto& file : extra_) {
            data_.write("swap/" + file.first, file.second.first);
            writeFile(out + "/" + file.first, file.second.second);
        }
        ASSERT_EQ(::symlink(out.c_str(), (data_.path() + "/link").c_str()), 0);
        inside = ::open((data_.path() + "/swap").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(inside, 0);
        before_ = snapshot(out);
        const std::string top = data_.path();
        swapper_ = std::thread([this, top] {
            const int dir = ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            for (int i = 0; i < 2000000 && !stop_.load(std::memory_order_relaxed); ++i)
                if (::renameat2(dir, "swap", dir, "link", RENAME_EXCHANGE) == 0)
                    swaps.fetch_add(1, std::memory_order_relaxed);
            ::close(dir);
        });
    }

    // Stops the swaps; the folder outside is as it was: nothing read, made, changed or removed there.
    void end()
    {
        stop_ = true;
        if (swapper_.joinable()) {
            swapper_.join();
            EXPECT_GT(swaps.load(), 0u);
            EXPECT_EQ(snapshot(out), before_) << "nothing outside made, changed or removed";
        }
        if (inside >= 0)
            ::close(inside);
        inside = -1;
    }

    static void writeFile(const std::string& path, const std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // Whether a descriptor is a file of the inside folder.
    bool isInside(int fd, const char* name) const
    {
        struct stat st;
        struct stat in;
        return ::fstat(fd, &st) == 0 && ::fstatat(inside, name, &in, 0) == 0 && st.st_dev == in.st_dev
               && st.st_ino == in.st_ino;
    }

    void putInside(const char* name) const
    {
        const int fd = ::openat(inside, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "inside", 6), 6);
        ::close(fd);
    }

    std::string out;
    int inside = -1;
    std::atomic<unsigned> swaps{0};

private:
    const TempDataDir& data_;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> extra_;
    QTemporaryDir outside_;
    std::string before_;
    std::thread swapper_;
    std::atomic<bool> stop_{false};
};

