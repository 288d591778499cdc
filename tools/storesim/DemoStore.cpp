/*
 * Builds the demo store's reply by reading the XML fixture and filling in its placeholders: the
 * terminal's device and till, the printers' addresses, extra parameters and the store's stamp.
 * keepSettingsIn writes the printers and parameters to a settings file headed by a stamp, and sets
 * `stamp` for reply to use; it gives a new stamp only when the settings differ from those kept.
 */
#include "DemoStore.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "xml/XmlStreamWriter.h"

namespace tavlo::storesim {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the text put in, so a replacement that itself contains `from` is
    // not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text of the element `name`'s first occurrence, replaced by `to`.
void replaceElementText(std::string& text, const std::string& name, const std::string& to) {
    const size_t start = text.find("<" + name + ">");
    const size_t end = text.find("</" + name + ">");
    if (start == std::string::npos || end == std::string::npos || end < start) return;
    // Skips past "<name>": the name plus the two angle brackets, so for storeDateUpdated (16
    // letters) the text starts 18 characters after the tag.
    const size_t from = start + name.size() + 2;
    text.replace(from, end - from, to);
}

} // namespace

void DemoStore::keepSettingsIn(const std::filesystem::path& folder) {
    std::string settings;
    // Printers come out in the map's key order and parameters in their list order, so equal
    // settings always give the same text to compare.
    for (const auto& [name, address] : printers) settings += "printer " + name + "=" + address + "\n";
    for (const auto& [key, value] : params) settings += "param " + key + "=" + value + "\n";
    const std::filesystem::path file = folder / kSettingsFileName;
    std::string keptStamp, kept;
    {
        // A missing file reads as an empty stamp and empty settings, which never match and so lead
        // to a new stamp.
        std::ifstream in(file);
        std::getline(in, keptStamp);
        std::ostringstream rest;
        rest << in.rdbuf();
        kept = rest.str();
    }
    // Unchanged settings keep the stamp they were kept with, so a terminal sees no newer store.
    if (!keptStamp.empty() && kept == settings) {
        stamp = keptStamp;
        return;
    }
    // Later than the stamp of the last run, whatever the clock says.
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // If the kept stamp is 5000 and the clock reads 4000, the new stamp is 5001; with no kept
    // stamp atoll gives 0 and the clock's time wins.
    stamp = std::to_string(std::max(now, std::atoll(keptStamp.c_str()) + 1));
    std::filesystem::create_directories(folder);
    // The settings go to a ".new" file that is then renamed over the old one, so the file is
    // replaced whole.
    const std::filesystem::path written = file.string() + ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        out << stamp << "\n" << settings;
        if (!out.flush()) throw std::runtime_error("storesim: cannot keep the demo's settings in " + file.string());
    }
    std::filesystem::rename(written, file);
}

std::filesystem::path DemoStore::fixture() {
    return std::filesystem::path(TAVLO_RESOURCES_DIR) / "demo" / "demo-store.xml";
}

std::string DemoStore::reply(const std::string& device, int till) const {
    std::ifstream in(fixture(), std::ios::binary);
    if (!in) throw std::runtime_error("storesim: cannot read " + fixture().string());
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();

    std::string more;
    for (const auto& [key, value] : params)
        more += "<param><key>" + XmlStreamWriter::escape(key) + "</key><value>" + XmlStreamWriter::escape(value) +
                "</value></param>";
    replaceAll(text, "<!--more params-->", more);
    replaceAll(text, "$TERMINAL_DEVICE", XmlStreamWriter::escape(device));
    replaceAll(text, "$TERMINAL_ID", "T" + std::to_string(till));
    replaceAll(text, "$TERMINAL_NUMBER", std::to_string(till));
    // A kitchen printer missing from `printers` leaves its placeholder replaced by an empty text.
    for (const char* printer : {"grill", "bar"}) {
        auto it = printers.find(printer);
        replaceAll(text, "$PRINTER_" + upper(printer), it == printers.end() ? "" : XmlStreamWriter::escape(it->second));
    }
    // The till's receipt printer, a network ESC/POS printer.
    std::string receipt;
    if (auto it = printers.find("receipt"); it != printers.end())
        receipt = "<param><key>TS_PRINTER_TYPE</key><value>escpos</value></param>"
                  "<param><key>TS_PRINTER_CONNECTION_TYPE</key><value>TCP/IP</value></param>"
                  "<param><key>TS_PRINTER_URL</key><value>" +
                  XmlStreamWriter::escape(it->second) + "</value></param>";
    replaceAll(text, "<!--receipt printer-->", receipt);
    // Only the first storeDateUpdated element's text is replaced; a fixture without one keeps its
    // own text.
    if (!stamp.empty()) replaceElementText(text, "storeDateUpdated", stamp);
    return text;
}

} // namespace tavlo::storesim
