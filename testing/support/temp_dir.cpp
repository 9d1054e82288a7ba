/*
 * Makes a uniquely named folder with mkdtemp and removes it recursively on destruction, ignoring
 * errors.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace suite {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR falls back to /tmp; mkdtemp rewrites the Xs in place, hence the writable
    // copy.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/suite-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace suite
