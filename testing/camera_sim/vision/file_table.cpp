/*
 * Files are kept in one vector in the order they were added, and lookups are linear scans. Ids
 * come from a counter that only grows, so neither remove nor clear hands an id out again. add and
 * byName match the kind exactly, while count and idAt accept any file whose kind shares a bit with
 * the mask. newest is simply the last element, which add always appends.
 */
#include "file_table.h"

#include <algorithm>

namespace camera_sim::vision {

int32_t FileTable::add(uint16_t mask, const std::string& name, Bytes data)
{
    // A file of the same kind and name is removed first, so its replacement gets a new id and
    // moves to the end.
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [&](const StoredFile& f) { return f.mask == mask && f.name == name; }),
                 files_.end());
    files_.push_back({nextId_, mask, name, std::move(data)});
    return nextId_++;
}

const StoredFile* FileTable::find(int32_t id) const
{
    for (const StoredFile& f : files_)
        if (f.id == id)
            return &f;
    return nullptr;
}

bool FileTable::remove(int32_t id)
{
    const auto before = files_.size();
    files_.erase(std::remove_if(files_.begin(), files_.end(), [&](const StoredFile& f) { return f.id == id; }),
                 files_.end());
    // Returns true only if a file with that id was there.
    return files_.size() != before;
}

int32_t FileTable::count(uint16_t mask) const
{
    return static_cast<int32_t>(
        std::count_if(files_.begin(), files_.end(), [&](const StoredFile& f) { return (f.mask & mask) != 0; }));
}

int32_t FileTable::idAt(int32_t index, uint16_t mask) const
{
    for (const StoredFile& f : files_)
        if ((f.mask & mask) && index-- == 0)
            return f.id;
    return -1;
}

int32_t FileTable::newest() const { return files_.empty() ? -1 : files_.back().id; }

const StoredFile* FileTable::byName(uint16_t mask, const std::string& name) const
{
    for (const StoredFile& f : files_)
        if (f.mask == mask && f.name == name)
            return &f;
    return nullptr;
}

}  // namespace camera_sim::vision
