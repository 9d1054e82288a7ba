// The program works in its own folder with relative paths; a test runs in a fresh folder of its own.
#pragma once
#include <string>

#include "temp_dir.h"

class WorkingFolder {
public:
    WorkingFolder();
    ~WorkingFolder();
    const std::string& path() const { return dir_.path(); }
    // The file's bytes; empty when it cannot be read.
    std::string Bytes(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    bool Exists(const std::string& name) const;

private:
    suite::TempDir dir_;
    std::string previous_;
};

// UTF-16LE with a byte-order mark and CR LF line ends, as the programs write their text files.
std::string Utf16File(const std::wstring& text);
