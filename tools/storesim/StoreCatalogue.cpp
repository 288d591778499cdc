/*
 * Reads a store-data reply into a StoreCatalogue: the store's name, its printers and the recipes
 * each serves, the names of preparations, users and drawers, each terminal's receipt printer and
 * drawer pins, and each item's exempt taxes keyed by its menu and recipe. An item's menu is found
 * by going from menu to section to item. addTerminals reads only the terminals of a later reply
 * into the same maps, so an id already known takes the later value. addItemExemptions then writes
 * those exemptions into an order's lines.
 */
#include "StoreCatalogue.h"
#include "ElementText.h"
#include "TillStore.h"

#include "xml/XmlHelper.h"

namespace tavlo::storesim {

namespace {

// Only direct element children with that name, in document order; a null parent gives an empty
// list.
std::vector<xmlNodePtr> children(xmlNodePtr parent, const char* name) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = parent ? xmlFirstElementChild(parent) : nullptr; c; c = xmlNextElementSibling(c))
        if (XmlHelper::isElementNamed(c, name)) out.push_back(c);
    return out;
}

// An element without an id attribute is keyed by the empty string, so all such elements share one
// map entry.
std::string id(xmlNodePtr node) { return XmlHelper::getAttributeValue(node, "id").value_or(""); }

// A child with no value adds an empty string, so the list has one entry per matching child.
std::vector<std::string> values(xmlDocPtr doc, xmlNodePtr parent, const char* name) {
    std::vector<std::string> out;
    for (xmlNodePtr c : children(parent, name)) out.push_back(XmlHelper::getValue(c, doc).value_or(""));
    return out;
}

} // namespace

StoreCatalogue StoreCatalogue::fromStoreData(const std::string& reply,
                                             const std::optional<std::filesystem::path>& copyKeptIn) {
    StoreCatalogue catalogue;
    XmlDocPtr owner = XmlHelper::parse(reply);
    xmlDocPtr doc = owner.get();
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    // A reply that does not parse, or has no root, gives an empty catalogue whose till stays null.
    if (!root) return catalogue;
    if (xmlNodePtr store = XmlHelper::getFirstChildNode(root, "store"))
        catalogue.storeName = childText(doc, store, "storeName");
    for (xmlNodePtr p : children(root, "printer")) {
        std::vector<std::string> recipes = values(doc, p, "recipeId");
        catalogue.printers.push_back(
            {childText(doc, p, "printerName"), childText(doc, p, "url"), {recipes.begin(), recipes.end()}});
    }
    for (xmlNodePtr p : children(root, "preparation"))
        catalogue.preparations[id(p)] = childText(doc, p, "preparationName");
    for (xmlNodePtr u : children(root, "user"))
        catalogue.users[id(u)] = childText(doc, u, "firstName") + " " + childText(doc, u, "lastName");

    for (xmlNodePtr d : children(root, "cashDrawer")) catalogue.drawers[id(d)] = childText(doc, d, "cashDrawerName");
    catalogue.readTerminals(doc, root);

    // An item's menu is the menu of the section that lists it.
    std::map<std::string, std::string> taxNames, sectionMenus, itemMenus;
    for (xmlNodePtr t : children(root, "tax")) taxNames[id(t)] = childText(doc, t, "taxName");
    // A section listed by two menus keeps the menu read last.
    for (xmlNodePtr m : children(root, "menu"))
        for (const std::string& section : values(doc, m, "sectionId")) sectionMenus[section] = id(m);
    // An item whose section no menu lists gets the empty menu id, because operator[] inserts an
    // empty string.
    for (xmlNodePtr s : children(root, "section"))
        for (const std::string& item : values(doc, s, "itemId")) itemMenus[item] = sectionMenus[id(s)];
    for (xmlNodePtr item : children(root, "item")) {
        // Every item gets an entry, even one with no exemptions, and items sharing a menu and
        // recipe share one list.
        std::vector<std::string>& names = catalogue.exemptions[{itemMenus[id(item)], childText(doc, item, "recipeId")}];
        for (const std::string& tax : values(doc, item, "exemptionTax"))
            if (auto name = taxNames.find(tax); name != taxNames.end()) names.push_back(name->second);
    }
    catalogue.till = std::make_shared<TillStore>("store", reply, copyKeptIn);
    return catalogue;
}

void StoreCatalogue::addTerminals(const std::string& reply) {
    XmlDocPtr owner = XmlHelper::parse(reply);
    if (xmlNodePtr root = owner ? xmlDocGetRootElement(owner.get()) : nullptr) readTerminals(owner.get(), root);
}

void StoreCatalogue::readTerminals(xmlDocPtr doc, xmlNodePtr root) {
    for (xmlNodePtr t : children(root, "terminal"))
        for (xmlNodePtr param : children(t, "param"))
            if (childText(doc, param, "key") == "TS_PRINTER_URL")
                terminalPrinters[id(t)] = childText(doc, param, "value");
    // A drawer linked to several terminals keeps the pin of the last link read.
    for (xmlNodePtr t : children(root, "terminal"))
        for (xmlNodePtr link : children(t, "terminalCashDrawer"))
            drawerPins[childText(doc, link, "cashDrawerId")] = static_cast<int>(childNumber(doc, link, "url"));
}

void StoreCatalogue::addItemExemptions(xmlDocPtr doc, xmlNodePtr order) const {
    for (xmlNodePtr line : children(order, "selection")) {
        // Nested selections are handled first, so a combo's parts get their exemptions even when
        // the combo line is skipped.
        addItemExemptions(doc, line); // a combo's parts
        // A line that already carries exemptions is left alone, so calling this twice adds no
        // duplicates.
        if (XmlHelper::getFirstChildNode(line, "defaultExemptionTax")) continue;
        auto found = exemptions.find({childText(doc, line, "menuId"), childText(doc, line, "recipeId")});
        if (found == exemptions.end()) continue;
        // They follow the line's own exemptions, before its sides, parts and preparations.
        xmlNodePtr before = nullptr;
        // Stops at the first child with one of these names. For a line with children name, side
        // and preparation, the exemptions go before side. With no such child they are appended at
        // the end.
        for (xmlNodePtr c = xmlFirstElementChild(line); c && !before; c = xmlNextElementSibling(c))
            for (const char* name : {"side", "selection", "preparation", "taxAmount", "additionTaxAmount"})
                if (XmlHelper::isElementNamed(c, name)) before = c;
        for (const std::string& tax : found->second) {
            xmlNodePtr node =
                xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("defaultExemptionTax"), nullptr);
            xmlNodeAddContent(node, reinterpret_cast<const xmlChar*>(tax.c_str()));
            // Each tax goes in before the same anchor, so the taxes keep the map's order.
            if (before) xmlAddPrevSibling(before, node);
            else xmlAddChild(line, node);
        }
    }
}

} // namespace tavlo::storesim
