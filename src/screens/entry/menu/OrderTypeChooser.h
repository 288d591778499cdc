#pragma once

#include "platform/ui/TableViewController.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlo::screens {

// The quick sale's order types as a list, for a bar too narrow to show every name whole in the
// switch: each type a row by its name, the current one checked. A row answers its index; Cancel
// answers nothing. The opener presents it in a navigation controller and closes it.
class OrderTypeChooser : public ui::TableViewController {
public:
    using Answer = std::function<void(std::optional<int> chosen)>;

    OrderTypeChooser(std::vector<std::string> names, int current, Answer answer);

    void viewDidLoad() override;
    int numberOfRows(ui::TableView&, int) override { return static_cast<int>(names_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;

private:
    std::vector<std::string> names_;
    int current_;
    Answer answer_;
};

} // namespace tavlo::screens
