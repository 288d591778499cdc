#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavlo::test {

// Writes `bytes` of garbage into the file at `offset` (from its end when negative), as a disk
// that lost sectors leaves it.
void damageBytes(const std::filesystem::path& file, std::streamoff offset, size_t bytes);
// Garbage over the first page of a table's tree in a closed store file, found in its schema;
// false when the table is not there.
bool damageTable(const std::filesystem::path& store, const std::string& table);

} // namespace tavlo::test
