#include "KeptPort.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tavlo::simhttp {

int KeptPort::last() const {
    std::ifstream in(file_);
    long port = 0;
    if (!(in >> port) || port <= 0 || port > 65535) return 0;
    return static_cast<int>(port);
}

int KeptPort::listen(const std::function<int(int)>& listen, int otherwise) const {
    int port = 0;
    if (const int kept = last(); kept > 0) {
        try {
            port = listen(kept);
        } catch (const std::exception&) {
            port = 0; // taken meanwhile by another program
        }
    }
    if (port <= 0) port = listen(otherwise);
    // Written whole beside it and renamed, so that a run ended midway leaves the old port or the new.
    std::error_code made;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), made);
    const std::filesystem::path written = file_.string() + ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) throw std::runtime_error("cannot keep the port in " + file_.string());
    }
    std::error_code renamed;
    std::filesystem::rename(written, file_, renamed);
    if (renamed) throw std::runtime_error("cannot keep the port in " + file_.string() + ": " + renamed.message());
    return port;
}

} // namespace tavlo::simhttp
