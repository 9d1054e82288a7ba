#pragma once
// The camera's files: each with an id, a kind (one wire mask bit), a 40-byte name and its bytes.
#include "le_bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace camera_sim::vision {

struct StoredFile {
    int32_t id = 0;
    uint16_t mask = 0;
    std::string name;
    Bytes data;
};

class FileTable {
public:
    // Adds a file (a file of the same kind and name is replaced) and returns its id.
    int32_t add(uint16_t mask, const std::string& name, Bytes data);
    const StoredFile* find(int32_t id) const;
    bool remove(int32_t id);
    int32_t count(uint16_t mask) const;
    // The index-th file whose kind is in mask, or -1.
    int32_t idAt(int32_t index, uint16_t mask) const;
    // The file added last, or -1.
    int32_t newest() const;
    const StoredFile* byName(uint16_t mask, const std::string& name) const;
    void clear() { files_.clear(); }

private:
    std::vector<StoredFile> files_;
    int32_t nextId_ = 1;
};

}  // namespace camera_sim::vision
