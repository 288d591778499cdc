// Feeds arbitrary request bodies, in a good envelope, to the loopback store server as if they had
// come over the wire: the request's reading, the order merge with what the server holds, the
// kitchen's bookkeeping and the receipts and reports it answers must never crash, overflow or read
// out of bounds. Each input meets a server that already holds an order of the demo store, which
// it may change; the demo's printers have no address and requests that name one are left out, so
// nothing is printed.
#include "DemoStore.h"
#include "StoreCatalogue.h"
#include "StoreServer.h"

#include <httplib.h>

#include <cstdint>
#include <string>

using namespace tavlo::storesim;

namespace {

constexpr const char* kHeldOrder =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><tavloRequest><customerOrder remoteId=\"R1\" type=\"dineIn\">"
    "<orderName>Table 1</orderName><closed>false</closed><selection remoteId=\"S1\" action=\"add\" "
    "type=\"MainSelection\"><selectionName>Ribeye steak</selectionName><recipeId>RC-RIBEYE</recipeId>"
    "<total>3200</total><tax>0</tax><price>3200</price><quantity>1</quantity></selection><payment remoteId=\"P1\" "
    "action=\"add\" type=\"cash\"><subTotal>1000</subTotal><tip>0</tip><gratuity>0</gratuity><change>0</change>"
    "</payment><total>3200</total><tax>0</tax></customerOrder></tavloRequest>";

void post(StoreServer& server, const std::string& body) {
    httplib::Request request;
    request.method = "POST";
    request.path = "/";
    request.body = body;
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"Content-Type", "text/xml"},
                                      {"from", "1"},
                                      {"store", "1"},
                                      {"authorization", "secret"},
                                      {"uid", "fuzz"}})
        request.headers.emplace(name, value);
    httplib::Response response;
    server.handle(request, response);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const StoreCatalogue catalogue = StoreCatalogue::fromStoreData(DemoStore().reply("fuzz"));
    StoreServer server;
    server.setCatalogue(catalogue);
    post(server, kHeldOrder);
    const std::string body(reinterpret_cast<const char*>(data), size);
    // A receipt or print request names its printer's address: it is not dialled from here.
    if (body.find("Url") != std::string::npos) return 0;
    post(server, body);
    post(server, body); // a resend is merged with what it left
    return 0;
}
