// gatewaysim: the card gateway on 127.0.0.1 for the demo and for trying card payments by hand.
//   gatewaysim [--port N] [--user U] [--password PW] [--data FOLDER] [--port-file FILE]
//              [--used-invoice decline|approve]
// --port 0 takes any free port; the "listening on" line tells which. Card requests go to
// <url>/capture, detail queries to <url>/details. --data keeps what it holds (its transactions,
// their references and the open batch) in FOLDER, written before each answer and read at the
// start, so that a gateway started again on the folder goes on where it was; without it all ends
// with the gateway. --port-file keeps the port in that file: a gateway started again listens where
// it did, unless another program has taken the port. --used-invoice says what a sale or return
// under an invoice number the open batch holds already gets: declined (the default), or approved
// with the note "InvNum N already used in the open batch". Serves until interrupted (Ctrl-C or
// SIGTERM).
#include "CardGateway.h"
#include "KeptPort.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--port N] [--user U] [--password PW] [--data FOLDER] [--port-file FILE] "
                 "[--used-invoice decline|approve]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    tavlo::gatewaysim::CardGateway::Options options;
    // What a test reads back of the requests: a program keeps none of them.
    options.requestsKept = 0;
    int port = 4445;
    std::string portFile, dataFolder;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage(argv[0]);
        std::string value = argv[++i];
        if (arg == "--port") port = std::atoi(value.c_str());
        else if (arg == "--user") options.user = value;
        else if (arg == "--password") options.password = value;
        else if (arg == "--data") dataFolder = value;
        else if (arg == "--port-file") portFile = value;
        else if (arg == "--used-invoice" && (value == "decline" || value == "approve"))
            options.usedInvoice = value == "approve" ? tavlo::gatewaysim::CardGateway::UsedInvoice::ApproveWithNote
                                                     : tavlo::gatewaysim::CardGateway::UsedInvoice::Decline;
        else return usage(argv[0]);
    }
    if (port < 0 || port > 65535) return usage(argv[0]);

    // The signals are taken by sigwait below, never by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        tavlo::gatewaysim::CardGateway gateway(options);
        if (!dataFolder.empty()) gateway.keepIn(dataFolder);
        auto listen = [&gateway](int asked) { return gateway.start(asked); };
        if (portFile.empty()) listen(port);
        else tavlo::simhttp::KeptPort(portFile).listen(listen, port);
        std::printf("gatewaysim: card gateway for %s listening on %s\n", options.user.c_str(), gateway.url().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        gateway.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
