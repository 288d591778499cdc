#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tavlo {
class SqlConnection;
class SqlStatement;
} // namespace tavlo

namespace tavlo::simhttp {

// Opens the SQLite file a loopback server keeps what it holds in, in its data folder (made when
// missing), with its tables made when missing. Throws std::runtime_error with the reason when it
// cannot, in the words "<server>: cannot open <what> in <file>".
std::unique_ptr<SqlConnection> openInFolder(const std::filesystem::path& folder, const std::string& fileName,
                                            const char* schema, const std::string& server, const std::string& what);

// The text of a row's column ("" for NULL).
std::string columnText(SqlStatement& row, int column);

} // namespace tavlo::simhttp
