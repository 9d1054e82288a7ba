/*
 * Moves the process into a fresh temporary folder for the life of a test and back again
 * afterwards, so code that uses relative paths works inside that folder. The helpers read, write
 * and check files by name under it.
 */
#include "working_folder.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "utf16.h"

WorkingFolder::WorkingFolder()
{
    char current[PATH_MAX];
    // The current folder is saved before the process leaves it; if either call fails the
    // constructor throws, so no destructor runs and there is nothing to restore.
    if (getcwd(current, sizeof current) == nullptr || chdir(dir_.path().c_str()) != 0)
        throw std::runtime_error("cannot enter the test folder");
    previous_ = current;
}

WorkingFolder::~WorkingFolder()
{
    // A destructor has no useful way to report failure, so the process ends rather than leave
    // later tests running in the wrong folder.
    if (chdir(previous_.c_str()) != 0)
        std::terminate();
}

std::string WorkingFolder::Bytes(const std::string& name) const
{
    std::ifstream in(dir_.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WorkingFolder::Write(const std::string& name, const std::string& bytes) const
{
    // Parent folders of a nested name are created first, so a name such as a/b/c.dat can be
    // written directly.
    std::filesystem::create_directories(std::filesystem::path(dir_.file(name)).parent_path());
    std::ofstream(dir_.file(name), std::ios::binary) << bytes;
}

bool WorkingFolder::Exists(const std::string& name) const { return std::filesystem::exists(dir_.file(name)); }

// Puts the UTF-16LE byte-order mark FF FE in front of the encoded text.
std::string Utf16File(const std::wstring& text) { return "\xFF\xFE" + win::EncodeUtf16Le(text); }
