#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A new empty folder "<TMPDIR or /tmp>/<prefix>-XXXXXX" for a test's mount or image; empty, with
// the reason in `error`, when it cannot be made. The caller removes it.
inline std::string makeScratchFolder(const char* prefix, std::string& error)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return std::string();
    }
    return name.data();
}
