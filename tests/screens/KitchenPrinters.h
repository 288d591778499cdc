#pragma once

#include "EscPosDecoder.h"
#include "TicketText.h"
#include "core/ports/Announcer.h"
#include "printing/KitchenAnnouncer.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPrinter.h"
#include "support/StoreFixture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavlo::screens::test {

// The kitchen of a lite terminal: the real kitchen announcer, and kitchen printers on loopback,
// each making the recipes it is given. A printer added `down` refuses every connection (its
// tickets go to the terminal's receipt printer with the notice) until it is brought up.
class KitchenPrinters {
public:
    explicit KitchenPrinters(tavlo::test::StoreFixture& store) : store_(store) { KitchenAnnouncer::install(); }
    ~KitchenPrinters() { Announcer::setMaker(nullptr); }

    void add(const std::string& name, const std::vector<std::string>& recipeIds, bool down = false) {
        printers_[name] = std::make_unique<tavlo::test::LoopbackPrinter>();
        ManagedObjectPtr row = store_->insert("Printer");
        row->setValue("printerId", "PR-" + name);
        row->setValue("name", name);
        row->setValue("url", down ? closedUrl() : printers_[name]->url());
        row->setValue("leadLines", 0);
        row->setValue("trailLines", 0);
        row->setValue("disabled", false);
        for (const std::string& id : recipeIds) {
            ManagedObjectPtr recipe = store_.row("Recipe", "recipeId", id);
            if (!recipe) {
                recipe = store_->insert("Recipe");
                recipe->setValue("recipeId", id);
            }
            row->addTo("recipes", recipe);
        }
        store_.save();
    }
    // The printer takes its tickets again.
    void bringUp(const std::string& name) {
        store_.row("Printer", "name", name)->setValue("url", printers_.at(name)->url());
        store_.save();
    }
    // What the printer printed, as the paper reads: one text per ticket, after waiting for `count`.
    std::vector<std::string> tickets(const std::string& name, size_t count = 0) {
        std::vector<std::string> texts;
        for (const std::string& job : printers_.at(name)->jobs(count)) {
            printersim::TicketText ticket;
            printersim::decodeEscPos(job, ticket);
            texts.push_back(ticket.text());
        }
        return texts;
    }

private:
    static std::string closedUrl() {
        return "127.0.0.1:" + std::to_string(tavlo::test::LoopbackListener::closedPort());
    }

    tavlo::test::StoreFixture& store_;
    std::map<std::string, std::unique_ptr<tavlo::test::LoopbackPrinter>> printers_;
};

} // namespace tavlo::screens::test
