/*
 * Makes the data folder, opens the SQLite file through SqlConnection and runs the schema on it,
 * turning any failure into a runtime_error naming the server, the thing opened and the file.
 */
#include "FolderDatabase.h"

#include "platform/foundation/Error.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <stdexcept>
#include <system_error>

namespace tavlo::simhttp {

std::unique_ptr<SqlConnection> openInFolder(const std::filesystem::path& folder, const std::string& fileName,
                                            const char* schema, const std::string& server, const std::string& what) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        throw std::runtime_error(server + ": cannot make its data folder " + folder.string() + ": " + made.message());
    Error error;
    std::unique_ptr<SqlConnection> connection = SqlConnection::open(folder / fileName, 0, &error);
    // The schema runs on every open, so it must succeed on a file whose tables already exist.
    if (!connection || !connection->exec(schema, &error))
        throw std::runtime_error(server + ": cannot open " + what + " in " + (folder / fileName).string() + ": " +
                                 error.localizedDescription());
    return connection;
}

std::string columnText(SqlStatement& row, int column) {
    const unsigned char* value = sqlite3_column_text(row.handle(), column);
    // The length comes from sqlite3_column_bytes, not from a terminator, so text with NUL bytes
    // inside is kept whole.
    return value ? std::string(reinterpret_cast<const char*>(value),
                               static_cast<size_t>(sqlite3_column_bytes(row.handle(), column)))
                 : std::string();
}

} // namespace tavlo::simhttp
